// What the benchmarks of the forms share: the memory console with a clock, the program's
// start settings without a terminal, and the lifetime logbook of tools/mklogbook written
// once for all runs.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/memconsole.h"
#include "platform/video.h"
#include "services/config.h"
#include "store/core.h"
#include "store/index.h"
#include "store/table.h"
#include "tools/mklogbook/logbook_maker.h"
#include "ui/console.h"
#include "ui/screenlib.h"
#include "ui/screenlib_internal.h"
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
  services::StartEngineAndConsole();
  store::SetFlushOff();
  services::ResetColourSets();
  services::UseColourSet(services::kFormColours);
  services::InitConfig();
  ui::OpenScreenLibrary(1, "FNSCRN.COL", true);
}

inline void EndHeadless() {
  platform::SetConsoleBackend(nullptr);
  store::CloseDatabases();
  ui::ResetScreenLibraries();
  services::FreeConfig();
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

// The number of flights of the logbook measured: $FLYNOTE_BENCH_FLIGHTS (for example
// 300000), else `fallback`.
inline int BenchFlights(int fallback) {
  const char* text = std::getenv("FLYNOTE_BENCH_FLIGHTS");
  int n = text != nullptr ? std::atoi(text) : 0;
  return n > 0 ? n : fallback;
}

// "30,000": a count as the summaries print it.
inline std::string Thousands(long long n) {
  std::string digits = std::to_string(n);
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
    digits.insert(static_cast<std::size_t>(at), ",");
  return digits;
}

// Runs the program with the arguments, its standard output to /dev/null; its peak resident
// memory in MiB and its wall time in ms. The program is started by /usr/bin/time, whose
// figure is the program's alone: the resident peak of a child of this process would count
// the pages it shares with this process at the fork. False when it could not be run or did
// not exit 0.
inline bool RunProgramMeasured(const std::string& program, const std::vector<std::string>& args,
                               double* peakMiB, double* ms) {
  char peakFile[] = "/tmp/flynote-bench-peak-XXXXXX";
  int fd = mkstemp(peakFile);
  if (fd < 0) return false;
  close(fd);
  std::vector<std::string> all = {"/usr/bin/time", "-f", "%M", "-o", peakFile, program};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  Clock::time_point start = Clock::now();
  pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    if (std::freopen("/dev/null", "w", stdout) == nullptr) _exit(127);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) return false;
  *ms = Ms(Clock::now() - start);
  long kib = -1;
  if (std::FILE* f = std::fopen(peakFile, "r")) {
    if (std::fscanf(f, "%ld", &kib) != 1) kib = -1;
    std::fclose(f);
  }
  std::remove(peakFile);
  *peakMiB = static_cast<double>(kib) / 1024.0;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 && kib > 0;
}

}  // namespace bench
