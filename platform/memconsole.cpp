#include "platform/memconsole.h"

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "platform/keydecode.h"

namespace platform {

namespace {

class MemoryConsole final : public ConsoleBackend {
 public:
  void Present(const Cell*, int, int, unsigned short) override { ++presents; }
  KeyEvent WaitKey() override {
    if (keys.empty()) {
      if (++dryReads > 10000) {
        std::fprintf(stderr, "memory console: key queue ran dry 10000 times; aborting\n");
        std::abort();
      }
      return {27, 0x01};
    }
    KeyEvent key = keys.front();
    keys.pop_front();
    return key;
  }
  bool KeyWaiting() override { return !keys.empty(); }
  bool Monochrome() override { return monochrome; }
  void Bell() override { ++bells; }

  std::deque<KeyEvent> keys;
  bool monochrome = false;
  int dryReads = 0;
  int bells = 0;
  int presents = 0;
};

MemoryConsole& Console() {
  static MemoryConsole console;
  return console;
}

}  // namespace

ConsoleBackend& MemoryConsoleBackend() { return Console(); }

void ResetMemoryConsole(bool monochrome) {
  MemoryConsole& c = Console();
  c.keys.clear();
  c.monochrome = monochrome;
  c.dryReads = 0;
  c.bells = 0;
  c.presents = 0;
  for (int i = 0; i < kScreenRows * kScreenCols; ++i) VideoCells()[i] = {' ', 0x07};
  SetCursorPos(0, 0);
  PostKeyNotice("");  // a notice of the last test is not the next one's
}

void PressKey(std::string_view name) {
  KeyEvent key{};
  std::string n(name);
  if (!KeyFromName(n.c_str(), &key)) {
    std::fprintf(stderr, "memory console: unknown key name \"%s\"\n", n.c_str());
    std::abort();
  }
  Console().keys.push_back(key);
}

void PressKeys(std::initializer_list<std::string_view> names) {
  for (std::string_view n : names) PressKey(n);
}

void TypeText(std::string_view text) {
  for (char c : text) Console().keys.push_back({static_cast<unsigned char>(c), 0});
}

void TypeUtf8(std::string_view text) {
  std::vector<int> input(text.begin(), text.end());
  for (int& v : input) v = static_cast<unsigned char>(v);
  const std::map<int, KeyEvent> noCursesKeys;
  std::size_t at = 0;
  while (at < input.size()) {
    DecodedInput d = DecodeTerminalInput(input.data() + at, static_cast<int>(input.size() - at),
                                         true, noCursesKeys);
    if (d.status == DecodeStatus::Key) Console().keys.push_back(d.key);
    if (d.status == DecodeStatus::Refused) ++Console().bells;
    at += static_cast<std::size_t>(d.used > 0 ? d.used : 1);
  }
}

void PressKeyEvent(KeyEvent key) { Console().keys.push_back(key); }
int PendingKeys() { return static_cast<int>(Console().keys.size()); }
int DryKeyReads() { return Console().dryReads; }
int BellCount() { return Console().bells; }

std::string ScreenRow(int row) { return ScreenAt(row, 0, kScreenCols); }

std::string ScreenAt(int row, int col, int length) {
  std::string text;
  for (int i = 0; i < length && col + i < kScreenCols; ++i)
    text += static_cast<char>(VideoCell(row, col + i).ch);
  return text;
}

std::string ScreenText() {
  std::string text;
  for (int r = 0; r < kScreenRows; ++r) {
    if (r > 0) text += '\n';
    text += ScreenRow(r);
  }
  return text;
}

std::string ScreenAttrs() {
  std::string text;
  char hex[3];
  for (int r = 0; r < kScreenRows; ++r) {
    if (r > 0) text += '\n';
    for (int c = 0; c < kScreenCols; ++c) {
      std::snprintf(hex, sizeof hex, "%02X", VideoCell(r, c).attr);
      text += hex;
    }
  }
  return text;
}

unsigned char AttrAt(int row, int col) { return VideoCell(row, col).attr; }

}  // namespace platform
