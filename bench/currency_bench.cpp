// The currency summary on a lifetime logbook (30,000 flights by default), headless: the
// time from entering the summary until it waits for the first command, which takes in
// opening the tables, the scan of the flight log and the drawing of the form. The memory
// console stamps the clock at each key wait. Each run works on a fresh copy of the
// logbook; the summary gives the median and the worst of the runs against the target. Then
// flynote --currency and --experience on the same logbook as whole programs: their time and
// peak memory (through /usr/bin/time).
//
// currency_bench [FLIGHTS [RUNS]]
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "platform/memconsole.h"
#include "reports/currency.h"

namespace {

namespace fs = std::filesystem;

constexpr double kTargetMs = 20.0;
constexpr double kCommandPeakMiB = 16.0;

// One opening of the summary, left again with Esc; the milliseconds to the first key wait,
// or a negative number when the form did not show a counted landing row.
double RunOnce() {
  bench::TimedConsole console;
  bench::StartHeadless(&console);
  platform::PressKey("Esc");
  bench::Clock::time_point start = bench::Clock::now();
  reports::CurrencySummary();
  bench::EndHeadless();
  if (console.waits.empty() || platform::PendingKeys() != 0) return -1;
  // A scan that counted nothing would be a fast wrong figure: row 1 must show a count.
  const std::string& form = console.screens[0];
  if (form.find("CURRENCY SUMMARY") == std::string::npos || form.substr(7 * 81 + 25, 3) == "   ") {
    return -1;
  }
  return bench::Ms(console.waits[0] - start);
}

}  // namespace

int main(int argc, char** argv) {
  int flights = argc > 1 ? std::atoi(argv[1]) : 30000;
  int runs = argc > 2 ? std::atoi(argv[2]) : 9;
  if (flights < 10 || runs < 1) {
    std::fprintf(stderr, "usage: currency_bench [FLIGHTS >= 10 [RUNS]]\n");
    return 2;
  }
  char templ[] = "/tmp/flynote-currency-bench-XXXXXX";
  if (mkdtemp(templ) == nullptr) return 1;
  fs::path work = templ;
  fs::path master = work / "master";

  if (!bench::WriteMasterLogbook(master, flights)) return 1;
  // The logbook's last flight is on 03/01/2026: the summary as of that day.
  setenv("FLYNOTE_TODAY", "2026-03-01", 1);
  std::printf("logbook: %d flights, FLIGHT.TBL %.1f MiB\n", flights,
              fs::file_size(master / "FLIGHT.TBL") / 1048576.0);

  std::vector<double> ms;
  for (int r = 0; r < runs; ++r) {
    fs::path copy = work / ("run" + std::to_string(r));
    fs::copy(master, copy);
    ::sync();
    fs::current_path(copy);
    double t = RunOnce();
    fs::current_path(work);
    fs::remove_all(copy);
    if (t < 0) {
      std::fprintf(stderr, "the summary did not show the scan\n");
      std::error_code ec;
      fs::remove_all(work, ec);
      return 1;
    }
    ms.push_back(t);
  }
  // Today's rules and the experience table from the command line, as whole programs: their
  // time and peak memory.
  struct Command {
    const char* what;
    std::vector<std::string> args;
    double ms = 0, peak = 0;
    bool ran = false;
  };
  Command commands[] = {
      {"flynote --currency", {"--currency", "--today", "2026-03-01"}},
      {"flynote --currency --rules easa --json", {"--currency", "--rules", "easa", "--json"}},
      {"flynote --experience", {"--experience"}},
  };
  for (Command& c : commands) {
    std::vector<std::string> args = {"--home", master.string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    c.ran = bench::RunProgramMeasured(FLYNOTE_PROGRAM_PATH, args, &c.peak, &c.ms);
  }
  std::error_code ec;
  fs::remove_all(work, ec);
  std::sort(ms.begin(), ms.end());
  double median = ms[ms.size() / 2];
  double worst = ms.back();
  bool pass = worst <= kTargetMs;
  std::printf("%-44s %9s %9s %9s\n", "", "median", "worst", "target");
  std::printf("%-44s %6.2f ms %6.2f ms %6.0f ms %s\n", "opening the summary (scan included)",
              median, worst, kTargetMs, pass ? "ok" : "MISSED");
  for (const Command& c : commands) {
    bool met = c.ran && c.peak <= kCommandPeakMiB;
    std::printf("%-44s %9.2f ms, peak %.1f MiB (target <= %.0f MiB)  %s\n", c.what, c.ms, c.peak,
                kCommandPeakMiB,
                !c.ran ? "FAILED"
                : met  ? "yes"
                       : "NO");
    pass = pass && met;
  }
  return pass ? 0 : 1;
}
