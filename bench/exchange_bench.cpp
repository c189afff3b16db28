// Export and import of a lifetime logbook (30,000 flights from tools/mklogbook) as CSV, and
// the peak memory of the program importing it into an empty logbook.
//
// Targets: the export and the import each under 1 s; the importing program's peak resident
// memory under 32 MiB.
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
#include <filesystem>
#include <string>

#include "app/config.h"
#include "app/exchange_csv.h"
#include "app/exchange_store.h"
#include "store/table.h"
#include "tools/mklogbook/logbook_maker.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

fs::path g_work;
fs::path g_logbook;      // the 30,000 flights
fs::path g_csv;          // their export in FLYNOTE's layout
fs::path g_csvOther[3];  // and in each layout, by CsvFormat
fs::path g_empty;        // a home with the templates only

void EmptyHome(const fs::path& dir) {
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (const char* name : {"PILOT.GEN", "AIRCRAFT.GEN", "FLIGHT.GEN"}) {
    fs::copy_file(fs::path(FLYNOTE_SHARE_DIR) / name, dir / name);
  }
}

void BM_ExportCsv(benchmark::State& state) {
  fs::current_path(g_logbook);
  app::StartQuietEngine();
  app::CsvFormat format = static_cast<app::CsvFormat>(state.range(0));
  fs::path out = g_work / "export.csv";
  long flights = 0;
  for (auto _ : state) {
    app::ExportResult r;
    std::string error;
    if (!app::ExportCsv(out.string(), format, &r, &error)) {
      state.SkipWithError(error.c_str());
      break;
    }
    flights = r.flights;
  }
  state.counters["flights"] = static_cast<double>(flights);
  state.SetLabel(app::CsvFormatName(format));
}
BENCHMARK(BM_ExportCsv)
    ->Arg(static_cast<int>(app::CsvFormat::Flynote))
    ->Arg(static_cast<int>(app::CsvFormat::MyFlightbook))
    ->Arg(static_cast<int>(app::CsvFormat::ForeFlight))
    ->Unit(benchmark::kMillisecond);

// Into an empty logbook: every flight checked, appended, the indexes built.
void BM_ImportCsvIntoEmptyLogbook(benchmark::State& state) {
  long imported = 0;
  for (auto _ : state) {
    state.PauseTiming();
    EmptyHome(g_empty);
    fs::current_path(g_empty);
    app::StartQuietEngine();
    state.ResumeTiming();
    app::ImportResult r;
    std::string error;
    if (app::ImportCsv(g_csv.string(), false, &r, &error) != app::kImportDone) {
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
  app::CsvFormat format = static_cast<app::CsvFormat>(state.range(0));
  long imported = 0;
  for (auto _ : state) {
    state.PauseTiming();
    EmptyHome(g_empty);
    fs::current_path(g_empty);
    app::StartQuietEngine();
    state.ResumeTiming();
    app::ImportResult r;
    std::string error;
    app::ImportStatus status =
        app::ImportCsv(g_csvOther[state.range(0)].string(), false, &r, &error);
    if (status != app::kImportDone) {
      state.SkipWithError(status == app::kImportBadInput && !r.errors.empty()
                              ? r.errors.front().c_str()
                              : error.c_str());
      break;
    }
    imported = r.imported;
  }
  state.counters["flights"] = static_cast<double>(imported);
  state.SetLabel(app::CsvFormatName(format));
}
BENCHMARK(BM_ImportOtherLayoutIntoEmptyLogbook)
    ->Arg(static_cast<int>(app::CsvFormat::MyFlightbook))
    ->Arg(static_cast<int>(app::CsvFormat::ForeFlight))
    ->Unit(benchmark::kMillisecond);

// Into the logbook that holds every flight already: all skipped as duplicates.
void BM_ImportCsvAllDuplicates(benchmark::State& state) {
  fs::current_path(g_logbook);
  app::StartQuietEngine();
  long duplicates = 0;
  for (auto _ : state) {
    app::ImportResult r;
    std::string error;
    if (app::ImportCsv(g_csv.string(), false, &r, &error) != app::kImportDone) {
      state.SkipWithError(error.c_str());
      break;
    }
    duplicates = r.duplicates;
  }
  state.counters["duplicates"] = static_cast<double>(duplicates);
}
BENCHMARK(BM_ImportCsvAllDuplicates)->Unit(benchmark::kMillisecond);

// The program itself importing the file into an empty home: its peak resident memory.
bool MeasureProgramImport(const fs::path& csv, double* peakMiB, double* seconds) {
  fs::path home = g_work / "program";
  EmptyHome(home);
  std::string program = std::string(FLYNOTE_BINARY_DIR) + "/bin/flynote";
  std::string homeArg = home.string(), file = csv.string();
  const char* argv[] = {program.c_str(), "--home",     homeArg.c_str(),
                        "--import-csv",  file.c_str(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return false;
  *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  *peakMiB = usage.ru_maxrss / 1024.0;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  char templ[] = "/tmp/flynote-exchange-bench-XXXXXX";
  if (mkdtemp(templ) == nullptr) return 1;
  g_work = templ;
  g_logbook = g_work / "logbook";
  g_csv = g_work / "logbook.csv";
  g_empty = g_work / "empty";
  for (int f = 0; f < 3; ++f) g_csvOther[f] = g_work / ("logbook-" + std::to_string(f) + ".csv");

  // The logbook and its export are written in a child process, and the program's import is
  // measured before this process grows: a spawned child's peak memory counts the memory of
  // the process it was spawned from.
  pid_t child = fork();
  if (child == 0) {
    mklogbook::LogbookShape shape;
    std::string error = mklogbook::MakeLogbook(g_logbook.string(), FLYNOTE_SHARE_DIR, shape);
    if (error.empty()) {
      fs::current_path(g_logbook);
      app::StartQuietEngine();
      app::ExportResult r;
      if (!app::ExportCsv(g_csv.string(), app::CsvFormat::Flynote, &r, &error)) {
        error = "export: " + error;
      }
      for (app::CsvFormat f : {app::CsvFormat::MyFlightbook, app::CsvFormat::ForeFlight}) {
        if (error.empty() &&
            !app::ExportCsv(g_csvOther[static_cast<int>(f)].string(), f, &r, &error)) {
          error = "export: " + error;
        }
      }
    }
    if (!error.empty()) std::fprintf(stderr, "%s\n", error.c_str());
    _exit(error.empty() ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;
  double peak = 0, seconds = 0, otherPeak = 0, otherSeconds = 0;
  bool ran = MeasureProgramImport(g_csv, &peak, &seconds);
  bool otherRan = MeasureProgramImport(g_csvOther[static_cast<int>(app::CsvFormat::ForeFlight)],
                                       &otherPeak, &otherSeconds);
  std::printf("logbook: 30000 flights; its CSV %.1f MiB\n", fs::file_size(g_csv) / 1048576.0);

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  std::printf(
      "flynote --import-csv of the 30000 flights into an empty logbook: %.2f s, peak "
      "memory %.1f MiB (target < 32 MiB) %s\n",
      seconds, peak, !ran ? "FAILED" : (peak < 32 ? "ok" : "MISSED"));
  std::printf(
      "flynote --import-csv of the same flights in the foreflight layout: %.2f s, peak "
      "memory %.1f MiB (target < 32 MiB) %s\n",
      otherSeconds, otherPeak, !otherRan ? "FAILED" : (otherPeak < 32 ? "ok" : "MISSED"));
  ran = ran && otherRan;
  peak = std::max(peak, otherPeak);
  fs::current_path("/");
  std::error_code ec;
  fs::remove_all(g_work, ec);
  return ran && peak < 32 ? 0 : 1;
}
