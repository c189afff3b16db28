// The flight report on a lifetime logbook (tools/mklogbook, 30,000 flights, or
// $FLYNOTE_BENCH_FLIGHTS) against SQLite doing the same work, in one process on the same
// flights: sorted by aircraft and by date, a break with subtotals on aircraft, four
// totalled time columns, a grand total, written as text lines to a file.
//
// The engine side is the real report form, headless: the memory console types the keys
// (load the definition, F7, FILE and its name) and stamps the clock at every key wait, so
// the report's time runs from the Enter that names the file to the form's next wait. The
// SQLite side runs the ORDER BY for the detail lines, a GROUP BY for the subtotals and a
// SUM for the grand total over a table of all 58 flight fields, and writes the same lines
// with stdio, committed to disk as the report file is. The summary prints both times and
// their ratio, how long the form takes to open, and the same report from the command line
// (flynote --report) as a whole program: its time, peak memory and bytes.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/pair_reporter.h"
#include "logbook/catalogue.h"
#include "logbook/opening.h"
#include "logbook/tables.h"
#include "platform/memconsole.h"
#include "platform/video.h"
#include "reports/filter.h"
#include "reports/flightreport.h"
#include "services/config.h"
#include "store/core.h"
#include "store/index.h"
#include "store/table.h"
#include "tools/mklogbook/logbook_maker.h"
#include "ui/console.h"
#include "ui/dates.h"
#include "ui/fields.h"
#include "ui/format.h"
#include "ui/screenlib.h"
#include "ui/windows.h"

namespace {

using bench::PairReporter;

namespace fs = std::filesystem;
using bench::Clock;

int g_flights = 30000;
// Flight field numbers count from 1. The report's Marks array is indexed by the number less one,
// and the SQLite columns carry the same number, so kAircraft is Marks[9] on one side and column
// f10 on the other.
constexpr std::int16_t kDate = 1, kFlightTime = 7, kAircraft = 10, kPicDay = 17, kDualDay = 19,
                       kPicNight = 27;

using bench::Ms;
using bench::TimedConsole;

// Set by Fail and read at the end of main: a skipped benchmark has to turn the exit code to 1 by
// this flag.
bool g_failed = false;
// One opening time per engine iteration, in milliseconds; main sorts it in place for the median
// and the worst.
std::vector<double> g_openMs;

// Returns void so that a benchmark function can record the failure and leave in one statement,
// "return Fail(...)".
void Fail(benchmark::State& state, const char* what) {
  g_failed = true;
  state.SkipWithError(what);
}

// The program's start settings on the memory console, and the report filters.
void InitProgram(TimedConsole* console) {
  bench::StartHeadless(console);
  reports::InitFilters();
}

// BENCH.RDF: Date, Aircraft ID and four totalled times, sorted by aircraft (break) and date.
bool WriteDefinition() {
  if (!reports::AllocateReportDefinition()) return false;
  reports::ReportDefinition& d = *reports::CurrentReport();
  const std::int16_t print[] = {kDate, kAircraft, kFlightTime, kPicDay, kPicNight, kDualDay};
  int width = 0;
  for (int i = 0; i < 6; ++i) {
    // The first two columns, date and aircraft, are only printed; the four times from index 2 on
    // are totalled too.
    bool total = i >= 2;
    d.Print[i] = {print[i], static_cast<std::uint8_t>(total)};
    d.Marks[print[i] - 1].Print = 1;
    d.Marks[print[i] - 1].Totalled = total;
    width += logbook::FlightColumnWidth(print[i]);
  }
  d.Width = static_cast<std::int16_t>(width);
  // The aircraft is the first sort key and also carries the Break mark below, which gives the
  // subtotals; the date only orders the flights inside one aircraft. The SQL in ReportSqlite has
  // to keep the same order and grouping, or the two sides no longer do the same work.
  d.Sort[0] = {kAircraft, 1};
  d.Sort[1] = {kDate, 0};
  d.Marks[kAircraft - 1].Sort = 1;
  d.Marks[kAircraft - 1].Break = 1;
  d.Marks[kDate - 1].Sort = 1;
  d.Title.assign("Time by aircraft");
  bool ok = reports::SaveReportDefinition("BENCH.RDF");
  reports::FreeReportDefinition();
  return ok;
}

void ReportEngine(benchmark::State& state) {
  for (auto _ : state) {
    std::error_code ec;
    // The last iteration's report goes first, so that the exists check at the end proves that this
    // iteration wrote one.
    fs::remove("BENCH.TXT", ec);
    TimedConsole console;
    InitProgram(&console);
    // All twelve keys are queued before the form starts: these five, the five letters of BENCH,
    // then Enter and Esc. The form runs through them without stopping and returns after the Esc.
    for (const char* key : {"F5", "Enter", "F7", "Right", "Enter"}) platform::PressKey(key);
    platform::TypeText("BENCH");
    platform::PressKeys({"Enter", "Esc"});
    Clock::time_point start = Clock::now();
    reports::FlightReportForm();
    bench::EndHeadless();
    // The times below are picked by their position among the waits, so they mean something only if
    // the form took exactly the queued keys: none left over, and none asked for beyond them.
    if (console.waits.size() < 3 || platform::PendingKeys() != 0 || platform::DryKeyReads() != 0)
      return Fail(state, "the form did not read its keys as expected");
    g_openMs.push_back(Ms(console.waits[0] - start));
    std::size_t n = console.waits.size();
    // The last wait is the one for Esc and the one before it is for the Enter that names the file.
    // With one wait per key that is waits[11] - waits[10], the whole making of the report without
    // the form's opening or the typing.
    state.SetIterationTime(
        std::chrono::duration<double>(console.waits[n - 1] - console.waits[n - 2]).count());
    if (!fs::exists("BENCH.TXT")) return Fail(state, "no report file");
  }
}

// --- SQLite side ---

sqlite3* g_db = nullptr;

// Runs SQL whose rows, if any, are not wanted. The error text is allocated by SQLite, so it is
// given back with sqlite3_free.
bool Exec(const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(g_db, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return true;
  std::fprintf(stderr, "%s: %s\n", sql.c_str(), message ? message : "?");
  sqlite3_free(message);
  return false;
}

std::string Column(int field) { return "f" + std::to_string(field); }

// Every flight of FLIGHT.TBL, all 58 fields, into the table "flights".
bool MakeSqlTable() {
  std::string create = "CREATE TABLE flights (";
  std::string insert = "INSERT INTO flights VALUES (";
  for (int f = 1; f <= logbook::kFlightFieldCount; ++f) {
    bool text = logbook::FlightFieldKind(static_cast<std::int16_t>(f)) == ui::kKindText;
    create += (f > 1 ? ", " : "") + Column(f) + (text ? " TEXT" : " INTEGER");
    insert += f > 1 ? ",?" : "?";
  }
  // One transaction holds all the inserts; otherwise SQLite would commit each of the 30,000 rows
  // by itself.
  if (!Exec(create + ")") || !Exec("BEGIN")) return false;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(g_db, (insert + ")").c_str(), -1, &st, nullptr) != SQLITE_OK) return false;
  store::Select(logbook::kFlightArea);
  store::USE("FLIGHT.TBL", &logbook::Flight, logbook::kFlightVarsSize);
  if (store::ErrorCode != 0) return false;
  for (store::GoTop(); !store::Eof(); store::SKIP(1)) {
    for (int f = 1; f <= logbook::kFlightFieldCount; ++f) {
      // Points into the engine's current record, so the value has to be taken before SKIP moves
      // on.
      const unsigned char* p =
          static_cast<const unsigned char*>(logbook::FlightFieldRef(static_cast<std::int16_t>(f)));
      if (logbook::FlightFieldKind(static_cast<std::int16_t>(f)) == ui::kKindText) {
        // A text field is a length byte followed by its characters. Trailing blanks are cut:
        // length 5 with "N12  " is stored as "N12".
        std::string text(reinterpret_cast<const char*>(p + 1), p[0]);
        while (!text.empty() && text.back() == ' ') text.pop_back();
        // SQLITE_TRANSIENT makes SQLite copy the bytes, because text is gone at the end of this
        // block, before the statement is stepped.
        sqlite3_bind_text(st, f, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
      } else {
        // Fields of the other kinds are read as 32-bit integers; memcpy puts no demand on the
        // alignment of p.
        std::int32_t v;
        std::memcpy(&v, p, sizeof v);
        sqlite3_bind_int(st, f, v);
      }
    }
    if (sqlite3_step(st) != SQLITE_DONE) return false;
    // The statement must be reset before it can be bound again. Old bindings survive a reset, but
    // the loop binds every field anew.
    sqlite3_reset(st);
  }
  store::CloseDatabases();
  sqlite3_finalize(st);
  return Exec("COMMIT");
}

// Minutes as hours with one decimal, 10 wide and a blank after: 90 gives "       1.5 ".
std::string Hours(sqlite3_int64 minutes) {
  char text[32];
  std::snprintf(text, sizeof text, "%10.1f ", static_cast<double>(minutes) / 60.0);
  return text;
}

// 61 is the width of a detail line: 8 for the date, 8 for the aircraft, four times of 10 and five
// blanks between them. The 18 blanks that start a total line cover the date and the aircraft with
// their blanks.
std::string Rule(char c) { return std::string(61, c) + "\r\n"; }

void ReportSqlite(benchmark::State& state) {
  const std::string times = Column(kFlightTime) + ", " + Column(kPicDay) + ", " +
                            Column(kPicNight) + ", " + Column(kDualDay);
  const std::string sums = "SUM(" + Column(kFlightTime) + "), SUM(" + Column(kPicDay) + "), SUM(" +
                           Column(kPicNight) + "), SUM(" + Column(kDualDay) + ")";
  const std::string detail = "SELECT " + Column(kDate) + ", " + Column(kAircraft) + ", " + times +
                             " FROM flights ORDER BY " + Column(kAircraft) + ", " + Column(kDate) +
                             ", rowid";
  const std::string groups = "SELECT " + Column(kAircraft) + ", " + sums +
                             " FROM flights GROUP BY " + Column(kAircraft) + " ORDER BY " +
                             Column(kAircraft);
  const std::string grand = "SELECT " + sums + " FROM flights";
  for (auto _ : state) {
    sqlite3_stmt *d = nullptr, *g = nullptr, *t = nullptr;
    if (sqlite3_prepare_v2(g_db, detail.c_str(), -1, &d, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(g_db, groups.c_str(), -1, &g, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(g_db, grand.c_str(), -1, &t, nullptr) != SQLITE_OK)
      return Fail(state, "prepare");
    std::FILE* out = std::fopen("SQLITE.TXT", "wb");
    if (out == nullptr) return Fail(state, "SQLITE.TXT");
    std::string group;
    bool more = sqlite3_step(g) == SQLITE_ROW;
    auto subtotal = [&]() {
      std::string line = Rule('-') + std::string(18, ' ');
      for (int c = 1; c <= 4 && more; ++c) line += Hours(sqlite3_column_int64(g, c));
      line += "\r\n\r\n";
      std::fputs(line.c_str(), out);
      more = sqlite3_step(g) == SQLITE_ROW;
    };
    while (sqlite3_step(d) == SQLITE_ROW) {
      std::string id(reinterpret_cast<const char*>(sqlite3_column_text(d, 1)),
                     static_cast<std::size_t>(sqlite3_column_bytes(d, 1)));
      if (!group.empty() && id != group) subtotal();
      group = id;
      int month, day, year;
      ui::DaysToDate(sqlite3_column_int(d, 0), &month, &day, &year);
      char line[160];
      int n = std::snprintf(
          line, sizeof line, "%02d/%02d/%02d %-8s %10.1f %10.1f %10.1f %10.1f\r\n", month, day,
          year % 100, id.c_str(), sqlite3_column_int(d, 2) / 60.0, sqlite3_column_int(d, 3) / 60.0,
          sqlite3_column_int(d, 4) / 60.0, sqlite3_column_int(d, 5) / 60.0);
      std::fwrite(line, 1, static_cast<std::size_t>(n), out);
    }
    if (!group.empty()) subtotal();
    if (sqlite3_step(t) != SQLITE_ROW) return Fail(state, "SUM");
    std::string line = Rule('=') + std::string(18, ' ');
    for (int c = 0; c < 4; ++c) line += Hours(sqlite3_column_int64(t, c));
    std::fputs((line + "\r\n" + Rule('=')).c_str(), out);
    // The same durability as the report file, which is committed to disk before it takes
    // its name.
    std::fflush(out);
    ::fsync(fileno(out));
    std::fclose(out);
    sqlite3_finalize(d);
    sqlite3_finalize(g);
    sqlite3_finalize(t);
  }
}

std::string ReadAll(const char* name) {
  std::string bytes;
  if (std::FILE* f = std::fopen(name, "rb")) {
    char buf[65536];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, f)) bytes.append(buf, n);
    std::fclose(f);
  }
  return bytes;
}

// The last grand total line of a report file: its numbers.
std::vector<double> GrandTotals(const char* name) {
  std::vector<std::string> lines;
  if (std::FILE* f = std::fopen(name, "rb")) {
    char buf[512];
    while (std::fgets(buf, sizeof buf, f)) lines.push_back(buf);
    std::fclose(f);
  }
  std::vector<double> totals;
  if (lines.size() < 2) return totals;
  // The closing rule is the last line, so the totals stand just before it.
  const std::string& line = lines[lines.size() - 2];
  for (std::size_t at = 0; at < line.size();) {
    char* end = nullptr;
    double v = std::strtod(line.c_str() + at, &end);
    // strtod found no number here: step over one character and try again. Labels are passed this
    // way, and leading blanks are skipped by strtod itself.
    if (end == line.c_str() + at) {
      ++at;
      continue;
    }
    totals.push_back(v);
    at = static_cast<std::size_t>(end - line.c_str());
  }
  return totals;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  char templ[] = "/tmp/flynote-report-bench-XXXXXX";
  if (mkdtemp(templ) == nullptr) return 1;
  fs::path home = fs::current_path();
  fs::path work = templ;
  setenv("FLYNOTE_TODAY", "2026-03-14", 1);
  g_flights = bench::BenchFlights(30000);

  std::fprintf(stderr, "writing the logbook in %s ...\n", templ);
  mklogbook::LogbookShape shape;
  shape.flights = g_flights;
  std::string error = mklogbook::MakeLogbook(work.string(), FLYNOTE_SHARE_DIR, shape);
  if (!error.empty()) {
    std::fprintf(stderr, "mklogbook: %s\n", error.c_str());
    return 1;
  }
  fs::current_path(work);
  fs::copy_file(fs::path(FLYNOTE_SHARE_DIR) / "FNSCRN.COL", "FNSCRN.COL");
  TimedConsole setup;
  InitProgram(&setup);
  bool ok = WriteDefinition() && sqlite3_open("flights.db", &g_db) == SQLITE_OK && MakeSqlTable();
  bench::EndHeadless();
  if (!ok) {
    std::fprintf(stderr, "setting up the benchmark failed\n");
    return 1;
  }

  benchmark::RegisterBenchmark("report/engine", ReportEngine)
      ->Iterations(10)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("report/sqlite", ReportSqlite)
      ->Iterations(10)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  PairReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::vector<double> engineTotals = GrandTotals("BENCH.TXT");
  std::vector<double> sqlTotals = GrandTotals("SQLITE.TXT");
  bool same = !engineTotals.empty() && engineTotals == sqlTotals;

  std::printf("\n%-40s %12s %12s %7s %8s  %s\n", "", "engine ms", "SQLite ms", "ratio", "target",
              "met");
  auto e = reporter.millis.find("report/engine");
  auto s = reporter.millis.find("report/sqlite");
  std::string what = "report " + bench::Thousands(g_flights) + " flights, 2 sorts, 1 break";
  bool met = false;
  if (e != reporter.millis.end() && s != reporter.millis.end()) {
    double ratio = e->second / s->second;
    met = ratio <= 0.25;
    std::printf("%-40s %12.2f %12.2f %7.2f %8s  %s\n", what.c_str(), e->second, s->second, ratio,
                "<= 0.25", met ? "yes" : "NO");
  } else {
    std::printf("%s: not run\n", what.c_str());
  }
  // The same report from the command line: the whole program, its peak memory, its bytes.
  // The program takes the logbook's lock as the forms do: this process lets it go first.
  logbook::CloseLogbook();
  double peak = 0, programMs = 0;
  bool ran = bench::RunProgramMeasured(
      FLYNOTE_PROGRAM_PATH,
      {"--home", work.string(), "--report", "BENCH.RDF", "--output", "CLI.TXT"}, &peak, &programMs);
  bool sameBytes = ran && ReadAll("CLI.TXT") == ReadAll("BENCH.TXT");
  std::printf("%-40s %12.2f ms, peak %.1f MiB (target <= 12 MiB)  %s; bytes %s\n",
              "flynote --report, whole program", programMs, peak,
              ran && peak <= 12.0 ? "yes" : "NO", sameBytes ? "as from the screen" : "DIFFER");
  bool opened = false;
  if (!g_openMs.empty()) {
    std::sort(g_openMs.begin(), g_openMs.end());
    double worst = g_openMs.back();
    opened = worst < 20.0;
    std::printf("%-40s median %.2f ms, worst %.2f ms (target < 20 ms)  %s\n", "report form opens",
                g_openMs[g_openMs.size() / 2], worst, opened ? "yes" : "NO");
  }
  std::printf("grand totals: %s\n", same ? "engine and SQLite equal" : "DIFFER");

  sqlite3_close(g_db);
  fs::current_path(home);
  std::error_code ec;
  fs::remove_all(work, ec);
  return g_failed || !same ? 1 : 0;
}
