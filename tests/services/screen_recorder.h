// A console backend for the tests of the services and the program: keys come from a script,
// and the screen is recorded at every key wait, so a test can read what a modal box or menu
// showed while it waited.
#pragma once

#include <deque>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/keys.h"
#include "platform/video.h"
#include "services/config.h"
#include "store/core.h"
#include "ui/console.h"
#include "ui/fields.h"
#include "ui/windows.h"

namespace servicestest {

struct Snapshot {
  platform::Cell cells[platform::kScreenRows * platform::kScreenCols];

  std::string Row(int row) const {
    std::string s;
    for (int c = 0; c < platform::kScreenCols; ++c) {
      s += static_cast<char>(cells[row * platform::kScreenCols + c].ch);
    }
    return s;
  }
  std::string At(int row, int col, int length) const { return Row(row).substr(col, length); }
  unsigned char Attr(int row, int col) const {
    return cells[row * platform::kScreenCols + col].attr;
  }
  std::string Text() const {
    std::string s;
    for (int r = 0; r < platform::kScreenRows; ++r) s += Row(r) + "\n";
    return s;
  }
  bool Contains(std::string_view text) const { return Text().find(text) != std::string::npos; }
};

class ScreenRecorder final : public platform::ConsoleBackend {
 public:
  ScreenRecorder() { platform::SetConsoleBackend(this); }
  ~ScreenRecorder() override { platform::SetConsoleBackend(nullptr); }

  void Press(std::initializer_list<std::string_view> names) {
    for (std::string_view n : names) {
      platform::KeyEvent key{};
      std::string s(n);
      if (!platform::KeyFromName(s.c_str(), &key)) {
        ADD_FAILURE() << "unknown key " << s;
        continue;
      }
      keys.push_back(key);
    }
  }

  // Types the text a character at a time, each as the key of that name.
  void Type(std::string_view text) {
    for (char c : text) Press({std::string(1, c)});
  }

  void Present(const platform::Cell*, int, int, unsigned short) override {}
  platform::KeyEvent WaitKey() override {
    Snapshot shot;
    const platform::Cell* cells = platform::VideoCells();
    for (int i = 0; i < platform::kScreenRows * platform::kScreenCols; ++i) {
      shot.cells[i] = cells[i];
    }
    shots.push_back(shot);
    if (keys.empty()) {
      // A script that ran out: answer Esc, and give up on a test that loops.
      if (++dryReads > 200) {
        ADD_FAILURE() << "key script ran dry 200 times";
        std::abort();
      }
      return {27, 0x01};
    }
    platform::KeyEvent key = keys.front();
    keys.pop_front();
    return key;
  }
  bool KeyWaiting() override { return !keys.empty(); }
  bool Monochrome() override { return monochrome; }
  void Bell() override { ++bells; }

  std::deque<platform::KeyEvent> keys;
  std::vector<Snapshot> shots;
  bool monochrome = false;
  int bells = 0;
  int dryReads = 0;
};

// The console, windows, gets, engine errors and colours as a dialog test starts from
// them, and a fresh configuration in LOG.CFG's defaults (services::Config).
inline void ResetDialogState() {
  ui::InitConsole();
  ui::InitWindows();
  ui::SetCoordinateMode(1);
  ui::ClearGets();
  ui::ExitKeys.reset();
  store::SetErrorHaltOff();
  store::ClearError();
  services::BlackAndWhite = false;
  services::ResetColourSets();
  services::UseColourSet(3);
  services::InitConfig();
}

}  // namespace servicestest
