// Export and import of a lifetime logbook (tools/mklogbook, 30,000 flights unless
// FLYNOTE_BENCH_FLIGHTS says how many) as CSV, the program's exchanges run as a pilot runs
// them, and SQLite's shell importing the same flights.
//
// Targets: the export and the import of 30,000 flights each under 1 s; `flynote --import-csv`
// at most as long as `sqlite3 .import` of the same flights (its own transaction); the peak
// resident memory of every command-line exchange at most 16 MiB, at 300,000 flights too:
//   FLYNOTE_BENCH_FLIGHTS=300000 build/bin/exchange_bench
// (the peer needs the sqlite3 shell on the PATH; without it its line says so).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "exchange/exchange_csv.h"
#include "exchange/exchange_store.h"
#include "services/config.h"
#include "store/table.h"
#include "tools/mklogbook/logbook_maker.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

fs::path g_work;
fs::path g_logbook;      // the lifetime logbook
fs::path g_csv;          // their export in FLYNOTE's layout
fs::path g_flightsCsv;   // its flights table alone, for SQLite's shell
fs::path g_empty;        // a home with the templates only
fs::path g_csvOther[3];  // the logbook in each layout, by CsvFormat

void EmptyHome(const fs::path& dir) {
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (const char* name : {"PILOT.GEN", "AIRCRAFT.GEN", "FLIGHT.GEN"}) {
    fs::copy_file(fs::path(FLYNOTE_SHARE_DIR) / name, dir / name);
  }
}

void BM_ExportCsv(benchmark::State& state) {
  fs::current_path(g_logbook);
  exchange::StartQuietEngine();
  exchange::CsvFormat format = static_cast<exchange::CsvFormat>(state.range(0));
  fs::path out = g_work / "export.csv";
  long flights = 0;
  for (auto _ : state) {
    exchange::ExportResult r;
    std::string error;
    if (!exchange::ExportCsv(out.string(), format, &r, &error)) {
      state.SkipWithError(error.c_str());
      break;
    }
    flights = r.flights;
  }
  state.counters["flights"] = static_cast<double>(flights);
  state.SetLabel(exchange::CsvFormatName(format));
}
BENCHMARK(BM_ExportCsv)
    ->Arg(static_cast<int>(exchange::CsvFormat::Flynote))
    ->Arg(static_cast<int>(exchange::CsvFormat::MyFlightbook))
    ->Arg(static_cast<int>(exchange::CsvFormat::ForeFlight))
    ->Unit(benchmark::kMillisecond);

// Into an empty logbook: every flight checked, appended, the indexes built.
void BM_ImportCsvIntoEmptyLogbook(benchmark::State& state) {
  long imported = 0;
  for (auto _ : state) {
    state.PauseTiming();
    EmptyHome(g_empty);
    fs::current_path(g_empty);
    exchange::StartQuietEngine();
    state.ResumeTiming();
    exchange::ImportResult r;
    std::string error;
    if (exchange::ImportCsv(g_csv.string(), false, &r, &error) != exchange::kImportDone) {
      state.SkipWithError(error.c_str());
      break;
    }
    imported = r.imported;
  }
  state.counters["flights"] = static_cast<double>(imported);
}
BENCHMARK(BM_ImportCsvIntoEmptyLogbook)->Unit(benchmark::kMillisecond);

// The other layouts' exports into an empty logbook: headers matched, roles split, ground
// trainers and custom columns, the report of what was not carried.
void BM_ImportOtherLayoutIntoEmptyLogbook(benchmark::State& state) {
  exchange::CsvFormat format = static_cast<exchange::CsvFormat>(state.range(0));
  long imported = 0;
  for (auto _ : state) {
    state.PauseTiming();
    EmptyHome(g_empty);
    fs::current_path(g_empty);
    exchange::StartQuietEngine();
    state.ResumeTiming();
    exchange::ImportResult r;
    std::string error;
    exchange::ImportStatus status =
        exchange::ImportCsv(g_csvOther[state.range(0)].string(), false, &r, &error);
    if (status != exchange::kImportDone) {
      state.SkipWithError(status == exchange::kImportBadInput && !r.errors.empty()
                              ? r.errors.front().c_str()
                              : error.c_str());
      break;
    }
    imported = r.imported;
  }
  state.counters["flights"] = static_cast<double>(imported);
  state.SetLabel(exchange::CsvFormatName(format));
}
BENCHMARK(BM_ImportOtherLayoutIntoEmptyLogbook)
    ->Arg(static_cast<int>(exchange::CsvFormat::MyFlightbook))
    ->Arg(static_cast<int>(exchange::CsvFormat::ForeFlight))
    ->Unit(benchmark::kMillisecond);

// Into the logbook that holds every flight already: all skipped as duplicates.
void BM_ImportCsvAllDuplicates(benchmark::State& state) {
  fs::current_path(g_logbook);
  exchange::StartQuietEngine();
  long duplicates = 0;
  for (auto _ : state) {
    exchange::ImportResult r;
    std::string error;
    if (exchange::ImportCsv(g_csv.string(), false, &r, &error) != exchange::kImportDone) {
      state.SkipWithError(error.c_str());
      break;
    }
    duplicates = r.duplicates;
  }
  state.counters["duplicates"] = static_cast<double>(duplicates);
}
BENCHMARK(BM_ImportCsvAllDuplicates)->Unit(benchmark::kMillisecond);

struct Run {
  bool ok = false;
  double seconds = 0;
  double peakMiB = 0;
};

// Runs the program (argv[0] a path, or a name looked up on the PATH) with its output thrown
// away: its wall time and peak resident memory.
Run Spawn(const std::vector<std::string>& args) {
  Run run;
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return run;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.peakMiB = usage.ru_maxrss / 1024.0;
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

std::string Program() { return std::string(FLYNOTE_BINARY_DIR) + "/bin/flynote"; }

// The best time and the largest peak of `times` runs, each after `prepare`.
template <typename Prepare>
Run Best(int times, Prepare prepare, const std::vector<std::string>& args) {
  Run best;
  for (int i = 0; i < times; ++i) {
    prepare();
    Run r = Spawn(args);
    if (!r.ok) return r;
    if (i == 0 || r.seconds < best.seconds) best.seconds = r.seconds;
    if (r.peakMiB > best.peakMiB) best.peakMiB = r.peakMiB;
    best.ok = true;
  }
  return best;
}

// The program importing the file into an empty home.
Run ProgramImport() {
  fs::path home = g_work / "program";
  return Best(3, [&] { EmptyHome(home); },
              {Program(), "--home", home.string(), "--import-csv", g_csv.string()});
}

// SQLite's shell importing the same flights (the flights table alone, as a plain CSV) into
// a new database file: one transaction, the file committed.
Run PeerImport() {
  fs::path db = g_work / "peer.db";
  return Best(3, [&] { fs::remove(db); },
              {"sqlite3", db.string(), ".import --csv " + g_flightsCsv.string() + " flights"});
}

// The flights table of the export on its own: its header and rows.
bool WriteFlightsCsv() {
  std::FILE* in = std::fopen(g_csv.c_str(), "rb");
  std::FILE* out = std::fopen(g_flightsCsv.c_str(), "wb");
  bool ok = in != nullptr && out != nullptr;
  bool flights = false;
  char line[4096];
  while (ok && std::fgets(line, sizeof line, in)) {
    if (flights) {
      ok = std::fputs(line, out) >= 0;
    } else if (std::strncmp(line, "Flights Table", 13) == 0) {
      flights = true;
    }
  }
  if (in) std::fclose(in);
  if (out && std::fclose(out) != 0) ok = false;
  return ok && flights;
}

}  // namespace

int main(int argc, char** argv) {
  long flights = 30000;
  if (const char* env = std::getenv("FLYNOTE_BENCH_FLIGHTS")) flights = std::atol(env);
  if (flights < 1) return 1;
  char templ[] = "/tmp/flynote-exchange-bench-XXXXXX";
  if (mkdtemp(templ) == nullptr) return 1;
  g_work = templ;
  g_logbook = g_work / "logbook";
  g_csv = g_work / "logbook.csv";
  g_flightsCsv = g_work / "flights.csv";
  g_empty = g_work / "empty";
  for (int f = 0; f < 3; ++f) g_csvOther[f] = g_work / ("logbook-" + std::to_string(f) + ".csv");

  // The logbook and its export are written in a child process, and the programs are
  // measured before this process grows: a spawned child's peak memory counts the memory of
  // the process it was spawned from.
  pid_t child = fork();
  if (child == 0) {
    mklogbook::LogbookShape shape;
    shape.flights = static_cast<int>(flights);
    std::string error = mklogbook::MakeLogbook(g_logbook.string(), FLYNOTE_SHARE_DIR, shape);
    if (error.empty()) {
      fs::current_path(g_logbook);
      exchange::StartQuietEngine();
      exchange::ExportResult r;
      if (!exchange::ExportCsv(g_csv.string(), exchange::CsvFormat::Flynote, &r, &error)) {
        error = "export: " + error;
      }
      for (exchange::CsvFormat f :
           {exchange::CsvFormat::MyFlightbook, exchange::CsvFormat::ForeFlight}) {
        if (error.empty() &&
            !exchange::ExportCsv(g_csvOther[static_cast<int>(f)].string(), f, &r, &error)) {
          error = "export: " + error;
        }
      }
    }
    if (!error.empty()) std::fprintf(stderr, "%s\n", error.c_str());
    _exit(error.empty() ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !WriteFlightsCsv()) return 1;

  Run import = ProgramImport();
  Run peer = PeerImport();
  // Every exchange of the command line, for its peak memory.
  struct Exchange {
    const char* name;
    std::vector<std::string> args;
    Run run;
  };
  std::string out = (g_work / "out").string();
  std::vector<Exchange> exchanges = {
      {"--export-csv (flynote)", {"--export-csv", out, "--csv-format", "flynote"}, {}},
      {"--export-csv (myflightbook)", {"--export-csv", out, "--csv-format", "myflightbook"}, {}},
      {"--export-csv (foreflight)", {"--export-csv", out, "--csv-format", "foreflight"}, {}},
      {"--export-sqlite", {"--export-sqlite", out}, {}},
      {"--import-csv, all on file already", {"--import-csv", g_csv.string()}, {}},
      {"--import-csv --dry-run, all on file", {"--import-csv", g_csv.string(), "--dry-run"}, {}},
      {"--list-backups", {"--list-backups"}, {}},
  };
  for (Exchange& e : exchanges) {
    std::vector<std::string> args = {Program(), "--home", g_logbook.string()};
    args.insert(args.end(), e.args.begin(), e.args.end());
    e.run = Best(
        1, [] {}, args);
  }
  std::printf("logbook: %ld flights; its CSV %.1f MiB\n", flights,
              fs::file_size(g_csv) / 1048576.0);

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  bool met = import.ok;
  std::printf("\n%-44s %10s %10s %7s %9s  %s\n", "", "flynote", "peer", "ratio", "target", "met");
  if (!import.ok) {
    std::printf("%-44s FAILED\n", "--import-csv into an empty logbook");
  } else {
    bool fast = flights > 30000 || import.seconds < 1.0;
    met = met && fast;
    std::printf("%-44s %8.3f s %10s %7s %9s  %s\n", "--import-csv into an empty logbook",
                import.seconds, "", "", flights > 30000 ? "" : "< 1 s",
                flights > 30000 ? "" : (fast ? "yes" : "NO"));
    if (peer.ok) {
      double ratio = import.seconds / peer.seconds;
      met = met && ratio <= 1.0;
      std::printf("%-44s %8.3f s %8.3f s %7.2f %9s  %s\n", "  the same against sqlite3 .import",
                  import.seconds, peer.seconds, ratio, "<= 1.0x", ratio <= 1.0 ? "yes" : "NO");
    } else {
      std::printf("%-44s (the sqlite3 shell did not run: not measured)\n",
                  "  the same against sqlite3 .import");
    }
  }
  exchanges.push_back({"--import-csv into an empty logbook", {}, import});
  for (const Exchange& e : exchanges) {
    bool small = e.run.ok && e.run.peakMiB <= 16.0;
    met = met && small;
    if (!e.run.ok) {
      std::printf("%-44s FAILED\n", e.name);
    } else {
      std::printf("%-44s %6.1f MiB %10s %7s %9s  %s\n", (std::string(e.name) + ": peak").c_str(),
                  e.run.peakMiB, "", "", "<= 16 MiB", small ? "yes" : "NO");
    }
  }
  fs::current_path("/");
  std::error_code ec;
  fs::remove_all(g_work, ec);
  return met ? 0 : 1;
}
