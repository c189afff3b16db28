// What the benchmarks of the forms share: the memory console with a clock, the program's
// start settings without a terminal, and the lifetime logbook of tools/mklogbook written
// once for all runs.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/config.h"
#include "platform/memconsole.h"
#include "platform/video.h"
#include "store/core.h"
#include "store/index.h"
#include "store/table.h"
#include "tools/mklogbook/logbook_maker.h"
#include "ui/console.h"
#include "ui/screenlib.h"
#include "ui/windows.h"

namespace bench {

using Clock = std::chrono::steady_clock;

// The memory console with a clock: every key wait is stamped, and the screen kept.
class TimedConsole final : public platform::ConsoleBackend {
 public:
  void Present(const platform::Cell* cells, int row, int col, unsigned short shape) override {
    platform::MemoryConsoleBackend().Present(cells, row, col, shape);
  }
  platform::KeyEvent WaitKey() override {
    waits.push_back(Clock::now());
    screens.push_back(platform::ScreenText());
    return platform::MemoryConsoleBackend().WaitKey();
  }
  // No type-ahead: an Esc poll during long work must not take the next key.
  bool KeyWaiting() override { return false; }
  bool Monochrome() override { return false; }
  void Bell() override {}

  std::vector<Clock::time_point> waits;
  std::vector<std::string> screens;
};

inline double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The console on the memory backend, the engines and the configuration as the program sets
// them at start, the colour screen library open in slot 1 (from the current directory).
inline void StartHeadless(TimedConsole* console) {
  platform::ResetMemoryConsole();
  platform::SetConsoleBackend(console);
  app::StartEngineAndConsole();
  store::SetFlushOff();
  app::ResetColourSets();
  app::UseColourSet(app::kFormColours);
  app::InitConfig();
  ui::OpenScreenLibrary(1, "FNSCRN.COL", true);
}

inline void EndHeadless() {
  platform::SetConsoleBackend(nullptr);
  store::CloseDatabases();
  ui::ResetScreenLibraries();
  app::FreeConfig();
}

// Writes the logbook of `flights` flights into `master`, with the colour screen library
// beside it. It is written in a child process, so that the figures are those of the code
// measured alone. False when it could not be written.
inline bool WriteMasterLogbook(const std::filesystem::path& master, int flights) {
  pid_t child = fork();
  if (child == 0) {
    mklogbook::LogbookShape shape;
    shape.flights = flights;
    std::string error = mklogbook::MakeLogbook(master.string(), FLYNOTE_SHARE_DIR, shape);
    if (!error.empty()) std::fprintf(stderr, "mklogbook: %s\n", error.c_str());
    _exit(error.empty() ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  std::error_code ec;
  std::filesystem::copy_file(std::filesystem::path(FLYNOTE_SHARE_DIR) / "FNSCRN.COL",
                             master / "FNSCRN.COL", ec);
  return !ec;
}

}  // namespace bench
