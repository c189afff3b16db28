// The tally sheet on a lifetime logbook (30,000 flights written by tools/mklogbook),
// headless: the scan that Calculate runs, timed against SQLite summing the same 45 fields
// of the same flights (copied into an SQLite table once), and the printed tally sheet and
// a 1,000-aircraft listing written to FILE, each timed from the menu's call to its return.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/pair_reporter.h"
#include "logbook/flight_fields.h"
#include "logbook/opening.h"
#include "logbook/tables.h"
#include "platform/memconsole.h"
#include "platform/video.h"
#include "reports/aircraftlist.h"
#include "reports/filter.h"
#include "reports/tally.h"
#include "services/config.h"
#include "store/core.h"
#include "store/index.h"
#include "store/table.h"
#include "tools/mklogbook/logbook_maker.h"
#include "ui/console.h"
#include "ui/screenlib.h"
#include "ui/windows.h"

namespace {

using bench::PairReporter;

namespace fs = std::filesystem;
using logbook::Flight;

// Replaced in main by the result of BenchFlights before the logbook is written. CopyToSqlite then
// demands exactly this many rows, and the scan's target ratio is chosen by it.
int g_flights = 30000;
constexpr int kAircraft = 1000;

// The 45 fields the tally sheet adds up: the durations and counts of the table of flight
// fields.
constexpr bool IsSummed(const logbook::FlightFieldDef& f) {
  return f.kind == logbook::FieldKind::Duration || f.kind == logbook::FieldKind::Count;
}

// The values come out in the order of kFlightFields, so value i goes to SQLite column ci. The
// vector has kSummed entries for each record, zeros included, which lets the caller index it
// without a size check.
std::vector<std::int32_t> Summed(const logbook::FlightRecord& record) {
  std::vector<std::int32_t> values;
  for (const logbook::FlightFieldDef& f : logbook::kFlightFields) {
    if (IsSummed(f)) values.push_back(logbook::FieldValue(record, f));
  }
  return values;
}

constexpr int SummedCount() {
  int n = 0;
  for (const logbook::FlightFieldDef& f : logbook::kFlightFields) n += IsSummed(f) ? 1 : 0;
  return n;
}
constexpr int kSummed = SummedCount();
// Pins the field table to the numbers this benchmark relies on. A summed field added or removed
// stops the build here, a reminder that the cell positions written out in TallyEngine must be
// looked at too.
static_assert(kSummed == 45);

sqlite3* g_db = nullptr;
// Each sum stays -1 until its benchmark runs to its end. Both include the number of flights, so a
// lost or doubled record shows even if its fields are all zero.
std::int64_t g_engineSum = -1;
std::int64_t g_sqlSum = -1;

bool SqlOk(int rc, const char* what) {
  // sqlite3_step reports success as SQLITE_ROW or SQLITE_DONE, the other calls as SQLITE_OK;
  // accepting all three lets one check serve both kinds.
  if (rc == SQLITE_OK || rc == SQLITE_DONE || rc == SQLITE_ROW) return true;
  std::fprintf(stderr, "%s: sqlite error %d: %s\n", what, rc, sqlite3_errmsg(g_db));
  return false;
}

bool Exec(const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(g_db, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return true;
  std::fprintf(stderr, "%s: %s\n", sql.c_str(), message ? message : "?");
  // The message is allocated by SQLite and has to go back through sqlite3_free, which accepts
  // null.
  sqlite3_free(message);
  return false;
}

// The flights of FLIGHT.TBL, read through the engine, into an SQLite table of 45 columns.
bool CopyToSqlite() {
  if (!SqlOk(sqlite3_open("flights.db", &g_db), "open")) return false;
  std::string create = "CREATE TABLE flights (", insert = "INSERT INTO flights VALUES (";
  for (int i = 0; i < kSummed; ++i) {
    create += (i ? ", c" : "c") + std::to_string(i) + " INTEGER";
    insert += i ? ", ?" : "?";
  }
  // One transaction holds all the inserts. Without it each INSERT would commit by itself, and
  // filling the table would take far longer.
  if (!Exec(create + ")") || !Exec("BEGIN")) return false;
  sqlite3_stmt* st = nullptr;
  if (!SqlOk(sqlite3_prepare_v2(g_db, (insert + ")").c_str(), -1, &st, nullptr), "prepare"))
    return false;
  store::Select(logbook::kFlightArea);
  int rows = 0;
  // Moving through the current area refills the shared Flight record, which Summed reads, so the
  // flight area must be selected before this loop.
  for (store::GoTop(); !store::Eof(); store::SKIP(1)) {
    std::vector<std::int32_t> v = Summed(Flight);
    // SQLite numbers parameters from 1 but result columns from 0: value 0 is bound to parameter 1,
    // value 44 to parameter 45.
    for (int i = 0; i < kSummed; ++i) sqlite3_bind_int(st, i + 1, v[static_cast<std::size_t>(i)]);
    if (!SqlOk(sqlite3_step(st), "INSERT")) return false;
    // A stepped statement must be reset before it can be bound again. The old bindings survive the
    // reset, but the next row overwrites all 45.
    sqlite3_reset(st);
    ++rows;
  }
  sqlite3_finalize(st);
  // A short or long copy would make the comparison meaningless, so the row count is checked before
  // the commit.
  return rows == g_flights && Exec("COMMIT");
}

void TallyEngine(benchmark::State& state) {
  store::Select(logbook::kFlightArea);
  reports::TallyTotals totals;
  for (auto _ : state) {
    if (!reports::AddUpFlights(&totals)) {
      state.SkipWithError("scan failed");
      return;
    }
    benchmark::DoNotOptimize(totals);
  }
  // The total cells are sums of others; the 45 summed cells alone, as SQLite adds them.
  std::int64_t sum = 0;
  for (int i = 0; i < reports::kTallyCells; ++i) {
    // These positions are fixed numbers and must follow any change in the order of the tally's
    // cells. Counting a formed cell would add its parts a second time and make the sum differ from
    // SQLite's.
    bool formed = i == 4 || i == 7 || i == 13 || i == 19 || i == 25 || i == 30 || i == 35 ||
                  i == 40 || i == 45 || i == 50 || i == 55;
    if (!formed) sum += totals.cell[i];
  }
  // The flights are added to match the COUNT(*) that ends SQLite's row.
  g_engineSum = sum + totals.flights;
}

void TallySqlite(benchmark::State& state) {
  std::string select = "SELECT ";
  // Builds SUM(c0), SUM(c1) and so on to SUM(c44); the comma is left out only before the first.
  for (int i = 0; i < kSummed; ++i) select += (i ? ", SUM(c" : "SUM(c") + std::to_string(i) + ")";
  select += ", COUNT(*) FROM flights";
  sqlite3_stmt* st = nullptr;
  if (!SqlOk(sqlite3_prepare_v2(g_db, select.c_str(), -1, &st, nullptr), "prepare")) {
    state.SkipWithError("prepare failed");
    return;
  }
  std::int64_t sum = 0;
  for (auto _ : state) {
    // Sums without GROUP BY give exactly one row, so a single step does the whole scan.
    if (!SqlOk(sqlite3_step(st), "SELECT")) {
      state.SkipWithError("select failed");
      return;
    }
    sum = 0;
    // The bound is <= because column 45, after the sums in 0 to 44, holds COUNT(*).
    for (int i = 0; i <= kSummed; ++i) sum += sqlite3_column_int64(st, i);
    // Rewinds the statement, so that the next iteration runs the query afresh instead of stepping
    // past its only row.
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  g_sqlSum = sum;
}

// The floor: one read of FLIGHT.TBL out of the page cache in the engine's 256 KiB blocks.
void ReadTable(benchmark::State& state) {
  int fd = ::open("FLIGHT.TBL", O_RDONLY);
  if (fd < 0) {
    state.SkipWithError("FLIGHT.TBL cannot be opened");
    return;
  }
  std::vector<unsigned char> block(256 * 1024);
  std::int64_t bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    // pread takes its own offset, so each iteration starts again at byte 0 without a seek. A 600
    // KiB file read in full blocks gives 256, 256 and 88 KiB, then 0, which ends the loop.
    for (ssize_t n; (n = ::pread(fd, block.data(), block.size(), bytes)) > 0;) bytes += n;
    benchmark::DoNotOptimize(block.data());
  }
  ::close(fd);
  if (bytes == 0) state.SkipWithError("FLIGHT.TBL read nothing");
}

void StartConsole() {
  platform::ResetMemoryConsole();
  platform::SetConsoleBackend(nullptr);
  ui::InitConsole();
  ui::InitWindows();
  ui::SetCoordinateMode(1);
  services::ResetColourSets();
  services::UseColourSet(services::kFormColours);
  // The library is opened by a relative name, so main copies it into the working directory before
  // calling this.
  ui::OpenScreenLibrary(1, "FNSCRN.COL", true);
}

// Milliseconds of one menu entry's run over the queued keys; negative when the keys were
// not read as expected.
template <typename Entry>
double TimeEntry(Entry entry, const std::vector<std::string>& keys) {
  // The keys are all queued before the clock starts, which keeps the queueing out of the measured
  // time. A leading apostrophe marks text to type: "'list.txt" types list.txt, while "Enter" is
  // passed on as the name of a key.
  for (const std::string& k : keys) {
    if (k[0] == '\'') {
      platform::TypeText(k.substr(1));
    } else {
      platform::PressKey(k);
    }
  }
  auto start = std::chrono::steady_clock::now();
  entry();
  auto end = std::chrono::steady_clock::now();
  // A run that took another path through the prompts has no meaningful time. The -1 fails the >= 0
  // test in main and is printed as NO.
  if (platform::PendingKeys() != 0 || platform::DryKeyReads() != 0) return -1;
  return std::chrono::duration<double, std::milli>(end - start).count();
}

bool AddAircraft(int n) {
  // OpenLogbookTables returns true on failure, as its use in main also shows.
  if (logbook::OpenLogbookTables()) return false;
  store::Select(logbook::kAircraftArea);
  for (int i = 0; i < n; ++i) {
    store::ClearRecord();
    char id[16];
    // The zero padding keeps the ids distinct and of equal length: 7 becomes X00007, 999 becomes
    // X00999.
    std::snprintf(id, sizeof id, "X%05d", i);
    logbook::Aircraft.AircraftId = id;
    logbook::Aircraft.MakeModel = "C172 SKYHAWK";
    logbook::Aircraft.Category = "AIR ";
    logbook::Aircraft.Class = "SEL ";
    logbook::Aircraft.Tags = "IFR GPS";
    store::Append();
    if (store::ErrorCode != 0) return false;
  }
  store::CloseDatabases();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Initialize has already taken out the flags it knows. Anything left stops the run before a
  // scratch folder exists.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
  // pointer to a literal.
  char scratch[] = "/tmp/flynote-tally-bench-XXXXXX";
  if (mkdtemp(scratch) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  g_flights = bench::BenchFlights(30000);
  std::fprintf(stderr, "writing the logbook in %s ...\n", scratch);
  mklogbook::LogbookShape shape;
  shape.flights = g_flights;
  std::string made = mklogbook::MakeLogbook(scratch, FLYNOTE_SHARE_DIR, shape);
  // An empty string means success; otherwise it holds the error text.
  if (!made.empty()) {
    std::fprintf(stderr, "mklogbook: %s\n", made.c_str());
    return 1;
  }
  fs::copy_file(fs::path(FLYNOTE_SHARE_DIR) / "FNSCRN.COL", "FNSCRN.COL",
                fs::copy_options::overwrite_existing);
  setenv("FLYNOTE_TODAY", "2026-03-14", 1);
  store::InitTableEngine();
  store::InitIndexEngine();
  store::SetErrorHaltOff();
  store::SetDeletedOn();
  services::InitConfig();
  reports::InitFilters();
  StartConsole();

  if (logbook::OpenLogbookTables() || !CopyToSqlite()) return 1;
  // The tally sheet scans in record order.
  store::Select(logbook::kFlightArea);
  store::CloseIndexes();

  // The registered names are the keys looked up in reporter.millis below, so both places must
  // change together.
  benchmark::RegisterBenchmark("tally/engine", TallyEngine)
      ->Iterations(20)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("tally/read", ReadTable)
      ->Iterations(20)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("tally/sqlite", TallySqlite)
      ->Iterations(20)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  PairReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The benchmarks need the tables open, so they are closed only after the last one has run and
  // before the menu entries are timed.
  store::CloseDatabases();

  // Printing: the menu entries with the keys a pilot types, to FILE.
  double sheet =
      TimeEntry(reports::TallySheet, {"P", "Right", "Enter", "'sheet.txt", "Enter", "Esc"});
  // Added only now, so the extra aircraft are in neither the scan nor the printed sheet measured
  // above.
  bool aircraftOk = AddAircraft(kAircraft);
  double listing =
      aircraftOk ? TimeEntry(reports::AircraftListing, {"Right", "Enter", "'list.txt", "Enter"})
                 : -1;

  std::printf("\n%-32s %12s %12s %7s %8s  %s\n", "", "engine ms", "SQLite ms", "ratio", "target",
              "met");
  // A benchmark filter on the command line can leave either one out, so both lookups are checked
  // before use.
  auto e = reporter.millis.find("tally/engine");
  auto s = reporter.millis.find("tally/sqlite");
  std::string what = "tally scan " + bench::Thousands(g_flights) + " flights, 45 sums";
  // The lifetime logbook's target, and the tenth of SQLite's time at 300,000 flights.
  double target = g_flights >= 300000 ? 0.1 : 0.5;
  if (e == reporter.millis.end() || s == reporter.millis.end()) {
    std::printf("%-32s not run\n", what.c_str());
  } else {
    // Below 1 the engine is faster. For example, 6 ms against 15 ms gives 0.40, which meets the
    // 0.5 target but not 0.1.
    double ratio = e->second / s->second;
    std::printf("%-32s %12.2f %12.2f %7.2f %5s%.2f  %s\n", what.c_str(), e->second, s->second,
                ratio, "<= ", target, ratio <= target ? "yes" : "NO");
  }
  auto r = reporter.millis.find("tally/read");
  if (e != reporter.millis.end() && r != reporter.millis.end())
    std::printf("%-32s %12.2f ms  (the scan: %.2fx one read)\n", "one read of FLIGHT.TBL",
                r->second, e->second / r->second);
  std::printf("tally sums: engine %lld, SQLite %lld (%s)\n", static_cast<long long>(g_engineSum),
              static_cast<long long>(g_sqlSum), g_engineSum == g_sqlSum ? "equal" : "DIFFER");
  std::printf("%-32s %12.2f ms  (target < 50 ms: %s)\n", "tally sheet printed to FILE", sheet,
              sheet >= 0 && sheet < 50 ? "yes" : "NO");
  std::printf("%-32s %12.2f ms  (target < 50 ms: %s)\n", "1,000-aircraft list to FILE", listing,
              listing >= 0 && listing < 50 ? "yes" : "NO");

  // The same sheet from the command line: the whole program and its peak memory.
  // The program takes the logbook's lock as the forms do: this process lets it go first.
  logbook::CloseLogbook();
  double peak = 0, programMs = 0;
  // A program that did not run prints NO whatever its peak; its time is shown without a target.
  bool ran = bench::RunProgramMeasured(
      FLYNOTE_PROGRAM_PATH, {"--home", std::string(scratch), "--tally"}, &peak, &programMs);
  std::printf("%-32s %12.2f ms, peak %.1f MiB (target <= 16 MiB)  %s\n",
              "flynote --tally, whole program", programMs, peak,
              ran && peak <= 16.0 ? "yes" : "NO");

  sqlite3_close(g_db);
  services::FreeConfig();
  fs::current_path("/");
  std::error_code ec;
  // With an error code the removal does not throw, and a failure is ignored.
  fs::remove_all(scratch, ec);
  // Missed targets and differing sums show only in the printed text; the exit code stays 0.
  return 0;
}
