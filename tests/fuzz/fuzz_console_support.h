// Pieces shared by the fuzz targets that run the program's own readers on a file or on keys:
// the memory console as the screen and keyboard, the start settings of the console and the
// windows, and a scratch directory that is the current directory while one input runs.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/keys.h"
#include "platform/memconsole.h"
#include "platform/video.h"
#include "services/config.h"
#include "tests/fuzz/fuzz_support.h"
#include "ui/console.h"
#include "ui/fields.h"
#include "ui/fields_internal.h"
#include "ui/windows.h"

namespace fuzzconsole {

// Makes the scratch directory current for the life of the object; the fuzzer's own
// directory comes back afterwards.
class InScratch {
 public:
  InScratch() {
    if (getcwd(old_, sizeof old_) == nullptr) fuzzsupport::Broken("no current directory");
    if (chdir(fuzzsupport::ScratchDir().c_str()) != 0) fuzzsupport::Broken("no scratch directory");
  }
  ~InScratch() {
    if (chdir(old_) != 0) std::abort();
  }
  InScratch(const InScratch&) = delete;
  InScratch& operator=(const InScratch&) = delete;

 private:
  char old_[4096];
};

// The start state of every input: the memory console with no keys (a read then answers
// Esc), the engine as the program sets it, the default configuration.
inline void ResetProgram() {
  fuzzsupport::ResetEngine();
  platform::ResetMemoryConsole();
  platform::SetConsoleBackend(&platform::MemoryConsoleBackend());
  ui::InitConsole();
  ui::InitWindows();
  ui::SetCoordinateMode(1);
  ui::ClearGets();
  ui::ExitKeys.reset();
  ui::SetInsertMode(false);
  services::BlackAndWhite = false;
  services::AtpMode = false;
  services::ResetColourSets();
  services::UseColourSet(3);
  if (services::Config == nullptr) services::InitConfig();
}

// The input as keys: each byte a key code as ReadKey gives it (ASCII, or scan code + 128).
inline void TypeBytesAsKeys(const std::uint8_t* data, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    platform::KeyEvent key{};
    if (data[i] >= 128) {
      key.ascii = 0;
      key.scan = static_cast<unsigned char>(data[i] - 128);
    } else {
      key.ascii = data[i];
      key.scan = 0;
    }
    platform::PressKeyEvent(key);
  }
}

}  // namespace fuzzconsole
