/*
 * Writes the whole logbook into a new SQLite database: the pilot with certificates and notes, the
 * aircraft, the flights, and a view of their totals. ExportSqlite reads the pilot, the aircraft
 * and the date-ordered record numbers, then has WriteDatabase fill a temporary file, which becomes
 * the output only once complete. The flights are read during the build, batch by batch, so the
 * logbook tables must stay open until it ends. One compile-time order of the flight fields drives
 * the table's columns, the values bound to them and the view's time rows, which keeps the three in
 * step.
 */
#include "exchange/export_sqlite.h"

#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "exchange/csv.h"
#include "exchange/exchange_store.h"
#include "logbook/flight_fields.h"
#include "logbook/tables.h"
#include "platform/files.h"
#include "platform/output.h"
#include "platform/text.h"
#include "store/core.h"
#include "store/table.h"
#include "ui/dates.h"

namespace exchange {

namespace {

using logbook::AircraftRecord;
using logbook::FlightRecord;
using logbook::PilotRecord;

// Trailing blanks go before the conversion to UTF-8, so a field of blanks is exported as an empty
// string, not as NULL.
std::string Text(std::string_view field) { return Cp437ToUtf8(platform::TrimBlanksRight(field)); }

// Makes an SQL identifier out of any name by doubling the quotes inside it: A"B becomes "A""B".
// Custom column names are typed by the pilot and may hold blanks, signs or SQL keywords, so they
// reach a statement only through here.
std::string Quote(const std::string& name) {
  std::string q = "\"";
  for (char c : name) {
    if (c == '"') q.push_back('"');
    q.push_back(c);
  }
  return q + "\"";
}

// The base of the custom columns' names: the pilot's name for column k, "CUS#k" for a blank
// one, made unique (a name given twice, or one that would meet a column of our own, gets
// its number).
std::vector<std::string> CustomBases(const PilotRecord& p) {
  // The position in this array is the column number k, on which the fallback name, the clash
  // suffix and ColumnName's lookup depend.
  const platform::PStr<5>* names[5] = {&p.CustomName1, &p.CustomName2, &p.CustomName3,
                                       &p.CustomName4, &p.CustomName5};
  std::vector<std::string> bases;
  for (int k = 0; k < 5; ++k) {
    std::string n = Trim(Cp437ToUtf8(names[k]->view()));
    if (n.empty()) n = "CUS#" + std::to_string(k + 1);
    std::string lower = HeaderKey(n);
    // Compared as they stand with HeaderKey's result, so they must be written in the form it
    // returns. "landings" and "approaches" are here as well as the time roles because a custom
    // base of "landings" would give the tally view a second landings_total.
    static const char* kOwn[] = {"pic", "sic", "dual", "solo", "landings", "approaches"};
    bool clash = false;
    for (const char* own : kOwn) clash = clash || lower == own;
    for (const std::string& b : bases) clash = clash || HeaderKey(b) == lower;
    // The suffix is the column's own number, not a running count: "XC" given for columns 1 and 3
    // yields "XC" and "XC_3".
    if (clash) n += "_" + std::to_string(k + 1);
    bases.push_back(n);
  }
  return bases;
}

// A connection and the text of its last failure. It has no destructor: ExportSqlite closes the
// connection itself, because a failing close has to count as a failed export.
struct Db {
  sqlite3* db = nullptr;
  std::string error;

  bool Exec(const std::string& sql) {
    // SQLite allocates this text, so it is released with sqlite3_free after being copied. It can
    // stay null on a failure, and then the connection's own message is used.
    char* message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return true;
    error = message ? message : sqlite3_errmsg(db);
    sqlite3_free(message);
    return false;
  }
};

// SQLITE_TRANSIENT makes SQLite copy the bytes at once. The callers pass temporaries that are gone
// before the statement is stepped, so a static binding would leave it reading freed memory.
void BindText(sqlite3_stmt* st, int i, const std::string& s) {
  sqlite3_bind_text(st, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}

// A negative day means no date and becomes NULL; otherwise the column gets ISO text, which sorts
// in date order.
void BindDate(sqlite3_stmt* st, int i, std::int32_t day) {
  if (day < 0) {
    sqlite3_bind_null(st, i);
  } else {
    BindText(st, i, ui::IsoDate(day));
  }
}

// Only a negative value means no time. Zero is a time like the others and is written out, so the
// test must not become "<= 0".
void BindClock(sqlite3_stmt* st, int i, std::int32_t seconds) {
  if (seconds < 0) {
    sqlite3_bind_null(st, i);
  } else {
    BindText(st, i, FormatClock(seconds));
  }
}

// The flight fields in the order of the flights table's columns.
constexpr std::array<const logbook::FlightFieldDef*, logbook::kFlightFieldRows> SqlOrder() {
  std::array<const logbook::FlightFieldDef*, logbook::kFlightFieldRows> order{};
  // sqlOrder counts from 1. The values must be distinct and run without a gap up to
  // kFlightFieldRows: a number used twice would leave a null pointer in another slot, which the
  // loops over kSqlOrder dereference unchecked.
  for (const logbook::FlightFieldDef& f : logbook::kFlightFields) order[f.sqlOrder - 1] = &f;
  return order;
}
constexpr std::array<const logbook::FlightFieldDef*, logbook::kFlightFieldRows> kSqlOrder =
    SqlOrder();

// A field's column: its own name, or for a custom column the column's base and the part.
std::string ColumnName(const logbook::FlightFieldDef& f, const std::vector<std::string>& custom) {
  // CustomColumnOf gives 0 for a field that is not custom and otherwise 1 to 5, hence the k - 1.
  // With the second base "XC", a field whose part is "day" becomes "XC_day".
  int k = logbook::CustomColumnOf(f.role);
  return k == 0 ? std::string(f.sqlName) : custom[k - 1] + "_" + f.sqlName;
}

// Must agree with BindFlight: the kinds named here are bound as text or NULL, the others as
// integers.
bool IsTextColumn(logbook::FieldKind kind) {
  return kind == logbook::FieldKind::Date || kind == logbook::FieldKind::Text ||
         kind == logbook::FieldKind::Clock;
}

// The flights table's columns, in the order rows are bound.
std::vector<std::pair<std::string, const char*>> FlightColumns(
    const std::vector<std::string>& custom) {
  // The names are kept unquoted here; whoever puts them into SQL passes them through Quote.
  std::vector<std::pair<std::string, const char*>> c;
  for (const logbook::FlightFieldDef* f : kSqlOrder) {
    c.push_back({ColumnName(*f, custom), IsTextColumn(f->kind) ? "TEXT" : "INTEGER"});
  }
  return c;
}

// Binds exactly one parameter for each field, in the order FlightColumns lists them. A new field
// kind needs its own case: without one, i would not advance and the later values would land one
// column too far left. The id column is not bound, so SQLite numbers the rows as they are
// inserted, which is date order.
void BindFlight(sqlite3_stmt* st, const FlightRecord& flight) {
  int i = 1;
  for (const logbook::FlightFieldDef* f : kSqlOrder) {
    switch (f->kind) {
      case logbook::FieldKind::Date:
        BindDate(st, i++, logbook::FieldValue(flight, *f));
        break;
      case logbook::FieldKind::Text:
        BindText(st, i++, Text(logbook::FieldText(flight, *f)));
        break;
      case logbook::FieldKind::Clock:
        BindClock(st, i++, logbook::FieldValue(flight, *f));
        break;
      case logbook::FieldKind::Duration:
      case logbook::FieldKind::Count:
        sqlite3_bind_int(st, i++, logbook::FieldValue(flight, *f));
        break;
    }
  }
}

// SUM over no rows is NULL, and NULL plus anything is NULL; COALESCE makes an empty logbook show
// zeros, in the added totals too.
std::string Sum(const std::string& column) { return "COALESCE(SUM(" + Quote(column) + "), 0)"; }

// The tally sheet's totals: every column summed; a row's total is its day plus its night,
// the approaches' total actual plus simulated.
std::string TallyView(const std::vector<std::string>& custom) {
  std::string sql =
      "CREATE VIEW tally_sheet AS SELECT COUNT(*) AS flights, " + Sum("flight_time") +
      " AS flight_time, " + Sum("scheduled_time") + " AS scheduled_time, " + Sum("landings_day") +
      " AS landings_day, " + Sum("landings_night") + " AS landings_night, " + Sum("landings_day") +
      " + " + Sum("landings_night") + " AS landings_total, " + Sum("approaches_actual") +
      " AS approaches_actual, " + Sum("approaches_simulated") + " AS approaches_simulated, " +
      Sum("approaches_actual") + " + " + Sum("approaches_simulated") + " AS approaches_total";
  // The time rows: each role's columns in the flights table's order, then its day and night
  // as its total, named after the role's base ("pic_day": "pic").
  using logbook::FieldCondition;
  using logbook::FieldRole;
  // Walks the enum by number, so the roles from Pic to Custom5 must stay contiguous, and each of
  // them needs both a day and a night field for GridField to find.
  for (int r = static_cast<int>(FieldRole::Pic); r <= static_cast<int>(FieldRole::Custom5); ++r) {
    const FieldRole role = static_cast<FieldRole>(r);
    for (const logbook::FlightFieldDef* f : kSqlOrder) {
      if (f->role != role) continue;
      std::string c = ColumnName(*f, custom);
      sql += ", " + Sum(c) + " AS " + Quote(c);
    }
    std::string day = ColumnName(*logbook::GridField(role, FieldCondition::Day), custom);
    std::string night = ColumnName(*logbook::GridField(role, FieldCondition::Night), custom);
    // Cuts at the last underscore, so a base may hold one itself: "A_B_day" gives "A_B" and the
    // total "A_B_total". The part after the base must therefore contain none.
    std::string base = day.substr(0, day.rfind('_'));
    sql += ", " + Sum(day) + " + " + Sum(night) + " AS " + Quote(base + "_total");
  }
  return sql + " FROM flights";
}

// The flights go in a batch at a time, read in date order (records: their numbers in that
// order), so the memory stays that of one batch and the database's page cache. A failure of
// the logbook's reading is told in *readError, the database's in d->error.
bool WriteDatabase(Db* d, const std::vector<std::int32_t>& records,
                   const std::vector<AircraftRecord>& aircraft, const PilotRecord& p,
                   std::string* readError) {
  std::vector<std::string> custom = CustomBases(p);
  if (!d->Exec("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN")) return false;

  // The insert below names no columns, so this order is the order of the bindings: a column added
  // here needs its mark and its bind call at the same position.
  std::string pilot =
      "CREATE TABLE pilot (name TEXT, details TEXT, medical_class INTEGER, medical_date TEXT, "
      "flight_review_date TEXT, flight_review_instructor TEXT, icc_date_airplane TEXT, "
      "icc_date_rotorcraft TEXT, default_aircraft_id TEXT, custom_name_1 TEXT, "
      "custom_name_2 TEXT, custom_name_3 TEXT, custom_name_4 TEXT, custom_name_5 TEXT, "
      "landing_period INTEGER, landing_period_unit TEXT, instrument_period INTEGER, "
      "instrument_period_unit TEXT, custom_in_currency_1 INTEGER, custom_in_currency_2 INTEGER, "
      "custom_in_currency_3 INTEGER, custom_in_currency_4 INTEGER, custom_in_currency_5 INTEGER, "
      "time_format TEXT, landings_required INTEGER, approaches_required INTEGER, "
      "instrument_hours_required INTEGER, ground_trainer_hours_max INTEGER, tailwheel_tag TEXT, "
      "medical_private_period INTEGER, medical_private_unit TEXT, "
      "medical_commercial_period INTEGER, medical_commercial_unit TEXT, "
      "medical_atp_period INTEGER, medical_atp_unit TEXT, flight_review_period INTEGER, "
      "flight_review_unit TEXT)";
  if (!d->Exec(pilot) ||
      !d->Exec("CREATE TABLE certificates (line INTEGER, text TEXT, number TEXT, date TEXT)") ||
      !d->Exec("CREATE TABLE notes (line INTEGER, text TEXT, date TEXT)") ||
      !d->Exec("CREATE TABLE aircraft (id INTEGER PRIMARY KEY, aircraft_id TEXT, "
               "make_model TEXT, category TEXT, class TEXT, tags TEXT, type_rating INTEGER)")) {
    return false;
  }
  // One pass over the columns builds the table definition, the insert's column list and its marks,
  // so their counts and order cannot differ.
  std::vector<std::pair<std::string, const char*>> columns = FlightColumns(custom);
  std::string create = "CREATE TABLE flights (id INTEGER PRIMARY KEY";
  std::string insert = "INSERT INTO flights (";
  std::string marks;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    create += ", " + Quote(columns[i].first) + " " + columns[i].second;
    insert += (i ? ", " : "") + Quote(columns[i].first);
    marks += i ? ", ?" : "?";
  }
  if (!d->Exec(create + ")") || !d->Exec(TallyView(custom))) return false;
  insert += ") VALUES (" + marks + ")";

  sqlite3_stmt* st = nullptr;
  // The one statement pointer st is reused for every table. Each statement must be finalized
  // before the next prepare overwrites the pointer; after a failed prepare it is null and nothing
  // needs releasing.
  auto prepare = [&](const std::string& sql) {
    if (sqlite3_prepare_v2(d->db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) return true;
    d->error = sqlite3_errmsg(d->db);
    return false;
  };
  // Runs an insert and makes the statement ready for the next row. The message is fetched before
  // the reset, while it still belongs to the step, and the bindings are cleared so that no value
  // carries over into the next row.
  auto step = [&]() {
    bool ok = sqlite3_step(st) == SQLITE_DONE;
    if (!ok) d->error = sqlite3_errmsg(d->db);
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    return ok;
  };
  bool ok = true;

  if (!prepare("INSERT INTO pilot VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,"
               "?,?,?,?,?,?,?,?,?,?)")) {
    return false;
  }
  {
    int i = 1;
    BindText(st, i++, Text(p.PilotName.view()));
    BindText(st, i++, Text(p.PilotDetails.view()));
    sqlite3_bind_int(st, i++, p.MedicalClass);
    BindDate(st, i++, p.MedicalDate);
    BindDate(st, i++, p.FlightReviewDate);
    BindText(st, i++, Text(p.FlightReviewInstructor.view()));
    BindDate(st, i++, p.IccDateAir);
    BindDate(st, i++, p.IccDateRot);
    BindText(st, i++, Text(p.DefaultAircraftId.view()));
    for (const platform::PStr<5>* n :
         {&p.CustomName1, &p.CustomName2, &p.CustomName3, &p.CustomName4, &p.CustomName5}) {
      BindText(st, i++, Text(n->view()));
    }
    sqlite3_bind_int(st, i++, p.LandingPeriod);
    BindText(st, i++, Text(p.LandingPeriodUnit.view()));
    sqlite3_bind_int(st, i++, p.InstrumentPeriod);
    BindText(st, i++, Text(p.InstrumentPeriodUnit.view()));
    for (bool b : {p.CustomInCurrency1, p.CustomInCurrency2, p.CustomInCurrency3,
                   p.CustomInCurrency4, p.CustomInCurrency5}) {
      sqlite3_bind_int(st, i++, b ? 1 : 0);
    }
    BindText(st, i++, Text(p.TimeFormat.view()));
    sqlite3_bind_int(st, i++, p.LandingsRequired);
    sqlite3_bind_int(st, i++, p.ApproachesRequired);
    sqlite3_bind_int(st, i++, p.InstrumentHoursRequired);
    sqlite3_bind_int(st, i++, p.GroundTrainerHoursMax);
    BindText(st, i++, Text(p.TailwheelTag.view()));
    sqlite3_bind_int(st, i++, p.MedicalPrivatePeriod);
    BindText(st, i++, Text(p.MedicalPrivateUnit.view()));
    sqlite3_bind_int(st, i++, p.MedicalCommercialPeriod);
    BindText(st, i++, Text(p.MedicalCommercialUnit.view()));
    sqlite3_bind_int(st, i++, p.MedicalAtpPeriod);
    BindText(st, i++, Text(p.MedicalAtpUnit.view()));
    sqlite3_bind_int(st, i++, p.FlightReviewPeriod);
    BindText(st, i++, Text(p.FlightReviewUnit.view()));
    ok = step();
  }
  // Finalized before ok is looked at, here and after the other tables: a statement left open by an
  // early return would make sqlite3_close refuse to close the connection.
  sqlite3_finalize(st);
  if (!ok || !prepare("INSERT INTO certificates VALUES (?,?,?,?)")) return false;
  // Every line gets a row, blank ones included, so the line number, counted from 1, matches its
  // place in the pilot record.
  for (int k = 0; ok && k < logbook::kCertLines; ++k) {
    sqlite3_bind_int(st, 1, k + 1);
    BindText(st, 2, Text(p.Certificates[k].CertText.view()));
    BindText(st, 3, Text(p.Certificates[k].CertNumber.view()));
    BindDate(st, 4, p.Certificates[k].CertDate);
    ok = step();
  }
  sqlite3_finalize(st);
  if (!ok || !prepare("INSERT INTO notes VALUES (?,?,?)")) return false;
  for (int k = 0; ok && k < logbook::kNoteLines; ++k) {
    sqlite3_bind_int(st, 1, k + 1);
    BindText(st, 2, Text(p.Notes[k].NoteText.view()));
    BindDate(st, 3, p.Notes[k].NoteDate);
    ok = step();
  }
  sqlite3_finalize(st);
  if (!ok || !prepare("INSERT INTO aircraft (aircraft_id, make_model, category, class, tags, "
                      "type_rating) VALUES (?,?,?,?,?,?)")) {
    return false;
  }
  for (const AircraftRecord& a : aircraft) {
    if (!ok) break;
    BindText(st, 1, Text(a.AircraftId.view()));
    BindText(st, 2, Text(a.MakeModel.view()));
    BindText(st, 3, Text(a.Category.view()));
    BindText(st, 4, Text(a.Class.view()));
    BindText(st, 5, Text(a.Tags.view()));
    sqlite3_bind_int(st, 6, a.TypeRating ? 1 : 0);
    ok = step();
  }
  sqlite3_finalize(st);
  if (!ok || !prepare(insert)) return false;
  std::vector<FlightRecord> batch;
  // With 2500 flights the batches start at 0, 1024 and 2048, and the last holds 452. A failed read
  // leaves d->error empty, by which the caller tells it from a database failure.
  for (std::size_t from = 0; ok && from < records.size(); from += kFlightBatch) {
    if (!ReadFlightBatch(records, from, kFlightBatch, &batch, readError)) {
      ok = false;
      break;
    }
    for (const FlightRecord& f : batch) {
      if (!ok) break;
      BindFlight(st, f);
      ok = step();
    }
  }
  sqlite3_finalize(st);
  // The indexes are made after the rows, built once instead of being updated at each insert. The
  // COMMIT comes last, so a failure in any earlier step returns false with the transaction still
  // open.
  return ok && d->Exec(
                   "CREATE INDEX flights_date ON flights (date); "
                   "CREATE INDEX flights_aircraft ON flights (aircraft_id); "
                   "CREATE INDEX aircraft_by_id ON aircraft (aircraft_id); "
                   "PRAGMA user_version = " +
                   std::to_string(kSqliteLayoutVersion) + "; COMMIT");
}

// A private file for the database that goes to a pipe or device: created new in the
// temporary directory, readable by the user alone, its name removed when done.
bool PrivateTemp(std::string* path, int* handle, std::string* error) {
  // An empty TMPDIR counts as unset. mkstemp writes the final name over the X's in place, so templ
  // holds the real path afterwards, for the message and for the caller.
  const char* dir = ::getenv("TMPDIR");
  std::string templ =
      std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/flynote-export-XXXXXX";
  *handle = ::mkstemp(templ.data());
  if (*handle < 0) {
    *error = templ + ": " + std::strerror(errno);
    return false;
  }
  *path = templ;
  return true;
}

// Hands the finished database in the file to the output, in pieces.
bool CopyInto(int handle, platform::OutputFile* out, const std::string& path, std::string* error) {
  std::vector<char> buffer(256 * 1024);
  for (std::int64_t at = 0;;) {
    std::size_t got = 0;
    // Cleared first, so that an errno left by some earlier call is not reported as the reason; if
    // it is still 0 after a failure, the text comes from the returned code.
    errno = 0;
    if (int e = platform::FileReadAt(handle, at, buffer.data(), buffer.size(), &got)) {
      *error = path + ": " + (errno != 0 ? std::strerror(errno) : platform::FileErrorText(e));
      return false;
    }
    // A read of nothing is the end of the file and the only successful way out of the loop.
    if (got == 0) return true;
    if (!platform::WriteOutput(out, std::string_view(buffer.data(), got))) {
      *error = out->error;
      return false;
    }
    at += static_cast<std::int64_t>(got);
  }
}

// Whether the open handle and the name are one file: the database is opened by its name.
bool SameFile(int handle, const std::string& path) {
  // lstat looks at the name itself, so a symbolic link there fails the regular-file test instead
  // of being followed. Device and inode together identify the file; if either call fails, the
  // answer is false.
  struct stat mine, named;
  return ::fstat(handle, &mine) == 0 && ::lstat(path.c_str(), &named) == 0 &&
         S_ISREG(named.st_mode) && mine.st_dev == named.st_dev && mine.st_ino == named.st_ino;
}

}  // namespace

bool ExportSqlite(const std::string& file, SqliteExportResult* result, std::string* error) {
  *result = SqliteExportResult();
  error->clear();
  std::vector<std::int32_t> records;
  std::vector<AircraftRecord> aircraft;
  PilotRecord pilot;
  // The tables must be open before anything is read, and the chain stops at the first failure, so
  // *error keeps that step's message.
  bool ok = OpenTablesQuietly(QuietOpen::Read, error) && FlightsInDateOrder(&records, error) &&
            ReadAircraft(&aircraft, error);
  if (ok) ReadPilot(&pilot);
  // Refused before OpenOutput, so nothing has been created or touched yet.
  if (ok && file == platform::kStandardOutputPath) {
    *error = "an SQLite database cannot go to standard output: give a file name";
    ok = false;
  }
  // The database is built in a file of its own and handed over only when complete: for a
  // file, the output's temporary file beside it, renamed over it once committed; for a pipe
  // or a device, a private temporary file copied into it.
  platform::OutputFile out;
  if (ok && !platform::OpenOutput(file, &out)) {
    *error = out.error;
    ok = false;
  }
  std::string dbPath;
  int privateHandle = -1;
  if (ok) {
    if (out.direct) {
      ok = PrivateTemp(&dbPath, &privateHandle, error);
    } else {
      dbPath = out.temp;
    }
  }
  Db d;
  bool built = false;
  if (ok) {
    // The handle made when the file was created is kept open beside SQLite's own, as the reference
    // SameFile compares the name with.
    int handle = out.direct ? privateHandle : out.handle;
    // Opened by name, never through a link, and only while the name is still the file
    // created for it.
    int rc = sqlite3_open_v2(dbPath.c_str(), &d.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW,
                             nullptr);
    if (rc != SQLITE_OK || !SameFile(handle, dbPath)) {
      // SQLite gives no connection at all when it cannot allocate one, so there is no handle to
      // ask for a message.
      d.error = rc != SQLITE_OK ? (d.db ? sqlite3_errmsg(d.db) : "out of memory")
                                : "the temporary file was replaced by another program";
    } else {
      std::string readError;
      built = WriteDatabase(&d, records, aircraft, pilot, &readError);
      // A logbook read error is reported as it is. d.error is cleared so that the block below does
      // not replace it with a "cannot build the database" message.
      if (!built && !readError.empty()) {
        *error = readError;
        d.error.clear();
      }
    }
    // Runs after a failed opening too, since SQLite may hand back a connection that still has to
    // be closed. A close error is recorded only if the build had succeeded, so it never hides the
    // earlier cause. The file must be closed before it is copied or renamed.
    if (sqlite3_close(d.db) != SQLITE_OK && built) {
      built = false;
      d.error = sqlite3_errmsg(d.db);
    }
    if (!built) {
      if (!d.error.empty()) *error = "cannot build the database: " + d.error;
      ok = false;
    }
  }
  // Not before this point: WriteDatabase reads its flight batches from the open tables. It runs
  // after failures as well.
  store::CloseDatabases();
  if (ok && out.direct) ok = CopyInto(privateHandle, &out, dbPath, error);
  // The private file is only a stage on the way to the pipe or device, so it is removed whether or
  // not the copy worked.
  if (privateHandle >= 0) {
    ::close(privateHandle);
    ::unlink(dbPath.c_str());
  }
  if (ok && !platform::CommitOutput(&out)) {
    *error = out.error;
    ok = false;
  }
  // Also reached when the output was never opened, so AbandonOutput has to accept an OutputFile in
  // its initial state.
  if (!ok) {
    platform::AbandonOutput(&out);
    return false;
  }
  // Filled in only after the output is committed; on failure the counts stay as they were reset at
  // the start.
  result->flights = static_cast<long>(records.size());
  result->aircraft = static_cast<long>(aircraft.size());
  return true;
}

}  // namespace exchange
