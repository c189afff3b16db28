// The SQLite copy of the logbook: its tables, typed columns, and the tally view.
#include "exchange/export_sqlite.h"

#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "exchange/exchange_csv.h"
#include "tests/exchange/exchange_test_support.h"

namespace {

using namespace exchangetest;

// The tests here write a small logbook through the table engine, run an exporter over it, and read
// the result back with plain SQL or a text search to compare with values worked out in the test.
// Most follow one order: PutLogbook, then SetCustomNames where the pilot's own column names
// matter, then Export, which opens the handle that Row queries. The failure tests call the
// exporters directly, with a full disk or a failing file call switched on, and look at what is
// left in the directory.
class ExportSqliteTest : public ExchangeTest {
 protected:
  // The handle is closed before the base class leaves the scratch directory, because the database
  // file lies in it. It is still null in tests that never call Export.
  void TearDown() override {
    if (db_) sqlite3_close(db_);
    ExchangeTest::TearDown();
  }

  // Call this once in a test: a second call would overwrite db_ and leave the first connection
  // open. Tables and custom names must be on file beforehand, since the copy holds only what the
  // logbook had at this moment.
  void Export() {
    exchange::SqliteExportResult r;
    std::string error;
    ASSERT_TRUE(exchange::ExportSqlite((dir_ / "log.db").string(), &r, &error)) << error;
    ASSERT_EQ(sqlite3_open((dir_ / "log.db").c_str(), &db_), SQLITE_OK);
  }

  // The first row of the query, column name to text ("NULL" for none).
  std::map<std::string, std::string> Row(const std::string& sql) {
    // Stays empty when the query gives no row. Looking up a column then yields an empty string,
    // which differs from both "0" and "NULL", so a missing row cannot pass for a zero or a null.
    std::map<std::string, std::string> row;
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db_);
    // A failed prepare is only an EXPECT, so control gets here with st still null. Finalizing a
    // null statement does nothing.
    if (st && sqlite3_step(st) == SQLITE_ROW) {
      for (int i = 0; i < sqlite3_column_count(st); ++i) {
        const unsigned char* t = sqlite3_column_text(st, i);
        // SQLite owns the text and frees it with the statement, so it is copied into the map here.
        // Integers are converted to text too, which is why callers compare with strings such as
        // "35". Two columns of one name would share one entry, hence the AS names in the queries.
        row[sqlite3_column_name(st, i)] = t ? reinterpret_cast<const char*>(t) : "NULL";
      }
    }
    sqlite3_finalize(st);
    return row;
  }

  // Must come after PutLogbook's engine session is closed and before Export, which takes the
  // column names from the pilot record. The pilot area has to be selected before Replace, as that
  // call works on the selected area.
  static void SetCustomNames(const char* first, const char* third) {
    std::string error;
    ASSERT_TRUE(exchange::OpenTablesQuietly(exchange::QuietOpen::Write, &error)) << error;
    store::Select(logbook::kPilotArea);
    logbook::Pilot.CustomName1.assign(first);
    logbook::Pilot.CustomName3.assign(third);
    logbook::Pilot.PilotName.assign("J. Doe");
    store::Replace();
    ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
    store::CloseDatabases();
  }

  sqlite3* db_ = nullptr;
};

// The two flights mostly fill different fields, so a column summed from the wrong field shows up.
// Custom 1 is split between them: 45 by day in the first and 15 by night in the second, making a
// total of 60.
std::vector<FlightRecord> TallyFlights() {
  FlightRecord a = MakeFlight(Day(2024, 1, 5), "N1", "KBOS", "KPVD", 90);
  a.PicDay = 60;
  a.PicNight = 30;
  a.PicActual = 18;
  a.PicXCountry = 24;
  a.LandingsDay = 2;
  a.LandingsNight = 1;
  a.ApproachesActual = 1;
  a.Custom1Day = 45;
  a.Custom3Simulated = 12;
  a.ScheduledTime = 95;
  // The date of -1 means none. This flight is second on file but comes first in an export, which
  // the column test relies on.
  FlightRecord b = MakeFlight(-1, "N1", "KPVD", "KBOS", 75);
  b.DualDay = 40;
  b.DualNight = 35;
  b.DualSimulated = 30;
  b.SoloActual = 5;
  b.SoloXCountry = 75;
  b.ApproachesSimulated = 4;
  b.SicNight = 7;
  b.Custom1Night = 15;
  b.Custom5Actual = 3;
  b.Remarks.assign("caf\x82");
  return {a, b};
}

// The tally sheet's accumulators, added up from the flights as the tally sheet does it.
std::map<std::string, long> TallyOf(const std::vector<FlightRecord>& flights,
                                    const std::vector<std::string>& custom) {
  // A missing key starts at zero, so the sums need no setup. The names in custom are taken by
  // position and there must be five of them. With distinct names and at least one flight the map
  // ends with 57 entries, the number of columns the view must have.
  std::map<std::string, long> t;
  t["flights"] = static_cast<long>(flights.size());
  for (const FlightRecord& f : flights) {
    t["flight_time"] += f.FlightTime;
    t["scheduled_time"] += f.ScheduledTime;
    t["landings_day"] += f.LandingsDay;
    t["landings_night"] += f.LandingsNight;
    t["approaches_actual"] += f.ApproachesActual;
    t["approaches_simulated"] += f.ApproachesSimulated;
    // The columns follow the order of parts below. The 0 in the solo row only keeps the later
    // column in line and is skipped in the loop.
    const std::int32_t rows[4][5] = {
        {f.PicDay, f.PicNight, f.PicActual, f.PicSimulated, f.PicXCountry},
        {f.SicDay, f.SicNight, f.SicActual, f.SicSimulated, f.SicXCountry},
        {f.DualDay, f.DualNight, f.DualActual, f.DualSimulated, f.DualXCountry},
        {f.SoloDay, f.SoloNight, f.SoloActual, 0, f.SoloXCountry}};
    const char* roles[4] = {"pic", "sic", "dual", "solo"};
    const char* parts[5] = {"day", "night", "actual", "simulated", "xcountry"};
    for (int r = 0; r < 4; ++r) {
      for (int p = 0; p < 5; ++p) {
        if (r == 3 && p == 3) continue;  // solo has no simulated time
        t[std::string(roles[r]) + "_" + parts[p]] += rows[r][p];
      }
    }
    const std::int32_t customs[5][4] = {
        {f.Custom1Day, f.Custom1Night, f.Custom1Actual, f.Custom1Simulated},
        {f.Custom2Day, f.Custom2Night, f.Custom2Actual, f.Custom2Simulated},
        {f.Custom3Day, f.Custom3Night, f.Custom3Actual, f.Custom3Simulated},
        {f.Custom4Day, f.Custom4Night, f.Custom4Actual, f.Custom4Simulated},
        {f.Custom5Day, f.Custom5Night, f.Custom5Actual, f.Custom5Simulated}};
    // Custom times have no cross-country column, so only the first four parts are used.
    for (int k = 0; k < 5; ++k) {
      for (int p = 0; p < 4; ++p) t[custom[k] + "_" + parts[p]] += customs[k][p];
    }
  }
  // A row's total is its day and night; the approaches' is actual and simulated.
  t["landings_total"] = t["landings_day"] + t["landings_night"];
  t["approaches_total"] = t["approaches_actual"] + t["approaches_simulated"];
  // Actual, simulated and cross-country time overlap the day and night hours and are not added
  // again: for the two sample flights pic_total is 60 + 30 = 90, not 132.
  for (const char* role : {"pic", "sic", "dual", "solo"}) {
    t[std::string(role) + "_total"] =
        t[std::string(role) + "_day"] + t[std::string(role) + "_night"];
  }
  for (const std::string& c : custom) t[c + "_total"] = t[c + "_day"] + t[c + "_night"];
  return t;
}

TEST_F(ExportSqliteTest, TallyViewHoldsTheTallySheetsTotals) {
  PutLogbook(TallyFlights(), {MakeAircraft("N1", "C152", "AIR", "SEL")});
  // A name of the pilot's own, and one that would meet the PIC columns.
  SetCustomNames("TOW", "pic");
  Export();
  // Slots whose name was not set appear as CUS# and their number. The third slot's "pic" would
  // give pic_day, which is already a column, so it is expected with its slot number as pic_3.
  const std::vector<std::string> custom = {"TOW", "CUS#2", "pic_3", "CUS#4", "CUS#5"};
  std::map<std::string, long> expected = TallyOf(TallyFlights(), custom);
  std::map<std::string, std::string> view = Row("SELECT * FROM tally_sheet");
  // The loop below visits only expected columns, so this count is what catches an extra one in the
  // view.
  ASSERT_EQ(view.size(), expected.size());
  for (const auto& [column, total] : expected) {
    EXPECT_EQ(view[column], std::to_string(total)) << column;
  }
}

TEST_F(ExportSqliteTest, AnEmptyLogbookTalliesZeros) {
  PutLogbook({}, {});
  Export();
  std::map<std::string, std::string> view = Row("SELECT * FROM tally_sheet");
  // A plain SQL SUM over no rows is null and would read "NULL" here, so the view has to turn it
  // into a zero.
  EXPECT_EQ(view["flights"], "0");
  EXPECT_EQ(view["pic_total"], "0");
  EXPECT_EQ(view["CUS#5_simulated"], "0");
}

TEST_F(ExportSqliteTest, ColumnsAreTypedAndNamedAsThePilotRecordNamesThem) {
  FlightRecord f = TallyFlights()[0];
  // Times of day are seconds after midnight: 46800 + 300 = 47100, which the export writes as
  // 13:05. The other flight keeps the -1 from MakeFlight and comes out as null.
  f.DepartureTime = 13 * 3600 + 5 * 60;
  f.Via.assign("KORH");
  PutLogbook({f, TallyFlights()[1]}, {MakeAircraft("N1", "C152", "AIR", "SEL")});
  SetCustomNames("TOW", "");
  Export();
  // Flights in date order: the one without a date first.
  std::map<std::string, std::string> first =
      Row("SELECT date, remarks, typeof(flight_time) AS t, dual_night, \"TOW_night\", "
          "departure_time FROM flights ORDER BY id LIMIT 1");
  EXPECT_EQ(first["date"], "NULL");
  // The single byte 0x82 in the stored remark must arrive as the two UTF-8 bytes of an accented e.
  EXPECT_EQ(first["remarks"], "caf\xC3\xA9");
  EXPECT_EQ(first["t"], "integer");
  EXPECT_EQ(first["dual_night"], "35");
  EXPECT_EQ(first["TOW_night"], "15");
  EXPECT_EQ(first["departure_time"], "NULL");
  std::map<std::string, std::string> second =
      Row("SELECT date, from_point, via, to_point, departure_time, aircraft_id FROM flights "
          "ORDER BY id LIMIT 1 OFFSET 1");
  EXPECT_EQ(second["date"], "2024-01-05");
  // The tables pad text with blanks to the field's capacity, so an exact match also shows that the
  // export trims them.
  EXPECT_EQ(second["from_point"], "KBOS");
  EXPECT_EQ(second["via"], "KORH");
  EXPECT_EQ(second["departure_time"], "13:05");
  EXPECT_EQ(second["aircraft_id"], "N1");
  std::map<std::string, std::string> pilot =
      Row("SELECT name, custom_name_1, custom_name_3, medical_date, landing_period FROM pilot");
  EXPECT_EQ(pilot["name"], "J. Doe");
  EXPECT_EQ(pilot["custom_name_1"], "TOW");
  EXPECT_EQ(pilot["custom_name_3"], "");
  EXPECT_EQ(pilot["medical_date"], "NULL");
  EXPECT_EQ(pilot["landing_period"], "90");
  EXPECT_EQ(Row("SELECT COUNT(*) AS n FROM certificates")["n"], "8");
  EXPECT_EQ(Row("SELECT class, type_rating FROM aircraft")["class"], "SEL");
}

TEST_F(ExportSqliteTest, TheLayoutHasItsNumberKeysAndIndexes) {
  // Two aircraft of one identification (an old table may hold that) still export.
  PutLogbook({MakeFlight(Day(2024, 1, 1), "N1", "KBOS", "KPVD", 60)},
             {MakeAircraft("N1", "C152", "AIR", "SEL"), MakeAircraft("N2", "PA28", "AIR", "SEL"),
              MakeAircraft("N2", "PA28", "AIR", "SEL")});
  Export();
  EXPECT_EQ(Row("PRAGMA user_version")["user_version"],
            std::to_string(exchange::kSqliteLayoutVersion));
  // Pins the number itself, since the check above would follow any change of the constant. A new
  // layout version has to be entered here as well.
  EXPECT_EQ(exchange::kSqliteLayoutVersion, 1);
  EXPECT_EQ(Row("SELECT name FROM pragma_table_info('aircraft') WHERE pk = 1")["name"], "id");
  // Ids run from 1 without gaps, so the last of three rows is 3 and the repeated N2 kept a row of
  // its own.
  EXPECT_EQ(Row("SELECT COUNT(*) AS n, MAX(id) AS last FROM aircraft")["last"], "3");
  struct Case {
    const char* table;
    const char* column;
  };
  const Case indexed[] = {
      {"flights", "date"}, {"flights", "aircraft_id"}, {"aircraft", "aircraft_id"}};
  for (const Case& c : indexed) {
    // Joins each index of the table to its columns. The count must be exactly 1, so a second index
    // holding the same column fails as well as a missing one.
    std::string sql = std::string("SELECT COUNT(*) AS n FROM pragma_index_list('") + c.table +
                      "') AS l, pragma_index_info(l.name) AS i WHERE i.name = '" + c.column + "'";
    EXPECT_EQ(Row(sql)["n"], "1") << c.table << "." << c.column;
  }
  // The planner takes the index for a flight's aircraft.
  std::string plan =
      Row("EXPLAIN QUERY PLAN SELECT * FROM flights WHERE aircraft_id = 'N1'")["detail"];
  EXPECT_NE(plan.find("flights_aircraft"), std::string::npos) << plan;
}

// Both exports walk the logbook in date order, flights of one date in record order and the
// erased ones left out, over many of their batches, whatever the order on file.
TEST_F(ExportSqliteTest, ExportsWalkTheFlightsInDateOrderAcrossTheirBatches) {
  constexpr int kFlights = 2600;
  std::vector<FlightRecord> flights;
  std::vector<std::pair<std::int32_t, int>> visible;  // date, place on file
  for (int i = 0; i < kFlights; ++i) {
    // Every eleventh flight has no date. The rest are scattered over 400 days: flight 1 falls 319
    // days after the start and flight 2 falls 238, so file order is not date order, and many
    // flights share a date.
    std::int32_t date = i % 11 == 0 ? -1 : Day(2020, 1, 1) + (i * 7919) % 400;
    FlightRecord f = MakeFlight(date, "N1", "KBOS", "KPVD", 60);
    f.Remarks.assign("seq" + std::to_string(i));
    // Erases 200 of the 2600 flights, leaving 2400 expected.
    f.Deleted = i % 13 == 5;
    if (!f.Deleted) visible.emplace_back(date, i);
    flights.push_back(f);
  }
  PutLogbook(flights, {MakeAircraft("N1", "C152", "AIR", "SEL")});
  // Only the date is compared, and the stable sort keeps file order within a date. The list begins
  // seq0, seq11, seq22, seq33, seq55, as flight 44 is erased.
  std::stable_sort(visible.begin(), visible.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> expected;
  for (const auto& v : visible) expected.push_back("seq" + std::to_string(v.second));

  for (exchange::CsvFormat format :
       {exchange::CsvFormat::Flynote, exchange::CsvFormat::MyFlightbook,
        exchange::CsvFormat::ForeFlight}) {
    SCOPED_TRACE(exchange::CsvFormatName(format));
    exchange::ExportResult r;
    std::string error;
    ASSERT_TRUE(exchange::ExportCsv((dir_ / "out.csv").string(), format, &r, &error)) << error;
    EXPECT_EQ(r.flights, static_cast<long>(expected.size()));
    std::string text = ReadText(dir_ / "out.csv");
    std::vector<std::string> order;
    // Each "seq" and the digits after it, in the order the file has them.
    for (std::size_t at = text.find("seq"); at != std::string::npos; at = text.find("seq", at)) {
      std::size_t end = at + 3;
      while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
      // A "seq" with no digits after it is not a remark of this test and is passed over. The
      // search goes on from end, at least three characters further, so the loop finishes.
      if (end > at + 3) order.push_back(text.substr(at, end - at));
      at = end;
    }
    // Compared as a bool so that a mismatch prints a row count and not thousands of remarks.
    EXPECT_TRUE(order == expected) << order.size() << " rows";
  }

  Export();
  std::vector<std::string> rows;
  sqlite3_stmt* st = nullptr;
  // Sorting by id alone shows that ids were given out in the order of the walk.
  ASSERT_EQ(sqlite3_prepare_v2(db_, "SELECT remarks FROM flights ORDER BY id", -1, &st, nullptr),
            SQLITE_OK);
  while (sqlite3_step(st) == SQLITE_ROW)
    rows.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
  sqlite3_finalize(st);
  EXPECT_TRUE(rows == expected) << rows.size() << " rows";
}

// A streamed CSV export that fails at any of its writes (the disk full after so many bytes)
// leaves the old file as it was and no temporary file.
TEST_F(ExportSqliteTest, ACsvExportFailingPartWayLeavesTheOldFile) {
  std::vector<FlightRecord> flights;
  for (int i = 0; i < 2600; ++i) {
    FlightRecord f = MakeFlight(Day(2020, 1, 1) + i, "N1", "KBOS", "KPVD", 60);
    f.Remarks.assign("a remark long enough to make the rows of some size " + std::to_string(i));
    flights.push_back(f);
  }
  PutLogbook(flights, {MakeAircraft("N1", "C152", "AIR", "SEL")});
  exchange::ExportResult r;
  std::string error;
  ASSERT_TRUE(
      exchange::ExportCsv((dir_ / "whole.csv").string(), exchange::CsvFormat::Flynote, &r, &error));
  // The size of a complete export sets the failure points. Each must be below it, or the export
  // would succeed; size - 1 fails on the very last byte.
  const std::uintmax_t size = fs::file_size(dir_ / "whole.csv");
  for (std::uintmax_t full : {std::uintmax_t{10}, size / 3, size / 2, size - 1}) {
    SCOPED_TRACE("disk full after " + std::to_string(full) + " of " + std::to_string(size));
    WriteText(dir_ / "out.csv", "an older copy");
    platform::SetDiskFullAfter(static_cast<std::int64_t>(full));
    bool ok =
        exchange::ExportCsv((dir_ / "out.csv").string(), exchange::CsvFormat::Flynote, &r, &error);
    // Lifted before the checks. The fixture's SetUp and TearDown do not reset this limit, so it
    // would otherwise carry over into later tests.
    platform::SetDiskFullAfter(-1);
    EXPECT_FALSE(ok);
    EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
    EXPECT_EQ(ReadText(dir_ / "out.csv"), "an older copy");
    for (const auto& e : fs::directory_iterator(dir_)) {
      EXPECT_NE(e.path().extension(), ".tmp") << e.path();
    }
  }
}

TEST_F(ExportSqliteTest, AFailedExportLeavesTheOldCopy) {
  PutLogbook(TallyFlights(), {});
  exchange::SqliteExportResult r;
  std::string error;
  // The database cannot be written where there is no directory.
  EXPECT_FALSE(exchange::ExportSqlite((dir_ / "nowhere" / "log.db").string(), &r, &error));
  EXPECT_NE(error, "");
  int failures = 0;
  // Fails the first file call, then the second, and so on. If an export makes 12 calls, rounds 1
  // to 12 meet the fault and round 13 runs through, which ends the loop.
  for (long n = 1;; ++n) {
    SCOPED_TRACE("file call " + std::to_string(n));
    WriteText(dir_ / "log.db", "an older copy");
    platform::FailFileCallAt(n);
    bool ok = exchange::ExportSqlite((dir_ / "log.db").string(), &r, &error);
    // Has to be read before the next line disarms the fault. A fault still pending means the
    // export made fewer than n calls.
    bool fired = !platform::FileFaultPending();
    platform::FailFileCallAt(0);
    // A fault that fired need not make the export fail, so only real failures are counted and held
    // to leaving the old copy alone.
    if (!ok) {
      ++failures;
      EXPECT_TRUE(ReadText(dir_ / "log.db") == "an older copy");
      EXPECT_NE(error, "");
    }
    for (const auto& e : fs::directory_iterator(dir_)) {
      EXPECT_NE(e.path().extension(), ".tmp") << e.path();  // no temporary file left
    }
    if (!fired) {
      EXPECT_TRUE(ok);
      break;
    }
  }
  // Without this the test would pass even if no injected fault ever reached the exporter, because
  // the first round would then end the loop.
  EXPECT_GT(failures, 0);
}

}  // namespace
