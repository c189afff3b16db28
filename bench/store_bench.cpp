// The table storage against SQLite on the same flights: a full scan adding up the time
// columns, an index build by date, lookups by date, and durable appends with the date index
// open. The flights have the logbook's FLIGHT.TBL layout (505-byte records) with every
// summed column filled. Every pair runs in the same process on the same data in a scratch
// directory, after a sync so that neither side pays for the other's dirty pages; the
// summary at the end prints both times, their ratio and whether the engine meets its
// target.
//
// The lookups are compared with SELECTs inside one read transaction (the engine takes no
// lock either); SELECTs in their own transactions are shown beside them. The appends are
// compared with SQLite in WAL mode with synchronous=FULL, one INSERT a transaction: one
// fsync of the WAL a row, where the engine's flush mode makes two fsyncs of the table a
// record (the record, then the header that counts it, so that no order of writes the disk
// chooses leaves a count without its record).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/pair_reporter.h"
#include "logbook/flight_fields.h"
#include "logbook/tables.h"
#include "platform/pstring.h"
#include "store/core.h"
#include "store/index.h"
#include "store/table.h"

namespace {

using bench::PairReporter;

using platform::PStr;

// The logbook's flight record, its fields as the logbook's table of flight fields lists
// them: 10 character fields and 48 whole-number fields.
using Flight = logbook::FlightRecord;
static_assert(sizeof(Flight) == 380);

using logbook::FlightFieldDef;
using logbook::kFlightFields;

constexpr int kScanFlights = 30000;
constexpr int kIndexFlights = 100000;
constexpr int kFinds = 10000;
constexpr int kAppends = 1000;
constexpr std::int32_t kCareerStart = 2447893;  // 01/01/1990
constexpr std::int32_t kCareerDays = 30 * 365;

// The summed fields, in stored order: the 23 of the time grid's pilot-time, landing and
// approach columns (PIC day .. solo cross-country), then the 20 cells of the custom columns.
struct SummedFields {
  const FlightFieldDef* grid[23];
  const FlightFieldDef* custom[20];
};
SummedFields MakeSummedFields() {
  SummedFields s{};
  int g = 0, c = 0;
  for (const FlightFieldDef& d : kFlightFields) {
    if (d.role == logbook::FieldRole::None) continue;
    if (logbook::CustomColumnOf(d.role) != 0)
      s.custom[c++] = &d;
    else
      s.grid[g++] = &d;
  }
  return s;
}
const SummedFields kSummedFields = MakeSummedFields();
constexpr int kSummed = 43;  // grid and custom columns

std::int32_t Grid(const Flight& f, int i) { return logbook::FieldValue(f, *kSummedFields.grid[i]); }
void SetGrid(Flight* f, int i, std::int32_t v) {
  logbook::SetFieldValue(f, *kSummedFields.grid[i], v);
}
std::int32_t Custom(const Flight& f, int i) {
  return logbook::FieldValue(f, *kSummedFields.custom[i]);
}
void SetCustom(Flight* f, int i, std::int32_t v) {
  logbook::SetFieldValue(f, *kSummedFields.custom[i], v);
}

struct Column {
  std::string name;
  char type;
  int length;
};

// The flight table's fields in stored order (docs/logbook_tables.md): 504 bytes and the
// deletion flag.
std::vector<Column> FlightColumns() {
  std::vector<Column> c;
  for (const FlightFieldDef& d : kFlightFields) c.push_back({d.stored, d.type, d.width});
  return c;
}
constexpr int kFlightRecordBytes = 505;

Flight g_vars;  // the field variables bound to the engine's work area

// The date as decimal text right-aligned in 8 characters, as the logbook keys its flights.
std::string FlightKey() {
  std::string key(8, ' ');
  std::int64_t v = g_vars.Date;
  bool negative = v < 0;
  if (negative) v = -v;
  int at = 7;
  do {
    key[at--] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v > 0 && at >= 0);
  if (negative && at >= 0) key[at] = '-';
  return key;
}

// A plausible flight of day `date`, drawn from `rng`.
Flight MakeFlight(std::mt19937& rng, std::int32_t date) {
  static const char* const kTypes[][3] = {{"C172", "A", "SEL"}, {"PA28-181", "A", "SEL"},
                                          {"BE58", "A", "MEL"}, {"B737-800", "A", "MEL"},
                                          {"A320", "A", "MEL"}, {"R44", "R", "HEL"}};
  static const char* const kPlaces[] = {"KJFK", "KBOS", "KORD", "KDEN", "KSFO", "KLAX",
                                        "KSEA", "KATL", "KMIA", "EGLL", "LFPG", "EDDF"};
  static const char* const kRemarks[] = {"",
                                         "",
                                         "Night currency",
                                         "IFR training with CFII",
                                         "Crosswind practice, gusts 25",
                                         "Checkride",
                                         "Ferry flight, fuel stop"};
  auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  Flight f{};
  f.Date = date;
  int type = pick(6);
  f.MakeModel = kTypes[type][0];
  char id[16];
  std::snprintf(id, sizeof id, "N%d%c%c", 100 + type * 37, 'A' + type, 'B' + type % 3);
  f.AircraftId = id;
  f.From = kPlaces[pick(12)];
  f.To = kPlaces[pick(12)];
  f.Category = kTypes[type][1];
  f.Class = kTypes[type][2];
  std::int32_t minutes = 30 + pick(570);
  f.FlightTime = minutes;
  int role = pick(20);  // PIC, SIC, dual or solo
  int column = role < 12 ? 0 : role < 17 ? 9 : role < 19 ? 14 : 19;
  std::int32_t night = pick(4) == 0 ? minutes / 3 : 0;
  SetGrid(&f, column, minutes - night);
  SetGrid(&f, column + 1, night);
  if (column != 19) {
    SetGrid(&f, column + 2, pick(5) == 0 ? minutes / 4 : 0);
    SetGrid(&f, column + 3, pick(4) == 0 ? 30 + pick(60) : 0);
    SetGrid(&f, column + 4, pick(2) == 0 ? minutes : 0);
  } else {
    SetGrid(&f, 22, pick(2) == 0 ? minutes : 0);
  }
  SetGrid(&f, 5, 1 + pick(3));
  SetGrid(&f, 6, night > 0 ? 1 : 0);
  SetGrid(&f, 7, pick(6) == 0 ? 1 + pick(2) : 0);
  SetGrid(&f, 8, pick(5) == 0 ? 1 + pick(3) : 0);
  if (type >= 2) SetCustom(&f, 0, minutes);                       // multi-engine
  if (type == 3 || type == 4) SetCustom(&f, 4, minutes - night);  // turbine
  if (night > 0) SetCustom(&f, 1, night);
  f.Remarks = kRemarks[pick(7)];
  f.Tags = type == 5 ? "HELI" : type >= 3 ? "AIRLINE JET" : "";
  if (type == 3 || type == 4) {
    char number[16];
    std::snprintf(number, sizeof number, "UA%d", 100 + pick(1900));
    f.FlightNumber = number;
    f.DepartureTime = pick(86400 - minutes * 60);
    f.ArrivalTime = f.DepartureTime + minutes * 60;
    f.ScheduledTime = minutes + 10;
  } else {
    f.DepartureTime = -1;
    f.ArrivalTime = -1;
  }
  f.Via = pick(8) == 0 ? "V16 JFK DCT" : "";
  // Every summed column holds a value, so that both sides convert and add real numbers.
  for (int i = 0; i < 23; ++i) {
    bool count = i >= 5 && i <= 8;
    if (Grid(f, i) == 0) SetGrid(&f, i, count ? 1 + pick(4) : 1 + pick(minutes));
  }
  for (int i = 0; i < 20; ++i)
    if (Custom(f, i) == 0) SetCustom(&f, i, 1 + pick(minutes));
  return f;
}

// Flights in the order a pilot logs them: mostly by date, one in ten entered late.
std::vector<Flight> MakeFlights(int count, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<Flight> flights;
  flights.reserve(count);
  for (int i = 0; i < count; ++i) {
    std::int32_t date = kCareerStart + static_cast<std::int32_t>(static_cast<std::int64_t>(i) *
                                                                 kCareerDays / count);
    if (rng() % 10 == 0) date = kCareerStart + static_cast<std::int32_t>(rng() % kCareerDays);
    flights.push_back(MakeFlight(rng, date));
  }
  return flights;
}

bool StoreOk(const char* what) {
  if (store::ErrorCode == 0) return true;
  std::fprintf(stderr, "%s: engine error %d: %s\n", what, store::ErrorCode,
               store::ErrorText.c_str());
  return false;
}

bool MakeEngineTable(const std::string& name, const std::vector<Flight>& flights) {
  std::vector<store::FieldDesc> fields;
  for (const Column& c : FlightColumns()) {
    store::FieldDesc d{};
    std::snprintf(d.Name, sizeof d.Name, "%s", c.name.c_str());
    d.Type = c.type;
    d.Length = static_cast<std::uint8_t>(c.length);
    fields.push_back(d);
  }
  store::CreateTable(name, fields.data(), static_cast<int>(fields.size()));
  if (!StoreOk("CreateTable")) return false;
  store::Select(1);
  store::USE(name, &g_vars, sizeof g_vars);
  if (!StoreOk("USE")) return false;
  if (store::RecordLength() != kFlightRecordBytes) {
    std::fprintf(stderr, "%s: records of %d bytes, not %d\n", name.c_str(),
                 static_cast<int>(store::RecordLength()), kFlightRecordBytes);
    return false;
  }
  for (const Flight& f : flights) {
    g_vars = f;
    store::Append();
    if (!StoreOk("Append")) return false;
  }
  store::USE("", nullptr, 0);
  return true;
}

// --- SQLite side ---

sqlite3* g_db = nullptr;

bool SqlOk(int rc, const char* what) {
  if (rc == SQLITE_OK || rc == SQLITE_DONE || rc == SQLITE_ROW) return true;
  std::fprintf(stderr, "%s: sqlite error %d: %s\n", what, rc, sqlite3_errmsg(g_db));
  return false;
}

bool Exec(const std::string& sql) {
  char* message = nullptr;
  int rc = sqlite3_exec(g_db, sql.c_str(), nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    std::fprintf(stderr, "%s: %s\n", sql.c_str(), message ? message : "?");
    sqlite3_free(message);
    return false;
  }
  return true;
}

std::string SqlName(const std::string& name) { return "\"" + name + "\""; }

bool BindFlight(sqlite3_stmt* st, const Flight& f) {
  int i = 1;
  for (const FlightFieldDef& d : kFlightFields) {
    if (d.type == 'C') {
      std::string_view text = logbook::FieldText(f, d);
      sqlite3_bind_text(st, i, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
    } else {
      sqlite3_bind_int(st, i, logbook::FieldValue(f, d));
    }
    ++i;
  }
  return true;
}

sqlite3_stmt* Prepare(const std::string& sql) {
  sqlite3_stmt* st = nullptr;
  if (!SqlOk(sqlite3_prepare_v2(g_db, sql.c_str(), -1, &st, nullptr), sql.c_str())) return nullptr;
  return st;
}

std::string InsertSql(const std::string& table) {
  std::string sql = "INSERT INTO " + table + " VALUES (";
  for (std::size_t i = 1; i <= FlightColumns().size(); ++i) sql += i == 1 ? "?" : ",?";
  return sql + ")";
}

bool MakeSqlTable(const std::string& table, const std::vector<Flight>& flights) {
  std::string sql = "CREATE TABLE " + table + " (";
  bool first = true;
  for (const Column& c : FlightColumns()) {
    sql += (first ? "" : ", ") + SqlName(c.name) + (c.type == 'C' ? " TEXT" : " INTEGER");
    first = false;
  }
  if (!Exec(sql + ")") || !Exec("BEGIN")) return false;
  sqlite3_stmt* st = Prepare(InsertSql(table));
  if (!st) return false;
  for (const Flight& f : flights) {
    BindFlight(st, f);
    if (!SqlOk(sqlite3_step(st), "INSERT")) return false;
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  return Exec("COMMIT");
}

std::string SumSql(const std::string& table) {
  std::string sql = "SELECT ";
  for (int i = 0; i < kSummed; ++i) {
    const FlightFieldDef* d = i < 23 ? kSummedFields.grid[i] : kSummedFields.custom[i - 23];
    sql += (i ? ", SUM(" : "SUM(") + SqlName(d->stored) + ")";
  }
  return sql + " FROM " + table;
}

std::vector<std::int32_t> g_findDates;
std::int64_t g_engineSum = -1;
std::int64_t g_sqlSum = -2;
bool g_failed = false;

void Fail(benchmark::State& state, const char* what) {
  g_failed = true;
  state.SkipWithError(what);
}

// --- the pairs ---

// Dirty pages of the setup or of the other side go to the disk before a side is timed.
void SyncFirst() { ::sync(); }

void ScanEngine(benchmark::State& state) {
  store::Select(1);
  store::USE("F30K.DBF", &g_vars, sizeof g_vars);
  if (!StoreOk("USE")) return Fail(state, "USE");
  SyncFirst();
  for (auto _ : state) {
    std::int64_t sum = 0;
    store::GoTop();
    while (!store::Eof()) {
      for (int i = 0; i < 23; ++i) sum += Grid(g_vars, i);
      for (int i = 0; i < 20; ++i) sum += Custom(g_vars, i);
      store::SKIP(1);
    }
    if (!StoreOk("SKIP")) return Fail(state, "SKIP");
    benchmark::DoNotOptimize(sum);
    g_engineSum = sum;
  }
  store::USE("", nullptr, 0);
}

void ScanSqlite(benchmark::State& state) {
  sqlite3_stmt* st = Prepare(SumSql("f30k"));
  if (!st) return Fail(state, "prepare");
  SyncFirst();
  for (auto _ : state) {
    std::int64_t sum = 0;
    if (sqlite3_step(st) != SQLITE_ROW) return Fail(state, "SELECT SUM");
    for (int i = 0; i < kSummed; ++i) sum += sqlite3_column_int64(st, i);
    sqlite3_reset(st);
    benchmark::DoNotOptimize(sum);
    g_sqlSum = sum;
  }
  sqlite3_finalize(st);
}

void IndexOnEngine(benchmark::State& state) {
  store::Select(1);
  store::USE("F100K.DBF", &g_vars, sizeof g_vars);
  if (!StoreOk("USE")) return Fail(state, "USE");
  SyncFirst();
  for (auto _ : state) {
    store::Index_On(FlightKey, "F100K.IND");
    if (!StoreOk("Index_On")) return Fail(state, "Index_On");
  }
  store::USE("", nullptr, 0);
}

void CreateIndexSqlite(benchmark::State& state) {
  Exec("DROP INDEX IF EXISTS f100k_date");
  SyncFirst();
  for (auto _ : state) {
    if (!Exec("CREATE INDEX f100k_date ON f100k(\"DATE\")")) return Fail(state, "CREATE INDEX");
    state.PauseTiming();
    Exec("DROP INDEX f100k_date");
    state.ResumeTiming();
  }
}

void FindEngine(benchmark::State& state) {
  store::Select(1);
  store::USE("F100K.DBF", &g_vars, sizeof g_vars);
  if (!StoreOk("USE")) return Fail(state, "USE");
  if (!std::filesystem::exists("F100K.IND")) store::Index_On(FlightKey, "F100K.IND");
  store::SET_INDEX_TO(FlightKey, "F100K.IND", 1);
  if (!StoreOk("SET_INDEX_TO")) return Fail(state, "SET_INDEX_TO");
  std::vector<std::string> keys;
  for (std::int32_t d : g_findDates) {
    char key[16];
    std::snprintf(key, sizeof key, "%8d", static_cast<int>(d));
    keys.push_back(key);
  }
  SyncFirst();
  for (auto _ : state) {
    int found = 0;
    for (const std::string& key : keys) {
      store::FIND(key);
      if (store::Found && g_vars.Date == std::atoi(key.c_str())) ++found;
    }
    if (!StoreOk("FIND") || found != kFinds) return Fail(state, "FIND missed dates");
  }
  store::USE("", nullptr, 0);
}

// Fetches the whole row, as FIND converts the whole record. `oneTransaction` runs all the
// SELECTs in one read transaction, as the engine's FINDs take no lock; otherwise each is its
// own transaction (a lock taken and the file's change counter checked), shown for comparison.
void FindSqliteIn(benchmark::State& state, bool oneTransaction) {
  Exec("CREATE INDEX IF NOT EXISTS f100k_date ON f100k(\"DATE\")");
  sqlite3_stmt* st = Prepare("SELECT * FROM f100k WHERE \"DATE\" = ?1 LIMIT 1");
  if (!st) return Fail(state, "prepare");
  SyncFirst();
  for (auto _ : state) {
    if (oneTransaction) Exec("BEGIN");
    int found = 0;
    for (std::int32_t d : g_findDates) {
      sqlite3_bind_int(st, 1, d);
      if (sqlite3_step(st) == SQLITE_ROW) {
        std::int64_t sum = 0;
        for (int c = 0; c < sqlite3_column_count(st); ++c) {
          if (sqlite3_column_type(st, c) == SQLITE_TEXT)
            sum += sqlite3_column_bytes(st, c) + sqlite3_column_text(st, c)[0];
          else
            sum += sqlite3_column_int(st, c);
        }
        benchmark::DoNotOptimize(sum);
        if (sqlite3_column_int(st, 0) == d) ++found;
      }
      sqlite3_reset(st);
    }
    if (oneTransaction) Exec("COMMIT");
    if (found != kFinds) return Fail(state, "SELECT missed dates");
  }
  sqlite3_finalize(st);
}

void FindSqlite(benchmark::State& state) { FindSqliteIn(state, false); }
void FindSqliteOneTransaction(benchmark::State& state) { FindSqliteIn(state, true); }

std::vector<Flight> g_newFlights;  // logged after every flight of the tables

void AppendEngine(benchmark::State& state) {
  std::filesystem::copy_file("F30K.DBF", "FAPP.DBF",
                             std::filesystem::copy_options::overwrite_existing);
  store::Select(1);
  store::USE("FAPP.DBF", &g_vars, sizeof g_vars);
  if (!StoreOk("USE")) return Fail(state, "USE");
  store::Index_On(FlightKey, "FAPP.IND");
  if (!StoreOk("Index_On")) return Fail(state, "Index_On");
  store::SetFlushOn();
  SyncFirst();
  for (auto _ : state) {
    for (const Flight& f : g_newFlights) {
      g_vars = f;
      store::Append();
      if (!StoreOk("Append")) return Fail(state, "Append");
    }
  }
  store::SetFlushOff();
  std::int32_t count = store::RecCount();
  store::USE("", nullptr, 0);
  if (count != kScanFlights + kAppends * static_cast<std::int32_t>(state.iterations()))
    return Fail(state, "records missing after the appends");
}

// In a database of its own in WAL mode with synchronous=FULL: every INSERT commits with one
// fsync of the WAL.
void InsertSqlite(benchmark::State& state) {
  sqlite3* shared = g_db;
  std::filesystem::remove("append.db");
  std::filesystem::remove("append.db-wal");
  std::filesystem::remove("append.db-shm");
  if (!SqlOk(sqlite3_open("append.db", &g_db), "open append.db")) {
    g_db = shared;
    return Fail(state, "open");
  }
  struct Restore {
    sqlite3* shared;
    ~Restore() {
      sqlite3_close(g_db);
      g_db = shared;
    }
  } restore{shared};
  if (!Exec("PRAGMA journal_mode=WAL") || !Exec("PRAGMA synchronous=FULL") ||
      !MakeSqlTable("fapp", MakeFlights(kScanFlights, 30)) ||
      !Exec("CREATE INDEX fapp_date ON fapp(\"DATE\")"))
    return Fail(state, "setup");
  sqlite3_stmt* st = Prepare(InsertSql("fapp"));
  if (!st) return Fail(state, "prepare");
  SyncFirst();
  for (auto _ : state) {
    for (const Flight& f : g_newFlights) {
      BindFlight(st, f);
      if (!SqlOk(sqlite3_step(st), "INSERT")) return Fail(state, "INSERT");
      sqlite3_reset(st);
    }
  }
  sqlite3_finalize(st);
}

struct Pair {
  const char* title;
  const char* engine;
  const char* sqlite;
  double target;  // engine time / SQLite time at most
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  char scratch[] = "/tmp/flynote-bench-XXXXXX";
  if (mkdtemp(scratch) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  std::filesystem::path home = std::filesystem::current_path();
  std::filesystem::current_path(scratch);
  store::InitTableEngine();
  store::InitIndexEngine();
  store::SetErrorHaltOff();
  store::SetKeyFields(FlightKey, {"DATE"});  // as the logbook names its key's field

  std::fprintf(stderr, "building the tables in %s ...\n", scratch);
  std::vector<Flight> small = MakeFlights(kScanFlights, 30);
  std::vector<Flight> large = MakeFlights(kIndexFlights, 100);
  std::mt19937 rng(7);
  for (int i = 0; i < kFinds; ++i) g_findDates.push_back(large[rng() % large.size()].Date);
  for (int i = 0; i < kAppends; ++i)
    g_newFlights.push_back(MakeFlight(rng, kCareerStart + kCareerDays + i / 3));

  bool ok = MakeEngineTable("F30K.DBF", small) && MakeEngineTable("F100K.DBF", large) &&
            SqlOk(sqlite3_open("flights.db", &g_db), "open") && MakeSqlTable("f30k", small) &&
            MakeSqlTable("f100k", large);
  if (!ok) return 1;
  small.clear();
  large.clear();

  struct Entry {
    const char* name;
    void (*fn)(benchmark::State&);
    int iterations;
  };
  const Entry entries[] = {
      {"scan/engine", ScanEngine, 20},
      {"scan/sqlite", ScanSqlite, 20},
      {"index/engine", IndexOnEngine, 5},
      {"index/sqlite", CreateIndexSqlite, 5},
      {"find/engine", FindEngine, 5},
      {"find/sqlite", FindSqlite, 5},
      {"find/sqlite-one-transaction", FindSqliteOneTransaction, 5},
      {"append/engine", AppendEngine, 1},
      {"append/sqlite", InsertSqlite, 1},
  };
  for (const Entry& e : entries)
    benchmark::RegisterBenchmark(e.name, e.fn)
        ->Iterations(e.iterations)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);

  PairReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  const Pair pairs[] = {
      {"scan 30,000 flights, 43 sums", "scan/engine", "scan/sqlite", 1.5},
      {"index 100,000 flights by date", "index/engine", "index/sqlite", 0.7},
      {"10,000 lookups, one read txn", "find/engine", "find/sqlite-one-transaction", 1.0},
      {"1,000 durable appends, indexed", "append/engine", "append/sqlite", 1.0},
  };
  std::printf("\n%-32s %12s %12s %7s %8s  %s\n", "", "engine ms", "SQLite ms", "ratio", "target",
              "met");
  for (const Pair& p : pairs) {
    auto e = reporter.millis.find(p.engine);
    auto s = reporter.millis.find(p.sqlite);
    if (e == reporter.millis.end() || s == reporter.millis.end()) {
      std::printf("%-32s not run\n", p.title);
      continue;
    }
    double ratio = e->second / s->second;
    std::printf("%-32s %12.2f %12.2f %7.2f %8s  %s\n", p.title, e->second, s->second, ratio,
                ("<= " + std::to_string(p.target).substr(0, 3)).c_str(),
                ratio <= p.target ? "yes" : "NO");
  }
  auto e = reporter.millis.find("find/engine");
  auto t = reporter.millis.find("find/sqlite");
  if (e != reporter.millis.end() && t != reporter.millis.end())
    std::printf("%-32s %12.2f %12.2f %7.2f  (a transaction per SELECT; no target)\n",
                "10,000 lookups, autocommit", e->second, t->second, e->second / t->second);
  if (g_engineSum >= 0 && g_sqlSum >= 0)
    std::printf("scan sums: engine %lld, SQLite %lld (%s)\n", static_cast<long long>(g_engineSum),
                static_cast<long long>(g_sqlSum), g_engineSum == g_sqlSum ? "equal" : "DIFFER");
  std::printf(
      "records: %d bytes (FLIGHT.TBL), every summed column filled; a sync before each side\n",
      kFlightRecordBytes);
  std::printf(
      "appends, syncs: engine two fsyncs of the table a record (flush mode: the record,\n"
      "  then the header that counts it; the index is written, not synced); SQLite one\n"
      "  fdatasync of the WAL an INSERT (journal_mode WAL, synchronous FULL, autocommit)\n");

  sqlite3_close(g_db);
  store::CloseDatabases();
  std::filesystem::current_path(home);
  std::filesystem::remove_all(scratch);
  return g_failed || (g_engineSum >= 0 && g_sqlSum >= 0 && g_engineSum != g_sqlSum) ? 1 : 0;
}
