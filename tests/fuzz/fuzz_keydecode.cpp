// Decodes the input as terminal input (pairs of bytes as getch() values, plain bytes and
// ncurses key codes alike), key after key, as the terminal backend does, both while more
// input may follow and at its end. Every step must take at least one value, or ask for more
// only while the input may go on, and never take more than it was given.
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "platform/keydecode.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<int> input;
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    int value = data[i] | (data[i + 1] << 8);
    input.push_back(value % 0x240);  // bytes and the ncurses key codes above them
  }
  static const std::map<int, platform::KeyEvent> kCursesKeys = [] {
    std::map<int, platform::KeyEvent> keys;
    for (const char* name :
         {"KEY_UP", "KEY_DOWN", "KEY_LEFT", "KEY_RIGHT", "KEY_HOME", "KEY_END", "KEY_PPAGE",
          "KEY_NPAGE", "KEY_F(1)", "KEY_F(10)", "KEY_DC", "KEY_IC", "KEY_BACKSPACE", "KEY_ENTER"}) {
      platform::KeyEvent key{};
      if (platform::KeyForCursesName(name, &key)) keys[0x100 + static_cast<int>(keys.size())] = key;
    }
    return keys;
  }();
  for (bool complete : {false, true}) {
    std::size_t at = 0;
    while (at < input.size()) {
      int left = static_cast<int>(input.size() - at);
      platform::DecodedInput d =
          platform::DecodeTerminalInput(input.data() + at, left, complete, kCursesKeys);
      if (d.status == platform::DecodeStatus::NeedMore) {
        if (complete) fuzzsupport::Broken("more input asked for at the end of the input");
        break;
      }
      if (d.used < 1 || d.used > left) fuzzsupport::Broken("a step took no input or too much");
      at += static_cast<std::size_t>(d.used);
    }
  }
  return 0;
}
