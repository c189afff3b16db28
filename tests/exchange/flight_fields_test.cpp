// Every consumer of the table of flight fields covers every field, each in its own place: a
// flight with a value of its own in each of the 58 fields goes through the CSV export of
// FLYNOTE's layout (each value under its field's column), the import of that file (each
// value back in its field), the SQLite copy (each value in its field's column) and the tally
// sheet (each time and count in its cell). A consumer that skips a field or swaps two fails
// here by the field's name.
#include "logbook/flight_fields.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "exchange/csv.h"
#include "exchange/exchange_csv.h"
#include "exchange/exchange_store.h"
#include "exchange/export_sqlite.h"
#include "logbook/catalogue.h"
#include "logbook/opening.h"
#include "logbook/tables.h"
#include "platform/text.h"
#include "reports/tally.h"
#include "store/table.h"
#include "tests/exchange/exchange_test_support.h"
#include "ui/dates.h"

namespace {

using exchangetest::Day;
using exchangetest::ExchangeTest;
using exchangetest::FlightRecord;
using logbook::FieldCondition;
using logbook::FieldKind;
using logbook::FieldRole;
using logbook::FlightFieldDef;
using logbook::kFlightFields;

// The value of its own that each field gets: numbers from the field's number, texts from its
// stored name (the aircraft's codes excepted: they must name a category and a class).
std::int32_t NumberOf(const FlightFieldDef& f) {
  switch (f.kind) {
    case FieldKind::Date:
      return Day(2020, 1, 1) + f.number;
    case FieldKind::Clock:
      return (6 * 60 + f.number) * 60;
    case FieldKind::Duration:
      return 60 + f.number;
    default:
      return f.number;
  }
}

std::string TextOf(const FlightFieldDef& f) {
  if (f.number == logbook::kFieldCategory) return "AIR";
  if (f.number == logbook::kFieldClass) return "SEL";
  std::string text = std::string(f.stored).substr(0, 3) + std::to_string(f.number);
  return text.substr(0, static_cast<std::size_t>(f.capacity));
}

// The field's value as the CSV and SQL texts spell it.
std::string Spelled(const FlightFieldDef& f) {
  switch (f.kind) {
    case FieldKind::Text:
      return TextOf(f);
    case FieldKind::Date:
      return ui::IsoDate(NumberOf(f));
    case FieldKind::Clock:
      return exchange::FormatClock(NumberOf(f));
    case FieldKind::Duration:
      return exchange::FormatHoursMinutes(NumberOf(f));
    case FieldKind::Count:
      return std::to_string(NumberOf(f));
  }
  return "";
}

FlightRecord EveryFieldFlight() {
  FlightRecord r;
  std::memset(&r, 0, sizeof r);
  for (const FlightFieldDef& f : kFlightFields) {
    if (f.kind == FieldKind::Text) {
      std::string text = TextOf(f);
      unsigned char* p = reinterpret_cast<unsigned char*>(&r) + f.offset;
      p[0] = static_cast<unsigned char>(text.size());
      std::memcpy(p + 1, text.data(), text.size());
    } else {
      logbook::SetFieldValue(&r, f, NumberOf(f));
    }
  }
  return r;
}

std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> cells;
  std::stringstream in(line);
  std::string cell;
  while (std::getline(in, cell, ',')) cells.push_back(cell);
  if (!line.empty() && line.back() == ',') cells.push_back("");
  return cells;
}

// The cell of the tally's totals a field adds to, as tally.h lays them out: each row's
// columns in the order day, night, actual, simulated, cross-country as far as the row has
// them, then its total; -1 for the fields the sheet does not add.
int TallyCellOf(const FlightFieldDef& f) {
  if (f.number == logbook::kFieldFlightTime) return reports::kTallyFlightTime;
  if (f.number == logbook::kFieldScheduledTime) return reports::kTallyScheduled;
  auto indexIn = [&f](std::initializer_list<FieldCondition> columns) {
    int i = 0;
    for (FieldCondition c : columns) {
      if (c == f.condition) return i;
      ++i;
    }
    return -100;
  };
  const auto kAll = {FieldCondition::Day, FieldCondition::Night, FieldCondition::Actual,
                     FieldCondition::Simulated, FieldCondition::XCountry};
  const auto kNoXc = {FieldCondition::Day, FieldCondition::Night, FieldCondition::Actual,
                      FieldCondition::Simulated};
  switch (f.role) {
    case FieldRole::Landings:
      return reports::kTallyLandingsDay + indexIn({FieldCondition::Day, FieldCondition::Night});
    case FieldRole::Approaches:
      return reports::kTallyApproachesActual +
             indexIn({FieldCondition::Actual, FieldCondition::Simulated});
    case FieldRole::Pic:
      return reports::kTallyPic + indexIn(kAll);
    case FieldRole::Sic:
      return reports::kTallySic + indexIn(kAll);
    case FieldRole::Dual:
      return reports::kTallyDual + indexIn(kAll);
    case FieldRole::Solo:
      return reports::kTallySolo + indexIn({FieldCondition::Day, FieldCondition::Night,
                                            FieldCondition::Actual, FieldCondition::XCountry});
    case FieldRole::None:
      return -1;
    default:
      return reports::kTallyCustom1 + 5 * (logbook::CustomColumnOf(f.role) - 1) + indexIn(kNoXc);
  }
}

class FlightFieldsTest : public ExchangeTest {
 protected:
  void SetUp() override {
    ExchangeTest::SetUp();
    PutLogbook({EveryFieldFlight()}, {exchangetest::MakeAircraft("AIR10", "MAK11", "AIR", "SEL")});
  }
};

TEST_F(FlightFieldsTest, TheTableHasEveryFieldOnceInEveryOrder) {
  ASSERT_EQ(logbook::kFlightFieldRows, logbook::kFlightFieldCount);
  std::vector<int> numbers(logbook::kFlightFieldCount + 1), sql(logbook::kFlightFieldCount + 1);
  std::map<std::pair<FieldRole, FieldCondition>, int> cells;
  std::size_t offset = 1;  // after the deletion mark
  for (const FlightFieldDef& f : kFlightFields) {
    SCOPED_TRACE(f.member);
    ASSERT_GE(f.number, 1);
    ASSERT_LE(f.number, logbook::kFlightFieldCount);
    ++numbers[f.number];
    ASSERT_GE(f.sqlOrder, 1);
    ASSERT_LE(f.sqlOrder, logbook::kFlightFieldCount);
    ++sql[f.sqlOrder];
    // The record holds the fields one after the other, in the table's order.
    EXPECT_EQ(f.offset, offset);
    offset += f.type == 'C' ? 1u + f.width : sizeof(std::int32_t);
    // The grid's cells are the fields 16 to 58, one a cell.
    const bool inGrid = f.role != FieldRole::None;
    EXPECT_EQ(inGrid, f.condition != FieldCondition::None);
    EXPECT_EQ(inGrid, f.number >= logbook::kFieldLandingsDay);
    if (inGrid) ++cells[{f.role, f.condition}];
  }
  EXPECT_EQ(offset, sizeof(FlightRecord));
  for (int n = 1; n <= logbook::kFlightFieldCount; ++n) {
    EXPECT_EQ(numbers[n], 1) << "field number " << n;
    EXPECT_EQ(sql[n], 1) << "SQL column " << n;
  }
  for (const auto& [cell, count] : cells) EXPECT_EQ(count, 1);
}

TEST_F(FlightFieldsTest, CsvExportAndImportCarryEveryFieldInItsColumn) {
  exchange::ExportResult out;
  std::string error;
  ASSERT_TRUE(
      exchange::ExportCsv((dir_ / "out.csv").string(), exchange::CsvFormat::Flynote, &out, &error))
      << error;
  std::vector<std::string> lines;
  {
    std::stringstream in(exchangetest::ReadText(dir_ / "out.csv"));
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
    }
  }
  std::size_t at = 0;
  while (at < lines.size() && lines[at] != "Flights Table") ++at;
  ASSERT_LT(at + 2, lines.size());
  const std::vector<std::string> header = Split(lines[at + 1]);
  const std::vector<std::string> row = Split(lines[at + 2]);
  ASSERT_EQ(header.size(), std::size(kFlightFields));
  ASSERT_EQ(row.size(), header.size());
  for (const FlightFieldDef& f : kFlightFields) {
    SCOPED_TRACE(f.member);
    std::size_t column = 0;
    while (column < header.size() && header[column] != f.member) ++column;
    ASSERT_LT(column, header.size()) << "no column";
    EXPECT_EQ(row[column], Spelled(f));
  }

  EraseLogbook();
  exchange::ImportResult r;
  ASSERT_EQ(exchange::ImportCsv((dir_ / "out.csv").string(), false, &r, &error),
            exchange::kImportDone)
      << error;
  const std::vector<FlightRecord> back = FlightsOnFile();
  ASSERT_EQ(back.size(), 1u);
  for (const FlightFieldDef& f : kFlightFields) {
    SCOPED_TRACE(f.member);
    if (f.kind == FieldKind::Text) {
      EXPECT_EQ(platform::TrimBlanksRight(logbook::FieldText(back[0], f)), TextOf(f));
    } else {
      EXPECT_EQ(logbook::FieldValue(back[0], f), NumberOf(f));
    }
  }
}

TEST_F(FlightFieldsTest, TheSqliteCopyHasEveryFieldInItsColumn) {
  exchange::SqliteExportResult result;
  std::string error;
  ASSERT_TRUE(exchange::ExportSqlite((dir_ / "log.db").string(), &result, &error)) << error;
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir_ / "log.db").c_str(), &db), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT * FROM flights", -1, &st, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  std::map<std::string, std::string> row;
  for (int i = 0; i < sqlite3_column_count(st); ++i) {
    const unsigned char* t = sqlite3_column_text(st, i);
    row[sqlite3_column_name(st, i)] = t ? reinterpret_cast<const char*>(t) : "NULL";
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  EXPECT_EQ(row.size(), std::size(kFlightFields) + 1);  // and the row's id
  for (const FlightFieldDef& f : kFlightFields) {
    SCOPED_TRACE(f.member);
    const int k = logbook::CustomColumnOf(f.role);
    // Blank custom names: the columns are named "CUS#k".
    const std::string name = k == 0 ? f.sqlName : "CUS#" + std::to_string(k) + "_" + f.sqlName;
    ASSERT_EQ(row.count(name), 1u) << name;
    const bool asText =
        f.kind == FieldKind::Text || f.kind == FieldKind::Date || f.kind == FieldKind::Clock;
    EXPECT_EQ(row[name], asText ? Spelled(f) : std::to_string(NumberOf(f))) << name;
  }
}

TEST_F(FlightFieldsTest, TheTallyAddsEveryTimeAndCountInItsCell) {
  std::string error;
  ASSERT_TRUE(exchange::OpenTablesQuietly(exchange::QuietOpen::Read, &error)) << error;
  store::Select(logbook::kFlightArea);
  reports::TallyTotals t;
  ASSERT_TRUE(reports::AddUpFlights(&t));
  logbook::CloseLogbook();
  EXPECT_EQ(t.flights, 1);

  std::int64_t expected[reports::kTallyCells] = {};
  std::vector<int> hits(reports::kTallyCells);
  for (const FlightFieldDef& f : kFlightFields) {
    const int cell = TallyCellOf(f);
    if (cell < 0) continue;
    ASSERT_LT(cell, reports::kTallyCells) << f.member;
    ASSERT_GE(cell, 0) << f.member;
    expected[cell] = NumberOf(f);
    ++hits[cell];
  }
  // The totals: day and night of the time rows, both columns of landings and approaches.
  const std::pair<int, int> totals[] = {
      {reports::kTallyLandingsDay + 2, reports::kTallyLandingsDay},
      {reports::kTallyApproachesActual + 2, reports::kTallyApproachesActual},
      {reports::kTallyPic + 5, reports::kTallyPic},
      {reports::kTallySic + 5, reports::kTallySic},
      {reports::kTallyDual + 5, reports::kTallyDual},
      {reports::kTallySolo + 4, reports::kTallySolo},
      {reports::kTallyCustom1 + 4, reports::kTallyCustom1},
      {reports::kTallyCustom1 + 9, reports::kTallyCustom1 + 5},
      {reports::kTallyCustom1 + 14, reports::kTallyCustom1 + 10},
      {reports::kTallyCustom1 + 19, reports::kTallyCustom1 + 15},
      {reports::kTallyCustom1 + 24, reports::kTallyCustom1 + 20},
  };
  for (auto [total, first] : totals) {
    expected[total] = expected[first] + expected[first + 1];
    ++hits[total];
  }
  for (int i = 0; i < reports::kTallyCells; ++i) {
    EXPECT_EQ(hits[i], 1) << "cell " << i << " is given by " << hits[i] << " fields";
    EXPECT_EQ(t.cell[i], expected[i]) << "cell " << i;
  }
}

}  // namespace
