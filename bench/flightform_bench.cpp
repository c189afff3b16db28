// The flight records form on a lifetime logbook (30,000 flights by default), headless: the
// memory console types the keys and stamps the clock each time the form waits for one, so
// a key's time is from its handing over to the next wait, which is when the pilot sees the
// result. Measured: opening the form, PgDn, Ctrl-End, an F3 append until the new flight
// is in the list, and F4 erase (pack and index rebuild) of the last and of the first
// flight. Each run works on a fresh copy of the logbook; the summary gives the median and
// the worst of the runs against the targets, and the process's peak memory.
//
// flightform_bench [FLIGHTS [RUNS]]
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "logbook/flightform.h"
#include "platform/memconsole.h"
#include "platform/video.h"
#include "reports/filter.h"
#include "store/core.h"
#include "store/index.h"
#include "store/table.h"
#include "ui/console.h"
#include "ui/fields.h"
#include "ui/screenlib.h"
#include "ui/windows.h"

namespace {

namespace fs = std::filesystem;
using bench::Clock;
using bench::Ms;
using bench::TimedConsole;

struct Step {
  const char* key;      // a key name, or ' and text typed as keys
  const char* measure;  // the figure this key's time belongs to, or nullptr
};

// Ctrl-Home, seven PgDn (the last scrolls the list), Ctrl-End, an append, the erase of the
// last flight, then of the first (the pack then moves every record).
const std::vector<Step> kScript = {
    {"Ctrl-Home", nullptr},
    {"PgDn", "PgDn"},
    {"PgDn", "PgDn"},
    {"PgDn", "PgDn"},
    {"PgDn", "PgDn"},
    {"PgDn", "PgDn"},
    {"PgDn", "PgDn"},
    {"PgDn", "PgDn"},
    {"Ctrl-End", "Ctrl-End"},
    {"F3", nullptr},
    {"Enter", "F3 (PROCEED) to the new flight's form"},
    {"'3/2/26", nullptr},
    {"Enter", nullptr},
    {"Enter", nullptr},
    {"Enter", nullptr},
    {"Enter", nullptr},
    {"'1.2", nullptr},
    {"Esc", "F3 append until the flight is in the list"},
    {"Esc", nullptr},
    {"F4", nullptr},
    {"Left", nullptr},
    {"Enter", "F4 erase of the last flight"},
    {"Ctrl-Home", nullptr},
    {"F4", nullptr},
    {"Left", nullptr},
    {"Enter", "F4 erase of the first flight"},
    {"Esc", nullptr},
};

struct Figure {
  std::string name;
  double limitMs;
  std::vector<double> ms;
};

Figure* FigureNamed(std::vector<Figure>* figures, const std::string& name, double limit) {
  for (Figure& f : *figures) {
    if (f.name == name) return &f;
  }
  figures->push_back({name, limit, {}});
  return &figures->back();
}

double LimitOf(const std::string& name) { return name.rfind("F4", 0) == 0 ? 200.0 : 20.0; }

// One run of the form over the script, on the logbook in the current directory.
bool RunOnce(std::vector<Figure>* figures) {
  TimedConsole console;
  bench::StartHeadless(&console);
  reports::InitFilters();

  for (const Step& s : kScript) {
    if (s.key[0] == '\'') {
      platform::TypeText(s.key + 1);
    } else {
      platform::PressKey(s.key);
    }
  }
  Clock::time_point start = Clock::now();
  logbook::FlightRecordsForm({reports::UseFlightFieldsInFilter, reports::FilterForm,
                              reports::PrepareFilter, reports::FlightPassesFilter});
  bench::EndHeadless();

  if (console.waits.empty() || platform::DryKeyReads() != 0 || platform::PendingKeys() != 0) {
    std::fprintf(stderr, "the form did not read the script as expected\n");
    return false;
  }
  FigureNamed(figures, "opening the form", 20)->ms.push_back(Ms(console.waits[0] - start));

  // Key i is read at wait i; its work ends at wait i + 1.
  std::size_t wait = 0;
  for (const Step& s : kScript) {
    std::size_t keys = s.key[0] == '\'' ? std::string(s.key + 1).size() : 1;
    std::size_t last = wait + keys - 1;
    if (s.measure != nullptr && last + 1 < console.waits.size()) {
      double ms = Ms(console.waits[last + 1] - console.waits[last]);
      FigureNamed(figures, s.measure, LimitOf(s.measure))->ms.push_back(ms);
      if (std::string(s.measure).find("in the list") != std::string::npos &&
          console.screens[last + 1].find("03/02/26") == std::string::npos) {
        std::fprintf(stderr, "the appended flight is not in the list\n");
        return false;
      }
    }
    wait = last + 1;
  }
  return true;
}

long PeakKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  int flights = argc > 1 ? std::atoi(argv[1]) : 30000;
  int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  if (flights < 10 || runs < 1) {
    std::fprintf(stderr, "usage: flightform_bench [FLIGHTS >= 10 [RUNS]]\n");
    return 2;
  }
  char templ[] = "/tmp/flynote-flightform-bench-XXXXXX";
  if (mkdtemp(templ) == nullptr) return 1;
  fs::path work = templ;
  fs::path master = work / "master";

  if (!bench::WriteMasterLogbook(master, flights)) return 1;
  std::printf("logbook: %d flights, FLIGHT.TBL %.1f MiB, FLIGHT.IND %.1f MiB\n", flights,
              fs::file_size(master / "FLIGHT.TBL") / 1048576.0,
              fs::file_size(master / "FLIGHT.IND") / 1048576.0);

  std::vector<Figure> figures;
  bool ok = true;
  for (int r = 0; r < runs && ok; ++r) {
    fs::path copy = work / ("run" + std::to_string(r));
    fs::copy(master, copy);
    // A logbook lies on the disk already: the copy's pages are written out first, or the
    // append's flush would pay for writing the whole copied table.
    ::sync();
    fs::current_path(copy);
    ok = RunOnce(&figures);
    fs::current_path(work);
    fs::remove_all(copy);
  }
  std::error_code ec;
  fs::remove_all(work, ec);
  if (!ok) return 1;

  bool met = true;
  std::printf("%-44s %9s %9s %9s\n", "", "median", "worst", "target");
  for (Figure& f : figures) {
    std::sort(f.ms.begin(), f.ms.end());
    double median = f.ms[f.ms.size() / 2];
    double worst = f.ms.back();
    bool pass = worst <= f.limitMs;
    met = met && pass;
    std::printf("%-44s %6.2f ms %6.2f ms %6.0f ms %s\n", f.name.c_str(), median, worst, f.limitMs,
                pass ? "ok" : "MISSED");
  }
  long peak = PeakKiB();
  bool memoryOk = peak < 16 * 1024;
  std::printf("%-44s %6.1f MiB %22s %s\n", "peak memory (whole process)", peak / 1024.0, "< 16 MiB",
              memoryOk ? "ok" : "MISSED");
  return met && memoryOk ? 0 : 1;
}
