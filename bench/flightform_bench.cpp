// The flight records form on a lifetime logbook (30,000 flights by default), headless: the
// memory console types the keys and stamps the clock each time the form waits for one, so
// a key's time is from its handing over to the next wait, which is when the pilot sees the
// result. Measured: opening the form, PgDn, Ctrl-End, an F3 append until the new flight
// is in the list, and F4 erase (pack and index rebuild) of the last and of the first
// flight. Each run works on a fresh copy of the logbook; the summary gives the median and
// the worst of the runs against the targets, and the process's peak memory.
//
// flightform_bench [FLIGHTS [RUNS]]
#include <fcntl.h>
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
#include "logbook/tables.h"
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

// The floors of the erase and of Re-Build Index Files on the logbook in the current
// directory, each the median of `runs`: one read of FLIGHT.TBL (page cache warm), a copy
// of it committed to disk, the index file written, committed and put in the old one's place
// (what any safe build must do after reading the table), and the index build that Re-Build
// Index Files runs for it.
struct Floors {
  double readMs = -1;
  double copySyncMs = -1;
  double indexReplaceMs = -1;
  double rebuildMs = -1;
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? -1 : v[v.size() / 2];
}

Floors MeasureFloors(int runs) {
  Floors f;
  std::vector<double> reads, copies, builds;
  std::vector<char> block(256 * 1024);
  for (int r = 0; r < runs; ++r) {
    Clock::time_point start = Clock::now();
    int in = ::open("FLIGHT.TBL", O_RDONLY);
    if (in < 0) return f;
    off_t at = 0;
    while (ssize_t n = ::pread(in, block.data(), block.size(), at)) {
      if (n < 0) break;
      at += n;
    }
    reads.push_back(Ms(Clock::now() - start));

    start = Clock::now();
    int out = ::open("COPY.TBL", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    at = 0;
    while (ssize_t n = ::pread(in, block.data(), block.size(), at)) {
      if (n < 0 || ::write(out, block.data(), static_cast<std::size_t>(n)) != n) break;
      at += n;
    }
    ::fsync(out);
    ::close(out);
    copies.push_back(Ms(Clock::now() - start));
    ::close(in);
    ::unlink("COPY.TBL");
  }
  std::vector<double> replaces;
  // The index's bytes are copied block by block through `block` (a copy held whole would
  // count in the process's peak memory). The page cache holds FLIGHT.IND: reading it costs
  // little next to the writing and the sync.
  auto writeIndex = [&block](const char* name) {
    int in = ::open("FLIGHT.IND", O_RDONLY);
    if (in < 0) return false;
    int out = ::open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    bool ok = out >= 0;
    off_t at = 0;
    while (ssize_t n = ok ? ::pread(in, block.data(), block.size(), at) : 0) {
      ok = n > 0 && ::write(out, block.data(), static_cast<std::size_t>(n)) == n;
      at += n;
    }
    ::close(in);
    if (out < 0) return false;
    ok = ::fsync(out) == 0 && ok;
    return ::close(out) == 0 && ok;
  };
  // The old file the new one replaces, on the disk already as a logbook's index is.
  if (writeIndex("FLOOR.IND")) {
    for (int r = 0; r < runs; ++r) {
      Clock::time_point start = Clock::now();
      if (!writeIndex("FLOOR.IN~") || ::rename("FLOOR.IN~", "FLOOR.IND") != 0) break;
      int dir = ::open(".", O_RDONLY | O_DIRECTORY);
      if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
      }
      replaces.push_back(Ms(Clock::now() - start));
    }
  }
  ::unlink("FLOOR.IN~");
  ::unlink("FLOOR.IND");
  TimedConsole console;
  bench::StartHeadless(&console);
  store::SetKeyFields(logbook::FlightKey, {"DATE"});
  for (int r = 0; r < runs; ++r) {
    store::Select(1);
    Clock::time_point start = Clock::now();
    store::USE("FLIGHT.TBL", &logbook::Flight, logbook::kFlightVarsSize);
    store::Index_On(logbook::FlightKey, "FLIGHT.IND");
    store::CloseDatabases();
    builds.push_back(Ms(Clock::now() - start));
    if (store::ErrorCode != 0) return f;
  }
  bench::EndHeadless();
  f.readMs = Median(reads);
  f.copySyncMs = Median(copies);
  f.indexReplaceMs = Median(replaces);
  f.rebuildMs = Median(builds);
  return f;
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

  fs::current_path(master);
  Floors floors = MeasureFloors(5);
  fs::current_path(work);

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
  // The erase and the index build against their floors.
  auto medianOf = [&figures](const char* name) {
    for (Figure& f : figures)
      if (f.name == name) return f.ms[f.ms.size() / 2];
    return -1.0;
  };
  struct Ratio {
    const char* what;
    double ms;
    const char* floorName;
    double floorMs;
    double target;
  };
  const Ratio ratios[] = {
      {"F4 erase of the last flight", medianOf("F4 erase of the last flight"),
       "one read of the table", floors.readMs, 1.2},
      {"F4 erase of the first flight", medianOf("F4 erase of the first flight"),
       "copy + sync of the table", floors.copySyncMs, 1.3},
      {"Re-Build Index Files (FLIGHT.IND)", floors.rebuildMs, "one read of the table",
       floors.readMs, 1.2},
  };
  // Not a target: what a safe build cannot go below, and so how far the target above is
  // within reach at all.
  const double buildFloorMs =
      floors.readMs >= 0 && floors.indexReplaceMs >= 0 ? floors.readMs + floors.indexReplaceMs : -1;
  std::printf("\n%-36s %9s  %-26s %9s %6s %7s\n", "", "FLYNOTE", "floor", "", "ratio", "target");
  for (const Ratio& r : ratios) {
    double ratio = r.floorMs > 0 && r.ms >= 0 ? r.ms / r.floorMs : -1;
    std::printf("%-36s %6.2f ms  %-26s %6.2f ms %6.2f %4s%.1f %s\n", r.what, r.ms, r.floorName,
                r.floorMs, ratio, "<= ", r.target, ratio >= 0 && ratio <= r.target ? "yes" : "NO");
  }
  std::printf("%-36s %9s  %-26s %6.2f ms %6.2f (read %.2f + write, sync, replace %.2f)\n",
              "  the same", "", "read + index written, safe", buildFloorMs,
              buildFloorMs > 0 ? floors.rebuildMs / buildFloorMs : -1, floors.readMs,
              floors.indexReplaceMs);
  long peak = PeakKiB();
  bool memoryOk = peak < 16 * 1024;
  std::printf("%-44s %6.1f MiB %22s %s\n", "peak memory (whole process)", peak / 1024.0, "< 16 MiB",
              memoryOk ? "ok" : "MISSED");
  return met && memoryOk ? 0 : 1;
}
