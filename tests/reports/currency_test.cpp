// Currency summary: AddPeriod and the period texts as case tables, the scan over small
// logbooks built in each test, the pilot record's damaged settings, and the form as the
// pilot works it through the memory console.
#include "reports/currency.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "logbook/flight_fields.h"
#include "logbook/tables.h"
#include "platform/files.h"
#include "platform/memconsole.h"
#include "services/config.h"
#include "store/core.h"
#include "store/table.h"
#include "tests/logbook/logbook_test_support.h"
#include "ui/dates.h"
#include "ui/screenlib.h"
#include "ui/windows.h"
#include "ui/windows_internal.h"

namespace {

using logbook::Flight;
using logbook::Pilot;
using logbooktest::Int;
using logbooktest::Queue;

// The fixture's today is 03/14/2026.
std::int32_t Today() { return ui::DateToDays(3, 14, 2026); }
std::int32_t DaysAgo(int n) { return Today() - n; }
std::int32_t Date(int month, int day, int year) { return ui::DateToDays(month, day, year); }

// Whether a day number is none (-1) or a date of years 1..9999 that the date routines turn
// back into the same number.
bool InCalendar(std::int32_t days) {
  if (days == -1) return true;
  int m = 0, d = 0, y = 0;
  ui::DaysToDate(days, &m, &d, &y);
  return y >= 1 && y <= 9999 && ui::DateToDays(m, d, y) == days;
}

// A day number as the calendar date it names, "-" for none; fails a test on day numbers
// outside the calendar.
std::string Ymd(std::int32_t days) {
  if (days == -1) return "-";
  EXPECT_TRUE(InCalendar(days)) << days;
  int m = 0, d = 0, y = 0;
  ui::DaysToDate(days, &m, &d, &y);
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", y, m, d);
  return text;
}

std::string RowText(const reports::LandingRow& r) {
  return r.Category.str() + "|" + r.Class.str() + "|" + r.Type.str() + "|" +
         std::to_string(r.DayLandings) + "|" + Ymd(r.DayDate) + "|" +
         std::to_string(r.NightLandings) + "|" + Ymd(r.NightDate);
}

std::string ColumnText(const reports::InstrumentColumn& c) {
  return c.Label.str() + "|" + std::to_string(c.Actual) + "|" + std::to_string(c.Simulated) + "|" +
         std::to_string(c.Approaches) + "|" + Ymd(c.Date);
}

constexpr const char* kFreeRow = "    |    |            |0|-|0|-";

TEST(AddPeriod, DaysAndMonthsBothWays) {
  struct Case {
    std::int32_t date;
    const char* unit;
    std::int32_t count;
    int direction, day;
    const char* expected;
  };
  const Case cases[] = {
      {Date(3, 14, 2026), "D", 90, +1, 31, "2026-06-12"},
      {Date(3, 14, 2026), "D", 90, -1, 1, "2025-12-14"},
      // The defaults: the instrument window opens on the first day of the sixth month back,
      // an expiry is the last day of the sixth month on.
      {Date(3, 14, 2026), "M", 6, -1, 1, "2025-09-01"},
      {Date(3, 14, 2026), "M", 6, +1, 31, "2026-09-30"},
      {Date(3, 15, 2026), "M", 24, +1, 31, "2028-03-31"},
      {Date(1, 31, 2026), "M", 1, +1, 31, "2026-02-28"},
      {Date(1, 15, 2028), "M", 1, +1, 31, "2028-02-29"},
      {Date(1, 10, 2100), "M", 1, +1, 31, "2100-02-28"},  // not a leap year
      {Date(1, 10, 2000), "M", 1, +1, 31, "2000-02-29"},  // a leap year
      {Date(8, 31, 2026), "M", 6, +1, 31, "2027-02-28"},
      {Date(1, 5, 2026), "M", 12, -1, 1, "2025-01-01"},
      {Date(1, 5, 2026), "M", 13, -1, 1, "2024-12-01"},
      {Date(12, 5, 2026), "M", 1, +1, 31, "2027-01-31"},
      {Date(12, 5, 2026), "M", 13, +1, 31, "2028-01-31"},
      {Date(3, 14, 2026), "M", 0, +1, 31, "2026-03-31"},
      {Date(3, 14, 2026), "M", 0, -1, 1, "2026-03-01"},
      // Any unit but D counts months.
      {Date(3, 14, 2026), "X", 1, +1, 31, "2026-04-30"},
      {Date(3, 14, 2026), "", 1, +1, 31, "2026-04-30"},
      {Date(3, 14, 2026), "d", 1, +1, 31, "2026-04-30"},
      // Out-of-range periods: a negative one counts as none, a huge one stops at the
      // calendar's end.
      {Date(3, 14, 2026), "D", -5, +1, 31, "2026-03-14"},
      {Date(3, 14, 2026), "M", -3, +1, 31, "2026-03-31"},
      {Date(3, 14, 2026), "M", 999, +1, 31, "2109-06-30"},
      {Date(3, 14, 2026), "M", 99999, +1, 31, "9999-12-31"},
      {Date(3, 14, 2026), "M", INT32_MAX, +1, 31, "9999-12-31"},
      {Date(3, 14, 2026), "M", INT32_MAX, -1, 1, "0001-01-01"},
      {Date(3, 14, 2026), "D", INT32_MAX, +1, 31, "9999-12-31"},
      {Date(3, 14, 2026), "D", INT32_MAX, -1, 1, "0001-01-01"},
      {INT32_MAX, "D", 90, +1, 31, "9999-12-31"},
      {INT32_MAX, "M", 6, +1, 31, "9999-12-31"},
      // No date stays no date.
      {-1, "D", 90, +1, 31, "-"},
      {-1, "M", 6, -1, 1, "-"},
      {-7, "M", 6, +1, 31, "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Ymd(c.date == INT32_MAX || c.date < 0 ? -1 : c.date) + " " + c.unit + " " +
                 std::to_string(c.count) + " x " + std::to_string(c.direction) + " day " +
                 std::to_string(c.day));
    EXPECT_EQ(Ymd(reports::AddPeriod(c.date, c.unit, c.count, c.direction, c.day)), c.expected);
  }
}

TEST(PeriodText, NumberAndUnitInTenColumns) {
  struct Case {
    std::int32_t count;
    const char* unit;
    const char* expected;
  };
  const Case cases[] = {
      {90, "D", "90 Days   "}, {6, "M", "6 Months  "},  {999, "M", "999 Months"},
      {24, "X", "24 Months "}, {-5, "D", "-5 Days   "}, {12345, "M", "12345 Mont"},
      {0, "", "0 Months  "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.count) + c.unit);
    EXPECT_EQ(reports::PeriodText(c.count, c.unit), c.expected);
  }
}

// A flight of a small logbook: the fields the scan reads.
struct F {
  int daysAgo;
  const char* id = "N1";
  const char* category = "AIR ";
  const char* cls = "SEL ";
  int day = 0, night = 0;
  const char* tags = "";
  const char* makeModel = "C-172";
  void (*more)() = nullptr;  // sets further fields of logbook::Flight
};

struct Aircraft {
  const char* id;
  const char* makeModel;
  bool typeRated;
};

class CurrencyTest : public logbooktest::LogbookTest {
 protected:
  void SetUp() override {
    LogbookTest::SetUp();
    ui::OpenScreenLibrary(1, "FNSCRN.COL", true);
  }

  // A fresh logbook holding the aircraft and flights, with the pilot record's settings
  // changed by `settings`; the tables stay open as the summary opens them.
  void Build(const std::vector<Aircraft>& aircraft, const std::vector<F>& flights,
             void (*settings)() = nullptr) {
    store::CloseDatabases();
    for (const char* name :
         {"PILOT.TBL", "AIRCRAFT.TBL", "AIRCRAFT.IND", "FLIGHT.TBL", "FLIGHT.IND"}) {
      std::remove(name);
    }
    ASSERT_FALSE(logbook::OpenLogbookTables()) << console_.Last();
    store::Select(logbook::kAircraftArea);
    for (const Aircraft& a : aircraft) {
      store::ClearRecord();
      logbook::Aircraft.AircraftId = a.id;
      logbook::Aircraft.MakeModel = a.makeModel;
      logbook::Aircraft.Category = "AIR ";
      logbook::Aircraft.Class = "MEL ";
      logbook::Aircraft.TypeRating = a.typeRated;
      store::Append();
      ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
    }
    store::Select(logbook::kFlightArea);
    for (const F& f : flights) {
      store::ClearRecord();
      Flight.Date = DaysAgo(f.daysAgo);
      Flight.DepartureTime = Flight.ArrivalTime = -1;
      Flight.AircraftId = f.id;
      Flight.MakeModel = f.makeModel;
      Flight.Category = f.category;
      Flight.Class = f.cls;
      Flight.LandingsDay = f.day;
      Flight.LandingsNight = f.night;
      Flight.Tags = f.tags;
      if (f.more != nullptr) f.more();
      store::Append();
      ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
    }
    store::Select(logbook::kPilotArea);
    if (settings != nullptr) {
      settings();
      store::Replace();
      ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
    }
  }

  reports::CurrencyTables Scan() {
    reports::CurrencyTables t;
    EXPECT_TRUE(reports::ScanFlightLog(&t)) << console_.Last();
    EXPECT_EQ(store::CurrentArea, logbook::kPilotArea);
    EXPECT_EQ(ui::WindowStackDepth(), 0);
    return t;
  }

  std::vector<std::string> Rows(const reports::CurrencyTables& t) {
    std::vector<std::string> rows;
    for (const reports::LandingRow& r : t.landings) rows.push_back(RowText(r));
    return rows;
  }
};

// Rows 1 to 10 as expected, the rest free, and the tailwheel row.
std::vector<std::string> Expect(std::vector<std::string> rows, std::string tailwheel = "") {
  rows.resize(reports::kLandingRows - 1, kFreeRow);
  rows.push_back(tailwheel.empty() ? kFreeRow : tailwheel);
  return rows;
}

TEST_F(CurrencyTest, LandingTableOfSmallLogbooks) {
  struct Case {
    const char* name;
    std::vector<Aircraft> aircraft;
    std::vector<F> flights;
    void (*settings)();
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"three day landings today",
       {},
       {{.daysAgo = 0, .day = 3}},
       nullptr,
       Expect({"AIR |SEL |NON-SPECIFIC|3|2026-06-12|0|-"})},
      {"the third landing 100 days ago is outside the window",
       {},
       {{.daysAgo = 100, .day = 1}, {.daysAgo = 0, .day = 2}},
       nullptr,
       Expect({"AIR |SEL |NON-SPECIFIC|2|-|0|-"})},
      {"the window's first day still counts",
       {},
       {{.daysAgo = 90, .day = 1}, {.daysAgo = 0, .day = 2}},
       nullptr,
       Expect({"AIR |SEL |NON-SPECIFIC|3|2026-03-14|0|-"})},
      // Counting back from the newest landing, the flight that brings the count to three
      // dates the currency.
      {"the flight that reaches the count dates it",
       {},
       {{.daysAgo = 30, .day = 1},
        {.daysAgo = 20, .day = 1},
        {.daysAgo = 10, .day = 1},
        {.daysAgo = 0, .day = 1}},
       nullptr,
       Expect({"AIR |SEL |NON-SPECIFIC|4|2026-05-23|0|-"})},
      {"night landings are counted apart from day landings",
       {},
       {{.daysAgo = 5, .day = 2, .night = 3}, {.daysAgo = 1, .day = 0, .night = 1}},
       nullptr,
       Expect({"AIR |SEL |NON-SPECIFIC|2|-|4|2026-06-07"})},
      {"an aircraft not on file is non-specific",
       {{"N737", "B-737", true}},
       {{.daysAgo = 0, .id = "N999", .day = 3, .makeModel = "B-737"}},
       nullptr,
       Expect({"AIR |SEL |NON-SPECIFIC|3|2026-06-12|0|-"})},
      // Newest first: the Cessna opens row 1, the type-rated jet row 2 under its make and
      // model (looked up whatever the case of the identification), the older Cessna flight
      // adds to row 1.
      {"type-rated and non-type-rated aircraft in one window",
       {{"N737", "B-737", true}, {"N1", "C-172", false}},
       {{.daysAgo = 9, .day = 1},
        {.daysAgo = 8,
         .id = "n737",
         .category = "AIR ",
         .cls = "MEL ",
         .day = 3,
         .makeModel = "B-737"},
        {.daysAgo = 7, .day = 2}},
       nullptr,
       Expect(
           {"AIR |SEL |NON-SPECIFIC|3|2026-06-03|0|-", "AIR |MEL |B-737       |3|2026-06-04|0|-"})},
      {"the same category and class in another type is another row",
       {{"N737", "B-737", true}, {"N320", "A-320", true}},
       {{.daysAgo = 2, .id = "N737", .cls = "MEL ", .day = 3, .makeModel = "B-737"},
        {.daysAgo = 1, .id = "N320", .cls = "MEL ", .day = 3, .makeModel = "A-320"}},
       nullptr,
       Expect(
           {"AIR |MEL |A-320       |3|2026-06-11|0|-", "AIR |MEL |B-737       |3|2026-06-10|0|-"})},
      {"flights with the tailwheel tag fill the tailwheel row too",
       {{"N3", "J-3 CUB", true}},
       {{.daysAgo = 3, .day = 2, .tags = "TW AERO"},
        {.daysAgo = 2, .day = 1, .night = 3, .tags = "XTWX"},
        {.daysAgo = 1, .day = 5, .tags = "AERO"},
        // Type-rated aircraft count under their type only.
        {.daysAgo = 0, .id = "N3", .day = 4, .tags = "TW", .makeModel = "J-3 CUB"}},
       [] { Pilot.TailwheelTag = "TW    "; },
       Expect({"AIR |SEL |J-3 CUB     |4|2026-06-12|0|-",
               "AIR |SEL |NON-SPECIFIC|8|2026-06-11|3|2026-06-10"},
              "    |    |            |3|2026-06-09|3|2026-06-10")},
      {"no tailwheel tag, no tailwheel row",
       {},
       {{.daysAgo = 0, .day = 3, .tags = "TW"}},
       nullptr,
       Expect({"AIR |SEL |NON-SPECIFIC|3|2026-06-12|0|-"})},
      {"landings required 0: rows without landings take no date",
       {},
       {{.daysAgo = 0, .day = 1}},
       [] { Pilot.LandingsRequired = 0; },
       Expect({"AIR |SEL |NON-SPECIFIC|1|2026-06-12|0|-"})},
      {"a landing period in months",
       {},
       {{.daysAgo = 0, .day = 3}},
       [] {
         Pilot.LandingPeriod = 3;
         Pilot.LandingPeriodUnit = "M";
       },
       Expect({"AIR |SEL |NON-SPECIFIC|3|2026-06-30|0|-"})},
      {"flights after today count",
       {},
       {{.daysAgo = -10, .day = 3}},
       nullptr,
       Expect({"AIR |SEL |NON-SPECIFIC|3|2026-06-22|0|-"})},
      // Without its own row, the flight without a category would leave its date to the
      // row the next flight takes.
      {"a flight without a category keeps its row",
       {},
       {{.daysAgo = 2, .day = 1}, {.daysAgo = 1, .category = "", .cls = "", .day = 3}},
       nullptr,
       Expect({"    |    |NON-SPECIFIC|3|2026-06-11|0|-", "AIR |SEL |NON-SPECIFIC|1|-|0|-"})},
      {"damaged negative landings add nothing",
       {},
       {{.daysAgo = 1, .day = 3}, {.daysAgo = 0, .day = -5, .night = 6}},
       nullptr,
       Expect({"AIR |SEL |NON-SPECIFIC|3|2026-06-11|6|2026-06-12"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Build(c.aircraft, c.flights, c.settings);
    EXPECT_EQ(Rows(Scan()), c.expected);
  }
}

// Twelve combinations of category and class newest first: the ten newest fill the rows,
// the eleventh and twelfth are not counted anywhere.
TEST_F(CurrencyTest, ATwelfthCombinationIsNotShown) {
  const char* classes[] = {"SEL ", "MEL ", "SES ", "MES ", "GLI ", "HEL ",
                           "GYR ", "BAL ", "AIR ", "LTA ", "XX1 ", "XX2 "};
  std::vector<F> flights;
  for (int i = 11; i >= 0; --i) flights.push_back({.daysAgo = i, .cls = classes[i], .day = 3});
  Build({}, flights);
  reports::CurrencyTables t = Scan();
  for (int r = 0; r < 10; ++r) {
    SCOPED_TRACE(r);
    EXPECT_EQ(t.landings[r].Class.str(), classes[r]);
    EXPECT_EQ(Int(t.landings[r].DayLandings), 3);
  }
  EXPECT_EQ(RowText(t.landings[reports::kTailwheelRow - 1]), kFreeRow);
}

TEST_F(CurrencyTest, InstrumentColumnsOfSmallLogbooks) {
  struct Case {
    const char* name;
    std::vector<F> flights;
    void (*settings)();
    const char* air;
    const char* rot;
    const char* gnd;
  };
  const Case cases[] = {
      // 4.0 simulated hours and 6 approaches, then 2.5 hours in a ground trainer further
      // back: met at the trainer flight, valid to the end of the sixth month after it.
      {"ground trainer time completes the hours",
       {{.daysAgo = 40, .category = "GND ", .more = [] { Flight.PicSimulated = 150; }},
        {.daysAgo = 10,
         .more =
             [] {
               Flight.PicSimulated = 240;
               Flight.ApproachesSimulated = 6;
             }}},
       nullptr,
       "AIR |0|240|6|2026-08-31",
       "ROT |0|0|0|-",
       "GND |0|150|0|-"},
      // Five trainer hours give three to each of AIR and ROT: 3 + 3 meets six hours, 2 + 3
      // does not.
      {"ground trainer credit is capped",
       {{.daysAgo = 7,
         .category = "GND ",
         .more =
             [] {
               Flight.PicActual = 120;
               Flight.SicSimulated = 180;
             }},
        {.daysAgo = 6,
         .category = "ROT ",
         .more =
             [] {
               Flight.PicActual = 120;
               Flight.ApproachesActual = 6;
             }},
        {.daysAgo = 5,
         .more =
             [] {
               Flight.SicActual = 180;
               Flight.ApproachesActual = 6;
             }}},
       nullptr,
       "AIR |180|0|6|2026-09-30",
       "ROT |120|0|6|-",
       "GND |120|180|0|-"},
      {"approaches in the trainer count for both",
       {{.daysAgo = 3, .category = "GND ", .more = [] { Flight.ApproachesSimulated = 4; }},
        {.daysAgo = 2,
         .more =
             [] {
               Flight.PicActual = 360;
               Flight.ApproachesActual = 2;
             }},
        {.daysAgo = 1,
         .category = "ROT ",
         .more =
             [] {
               Flight.PicSimulated = 360;
               Flight.ApproachesActual = 1;
             }}},
       nullptr,
       "AIR |360|0|2|2026-09-30",
       "ROT |0|360|1|-",
       "GND |0|0|4|-"},
      {"dual and solo time and unflagged custom columns do not count",
       {{.daysAgo = 1,
         .more =
             [] {
               Flight.DualActual = 600;
               Flight.DualSimulated = 600;
               Flight.SoloActual = 600;
               Flight.Custom1Actual = 600;
               Flight.Custom2Simulated = 600;
               Flight.ApproachesActual = 6;
             }}},
       nullptr,
       "AIR |0|0|6|-",
       "ROT |0|0|0|-",
       "GND |0|0|0|-"},
      {"flagged custom columns count",
       {{.daysAgo = 1,
         .more =
             [] {
               Flight.Custom1Actual = 60;
               Flight.Custom2Simulated = 353;
               Flight.Custom5Actual = 7;
               Flight.ApproachesActual = 6;
             }}},
       [] {
         Pilot.CustomInCurrency2 = true;
         Pilot.CustomInCurrency5 = true;
       },
       "AIR |7|353|6|2026-09-30",
       "ROT |0|0|0|-",
       "GND |0|0|0|-"},
      // Each time and count of the grid holds its own field number: the sums show which
      // fields were added (41 + 42 + 47 actual, 51 + 52 + 56 simulated, 40 + 50
      // approaches).
      {"of every grid field only PIC, SIC and flagged custom times and the approaches count",
       {{.daysAgo = 1,
         .more =
             [] {
               for (const logbook::FlightFieldDef& f : logbook::kFlightFields) {
                 if (f.role != logbook::FieldRole::None) {
                   logbook::SetFieldValue(&Flight, f, f.number);
                 }
               }
             }}},
       [] { Pilot.CustomInCurrency3 = true; },
       "AIR |130|159|90|-",
       "ROT |0|0|0|-",
       "GND |0|0|0|-"},
      // The window opens on 09/01/2025 with the defaults.
      {"the window's first day counts, the day before does not",
       {{.daysAgo = Today() - Date(8, 31, 2025), .more = [] { Flight.ApproachesActual = 6; }},
        {.daysAgo = Today() - Date(9, 1, 2025), .more = [] { Flight.PicActual = 360; }}},
       nullptr,
       "AIR |360|0|0|-",
       "ROT |0|0|0|-",
       "GND |0|0|0|-"},
      // Today's rules in the United States: no hours, six approaches in six months.
      {"no hours required",
       {{.daysAgo = 20, .more = [] { Flight.ApproachesSimulated = 6; }}},
       [] { Pilot.InstrumentHoursRequired = 0; },
       "AIR |0|0|6|2026-08-31",
       "ROT |0|0|0|-",
       "GND |0|0|0|-"},
      {"nothing required and nothing flown gives no date",
       {{.daysAgo = 1, .more = [] { Flight.PicActual = 60; }}},
       [] {
         Pilot.InstrumentHoursRequired = 0;
         Pilot.ApproachesRequired = 0;
       },
       "AIR |60|0|0|2026-09-30",
       "ROT |0|0|0|-",
       "GND |0|0|0|-"},
      {"a negative trainer maximum credits nothing",
       {{.daysAgo = 2, .category = "GND ", .more = [] { Flight.PicSimulated = 600; }},
        {.daysAgo = 1,
         .more =
             [] {
               Flight.PicActual = 360;
               Flight.ApproachesActual = 6;
             }}},
       [] { Pilot.GroundTrainerHoursMax = -4; },
       "AIR |360|0|6|2026-09-30",
       "ROT |0|0|0|-",
       "GND |0|600|0|-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Build({}, c.flights, c.settings);
    reports::CurrencyTables t = Scan();
    EXPECT_EQ(ColumnText(t.instrument[0]), c.air);
    EXPECT_EQ(ColumnText(t.instrument[1]), c.rot);
    EXPECT_EQ(ColumnText(t.instrument[2]), c.gnd);
  }
}

// The scan as of another day: FLYNOTE_TODAY moves the windows and the expiries with it.
TEST_F(CurrencyTest, TodayFromTheEnvironment) {
  Build({}, {{.daysAgo = 200, .day = 3}, {.daysAgo = 100, .day = 3}});
  EXPECT_EQ(RowText(Scan().landings[0]), kFreeRow);
  setenv("FLYNOTE_TODAY", "2026-01-01", 1);
  EXPECT_EQ(RowText(Scan().landings[0]), "AIR |SEL |NON-SPECIFIC|3|2026-03-04|0|-");
}

// Whatever a damaged PILOT.TBL holds, the scan ends with dates inside the calendar or none.
TEST_F(CurrencyTest, DamagedSettingsGiveDatesInsideTheCalendar) {
  struct Case {
    const char* name;
    void (*settings)();
  };
  const Case cases[] = {
      {"periods 0", [] { Pilot.LandingPeriod = Pilot.InstrumentPeriod = 0; }},
      {"negative periods", [] { Pilot.LandingPeriod = Pilot.InstrumentPeriod = -9999; }},
      {"999 months",
       [] {
         Pilot.LandingPeriod = Pilot.InstrumentPeriod = 999;
         Pilot.LandingPeriodUnit = "M";
       }},
      {"the largest periods", [] { Pilot.LandingPeriod = Pilot.InstrumentPeriod = 99999; }},
      {"other unit letters",
       [] {
         Pilot.LandingPeriodUnit = "Q";
         Pilot.InstrumentPeriodUnit = " ";
       }},
      {"empty units", [] { Pilot.LandingPeriodUnit = Pilot.InstrumentPeriodUnit = ""; }},
      {"negative thresholds",
       [] {
         Pilot.LandingsRequired = Pilot.ApproachesRequired = -3;
         Pilot.InstrumentHoursRequired = Pilot.GroundTrainerHoursMax = -99999;
       }},
      {"huge thresholds",
       [] {
         Pilot.LandingsRequired = Pilot.ApproachesRequired = 99999;
         Pilot.InstrumentHoursRequired = Pilot.GroundTrainerHoursMax = 99999;
       }},
  };
  std::vector<F> flights = {
      {.daysAgo = 400, .category = "GND ", .more = [] { Flight.PicSimulated = 600; }},
      {.daysAgo = 30,
       .day = 2,
       .night = 1,
       .more =
           [] {
             Flight.PicActual = 400;
             Flight.ApproachesActual = 7;
           }},
      {.daysAgo = -3,
       .category = "ROT ",
       .cls = "HEL ",
       .day = 4,
       .more =
           [] {
             Flight.PicSimulated = INT32_MAX;
             Flight.ApproachesActual = INT32_MAX;
           }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Build({}, flights, c.settings);
    reports::CurrencyTables t = Scan();
    for (const reports::LandingRow& r : t.landings) {
      EXPECT_TRUE(InCalendar(Int(r.DayDate))) << RowText(r) << ": day " << Int(r.DayDate);
      EXPECT_TRUE(InCalendar(Int(r.NightDate))) << RowText(r) << ": night " << Int(r.NightDate);
    }
    for (const reports::InstrumentColumn& col : t.instrument) {
      EXPECT_TRUE(InCalendar(Int(col.Date))) << ColumnText(col) << ": " << Int(col.Date);
    }
  }
}

// Dates of -1 in the pilot record give no expiry; a medical gives the expiries of the
// privileges its class holds.
TEST_F(CurrencyTest, PilotRecordExpiries) {
  struct Case {
    int cls;
    std::int32_t date;
    const char* privateExpiry;
    const char* commercial;
    const char* atp;
  };
  const Case cases[] = {
      {3, Date(3, 15, 2026), "2028-03-31", "-", "-"},
      {2, Date(3, 15, 2026), "2028-03-31", "2027-03-31", "-"},
      {1, Date(3, 15, 2026), "2028-03-31", "2027-03-31", "2026-09-30"},
      // A class that is not set holds no more than private privileges.
      {0, Date(3, 15, 2026), "2028-03-31", "-", "-"},
      {7, Date(3, 15, 2026), "2028-03-31", "-", "-"},
      {1, -1, "-", "-", "-"},
  };
  Build({}, {});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.cls) + " " + Ymd(c.date));
    Pilot.MedicalClass = c.cls;
    Pilot.MedicalDate = c.date;
    EXPECT_EQ(Ymd(reports::MedicalExpiry(1)), c.privateExpiry);
    EXPECT_EQ(Ymd(reports::MedicalExpiry(2)), c.commercial);
    EXPECT_EQ(Ymd(reports::MedicalExpiry(3)), c.atp);
  }
  Pilot.FlightReviewDate = Date(2, 29, 2024);
  EXPECT_EQ(Ymd(reports::FlightReviewExpiry()), "2026-02-28");
  Pilot.FlightReviewDate = -1;
  EXPECT_EQ(Ymd(reports::FlightReviewExpiry()), "-");
  EXPECT_EQ(Ymd(reports::CheckExpiry(Date(1, 2, 2026))), "2026-07-31");
  EXPECT_EQ(Ymd(reports::CheckExpiry(-1)), "-");
}

class CurrencyFormTest : public CurrencyTest {
 protected:
  // Runs the summary on the logbook built, the keys queued; the tables are closed first,
  // as the main loop leaves them.
  void Run() {
    store::CloseDatabases();
    reports::CurrencySummary();
    EXPECT_EQ(platform::PendingKeys(), 0);
    EXPECT_EQ(ui::WindowStackDepth(), 0);
    EXPECT_EQ(ui::GetCount(), 0);
  }

  // The screen at the first key wait that shows the command bar.
  std::string FormScreen() const {
    for (const std::string& s : console_.screens) {
      if (s.find("Settings") != std::string::npos) return s;
    }
    return "";
  }

  static std::string At(const std::string& screen, int row, int col, int n) {
    return screen.substr(static_cast<std::size_t>(row) * 81 + col, n);
  }

  void ReadBack() {
    ASSERT_FALSE(logbook::OpenLogbookTables()) << console_.Last();
    store::CloseDatabases();
  }

  // A type-rated and a non-specific row, the tailwheel row, instrument time with
  // ground-trainer credit, the check, medical and flight review dates.
  void BuildSample() {
    Build({{"N737", "B-737", true}},
          {{.daysAgo = 40, .category = "GND ", .more = [] { Flight.PicSimulated = 150; }},
           {.daysAgo = 10,
            .day = 3,
            .night = 1,
            .tags = "TW",
            .more =
                [] {
                  Flight.PicSimulated = 240;
                  Flight.PicActual = 45;
                  Flight.ApproachesSimulated = 6;
                }},
           {.daysAgo = 1,
            .id = "N737",
            .cls = "MEL ",
            .night = 3,
            .tags = "TW",
            .makeModel = "B-737"}},
          [] {
            Pilot.PilotName = "JANE DOE";
            Pilot.TailwheelTag = "TW";
            Pilot.IccDateAir = Date(1, 2, 2026);
            Pilot.MedicalClass = 2;
            Pilot.MedicalDate = Date(3, 15, 2026);
            Pilot.FlightReviewDate = Date(6, 1, 2025);
            Pilot.FlightReviewInstructor = "J SMITH";
          });
  }
};

TEST_F(CurrencyFormTest, FormShowsTheScan) {
  BuildSample();
  Queue({"Esc"});
  Run();
  std::string s = FormScreen();
  ASSERT_FALSE(s.empty()) << console_.Last();
  EXPECT_EQ(At(s, 2, 2, 8), "JANE DOE");
  EXPECT_EQ(At(s, 2, 53, 8), "03/14/26");
  EXPECT_EQ(At(s, 4, 29, 10), "90 Days   ");
  EXPECT_EQ(At(s, 4, 66, 10), "6 Months  ");
  EXPECT_EQ(At(s, 7, 2, 48), "AIR  MEL  B-737                       3 06/11/26");
  EXPECT_EQ(At(s, 8, 2, 48), "AIR  SEL  NON-SPECIFIC   3 06/02/26   1         ");
  EXPECT_EQ(At(s, 9, 2, 48), std::string(48, ' '));
  EXPECT_EQ(At(s, 17, 2, 48), "TAILWHEEL NON-SPECIFIC   3 06/02/26   1         ");
  EXPECT_EQ(At(s, 7, 53, 25), "ACT-    0.8              ");
  EXPECT_EQ(At(s, 8, 53, 25), "SIM-    4.0           2.5");
  EXPECT_EQ(At(s, 9, 53, 25), "APP-      6              ");
  EXPECT_EQ(At(s, 10, 53, 18), "Exp-  08/26       ");
  EXPECT_EQ(At(s, 14, 59, 18), "01/02/26  07/31/26");
  EXPECT_EQ(At(s, 15, 59, 18), "                  ");
  EXPECT_EQ(At(s, 19, 24, 1), "2");
  EXPECT_EQ(At(s, 20, 24, 8), "03/15/26");
  EXPECT_EQ(At(s, 20, 48, 19), "03/31/28   03/31/27");
  EXPECT_EQ(At(s, 20, 70, 8), "        ");
  EXPECT_EQ(At(s, 22, 26, 8), "06/01/25");
  EXPECT_EQ(At(s, 22, 47, 12), "J SMITH     ");
  EXPECT_EQ(At(s, 22, 70, 8), "06/30/27");
  // The edited fields in the enhanced colours of the form set.
  const services::ColourSet& set = services::GetColourSet(3);
  EXPECT_EQ(platform::AttrAt(20, 24), set.enhancedFg + 16 * set.enhancedBg);
}

// Edit: the six fields in their order; each value left redraws the expiries at once, and
// the pilot record is on disk when the edit ends.
TEST_F(CurrencyFormTest, EditedDatesAreSavedAndTheirExpiriesRedrawn) {
  Build({}, {});
  Queue({"'E", "'1/2/26", "Enter", "'2/28/26", "Enter", "'1", "Enter", "'3/15/26", "Enter"});
  // The screen after the medical date was left: the three expiries of class 1.
  Queue({"'6/1/25", "Enter", "'j smith", "Esc", "Esc"});
  Run();
  int medical = -1;
  for (std::size_t i = 0; i < console_.screens.size(); ++i) {
    if (At(console_.screens[i], 20, 24, 8) == "03/15/26") {
      medical = static_cast<int>(i);
      break;
    }
  }
  ASSERT_GE(medical, 0) << console_.Last();
  EXPECT_EQ(At(console_.screens[medical], 20, 48, 30), "03/31/28   03/31/27   09/30/26");
  EXPECT_EQ(At(console_.screens[medical], 14, 69, 8), "07/31/26");
  EXPECT_EQ(At(console_.screens[medical], 15, 69, 8), "08/31/26");
  EXPECT_EQ(At(console_.screens[medical], 22, 70, 8), "        ");
  EXPECT_EQ(At(console_.Last(), 22, 70, 8), "06/30/27");
  EXPECT_NE(console_.screens[medical].find("EDIT  Esc: Save & Exit"), std::string::npos);

  ReadBack();
  EXPECT_EQ(Int(Pilot.IccDateAir), Date(1, 2, 2026));
  EXPECT_EQ(Int(Pilot.IccDateRot), Date(2, 28, 2026));
  EXPECT_EQ(Int(Pilot.MedicalClass), 1);
  EXPECT_EQ(Int(Pilot.MedicalDate), Date(3, 15, 2026));
  EXPECT_EQ(Int(Pilot.FlightReviewDate), Date(6, 1, 2025));
  EXPECT_EQ(Pilot.FlightReviewInstructor.str(), "j smith     ");
}

// A date cleared in the edit is "not set" again: its expiry goes from the form and -1 is
// stored.
TEST_F(CurrencyFormTest, ClearedDateHasNoExpiry) {
  BuildSample();
  Queue({"'E", "Ctrl-Y", "Enter", "Esc", "Esc"});
  Run();
  EXPECT_EQ(At(FormScreen(), 14, 59, 18), "01/02/26  07/31/26");
  EXPECT_EQ(At(console_.Last(), 14, 59, 18), std::string(18, ' '));
  ReadBack();
  EXPECT_EQ(Int(Pilot.IccDateAir), -1);
}

// Settings: the customisation window, then a new scan with the new rule.
TEST_F(CurrencyFormTest, SettingsThenANewScan) {
  Build({}, {{.daysAgo = 0, .day = 2}});
  Queue({"'S"});
  Queue(std::vector<std::string>(12, "Enter"));
  Queue({"'2", "Esc", "Esc"});
  Run();
  std::string before = FormScreen();
  EXPECT_EQ(At(before, 7, 25, 12), "  2         ");
  EXPECT_EQ(At(console_.Last(), 7, 25, 12), "  2 06/12/26");
  ReadBack();
  EXPECT_EQ(Int(Pilot.LandingsRequired), 2);
}

// A failing read during the scan is reported; the counts so far stay, no expiry is given.
TEST_F(CurrencyFormTest, ReadFailureDuringTheScan) {
  std::vector<F> flights;
  for (int i = 0; i < 50; ++i) flights.push_back({.daysAgo = i, .day = 1});
  Build({}, flights);
  reports::CurrencyTables t;
  platform::ResetFileCallCount();
  reports::ScanFlightLog(&t);
  long calls = platform::FileCallCount();
  platform::ResetFileCallCount();
  platform::FailFileCallAt(calls / 2);
  Queue({"Enter"});
  EXPECT_FALSE(reports::ScanFlightLog(&t));
  platform::FailFileCallAt(0);
  EXPECT_NE(console_.Last().find("accessing FLIGHT.TBL"), std::string::npos);
  EXPECT_EQ(ui::WindowStackDepth(), 0);
  EXPECT_GT(Int(t.landings[0].DayLandings), 0);
  EXPECT_LT(Int(t.landings[0].DayLandings), 50);
  EXPECT_EQ(Int(t.landings[0].DayDate), -1);
}

// Each file call of the edit's write failing in turn: a failure is reported and closes the
// form, and the record on disk holds the old date or the new one.
TEST_F(CurrencyFormTest, WriteFailureClosesTheForm) {
  // Arms the fault when the edit's command line first shows.
  struct ArmingConsole : logbooktest::RecordingConsole {
    platform::KeyEvent WaitKey() override {
      if (!armed && platform::ScreenText().find("EDIT  Esc") != std::string::npos) {
        armed = true;
        platform::FailFileCallAt(failAt, 101);
      }
      return RecordingConsole::WaitKey();
    }
    long failAt = 0;
    bool armed = false;
  };
  int reports = 0;
  bool completed = false;
  for (long n = 1; n < 50 && !completed; ++n) {
    SCOPED_TRACE(n);
    ArmingConsole console;
    console.failAt = n;
    platform::SetConsoleBackend(&console);
    Build({}, {});
    platform::ResetMemoryConsole();
    // Without a failure the second Enter edits again and the next Esc leaves it.
    Queue({"'E", "'1/2/26", "Enter", "Esc", "Enter", "Esc", "Esc"});
    store::CloseDatabases();
    reports::CurrencySummary();
    platform::FailFileCallAt(0);
    platform::SetConsoleBackend(&console_);
    ASSERT_TRUE(console.armed);
    bool reported = console.CountShowing("occured while") > 0;
    // One box: closing the tables afterwards does not report the same failure again.
    if (reported) {
      EXPECT_EQ(console.CountShowing("occured while"), 1);
      EXPECT_GT(console.CountShowing("PILOT.TBL"), 0);
    }
    completed = !reported;
    reports += reported ? 1 : 0;
    EXPECT_FALSE(store::InUse());
    EXPECT_EQ(ui::WindowStackDepth(), 0);
    ReadBack();
    std::int32_t check = Pilot.IccDateAir;
    EXPECT_TRUE(check == -1 || check == Date(1, 2, 2026)) << check;
    if (completed) {
      EXPECT_EQ(check, Date(1, 2, 2026));
    }
  }
  EXPECT_TRUE(completed);
  EXPECT_GT(reports, 0);
}

// The printed summary of the sample logbook through FILE, line for line.
TEST_F(CurrencyFormTest, PrintedSummary) {
  BuildSample();
  Queue({"'P", "Right", "Enter", "'summary.txt", "Enter", "Esc"});
  Run();
  // Every line after the margin of four, ended by CR LF.
  const std::vector<std::string> golden = {
      "============================================================================",
      "JANE DOE                                           03/14/26 CURRENCY SUMMARY",
      "============================================================================",
      "          RECENT LANDINGS (90 Days   )           |  INSTRUMENT (6 Months  )",
      "Cat. Cla.     Type     Day Day Exp. Nit Nit Exp. |       AIR    ROT    GND",
      "---- ---- ------------ --- -------- --- -------- |      ------ ------ ------",
      "AIR  MEL  B-737                       3 06/11/26 | ACT-    0.8",
      "AIR  SEL  NON-SPECIFIC   3 06/02/26   1          | SIM-    4.0           2.5",
      "                                                 | APP-      6",
      "                                                 | Exp-  08/26",
      "                                                 |--------------------------",
      "                                                 |       ICC Date  Expires",
      "                                                 |       --------  -------",
      "                                                 | AIR-  01/02/26  07/31/26",
      "                                                 | ROT-",
      "                                                 |",
      "TAILWHEEL NON-SPECIFIC   3 06/02/26   1          |Includes PIC, SIC & Custom",
      "----------------------------------------------------------------------------",
      "  MEDICAL       Class 2           Expires --  Private   Commercial    ATP",
      "CERTIFICATE     Date  03/15/26                03/31/28   03/31/27",
      "----------------------------------------------------------------------------",
      "FLIGHT REVIEW      Date:06/01/25  Instructor: J SMITH      Expires: 06/30/27",
      "============================================================================",
  };
  std::string expected;
  for (const std::string& line : golden) expected += "    " + line + "\r\n";
  EXPECT_EQ(logbooktest::ReadBytes("SUMMARY.TXT"), expected);
  EXPECT_NE(console_.CountShowing("Choose destination for CURRENCY SUMMARY"), 0);
}

// What has expired or lapses within 30 days is said in words under the title and in the
// printout, and its dates are in the warning colours; on a black-and-white screen the
// words alone, the dates in the form's own colours. As of 03/14/26: the ROT check
// (02/28/26) and the flight review (02/28/26) have expired, the ATP medical (03/31/26)
// and a landing date (04/03/26) lapse within 30 days, the rest is further off.
TEST_F(CurrencyFormTest, ExpiredAndLapsingAreMarked) {
  auto build = [this] {
    Build({}, {{.daysAgo = 70, .day = 3}}, [] {
      Pilot.IccDateAir = Date(1, 2, 2026);
      Pilot.IccDateRot = Date(8, 1, 2025);
      Pilot.MedicalClass = 1;
      Pilot.MedicalDate = Date(9, 10, 2025);
      Pilot.FlightReviewDate = Date(2, 1, 2024);
    });
  };
  const std::string notice =
      "EXPIRED: ICC ROT, flight review; LAPSES IN 30 DAYS: medical ATP, 1 landing date";
  for (bool blackAndWhite : {false, true}) {
    SCOPED_TRACE(blackAndWhite ? "black and white" : "colour");
    build();
    services::BlackAndWhite = blackAndWhite;
    platform::ResetMemoryConsole();
    console_.screens.clear();
    Queue({"Esc"});
    Run();
    services::BlackAndWhite = false;
    std::string s = FormScreen();
    ASSERT_FALSE(s.empty()) << console_.Last();
    ASSERT_LE(notice.size(), 79u);
    EXPECT_EQ(At(s, 1, 1, 79), notice + std::string(79 - notice.size(), ' '));
    EXPECT_EQ(At(s, 15, 69, 8), "02/28/26");
    EXPECT_EQ(At(s, 20, 70, 8), "03/31/26");
    EXPECT_EQ(At(s, 7, 29, 8), "04/03/26");
    // The foreground of each date's first cell: expired, lapsing, valid.
    auto fg = [](int row, int col) { return platform::AttrAt(row, col) & 0x0F; };
    int plain = fg(20, 48);
    EXPECT_EQ(fg(14, 69), plain);  // the AIR check: 07/31/26
    EXPECT_EQ(fg(15, 69), blackAndWhite ? plain : 12);
    EXPECT_EQ(fg(22, 70), blackAndWhite ? plain : 12);
    EXPECT_EQ(fg(20, 70), blackAndWhite ? plain : 14);
    EXPECT_EQ(fg(7, 29), blackAndWhite ? plain : 14);
  }

  // A summary with nothing to mark has an empty notice line.
  BuildSample();
  platform::ResetMemoryConsole();
  console_.screens.clear();
  Queue({"Esc"});
  Run();
  EXPECT_EQ(At(FormScreen(), 1, 1, 79), std::string(79, ' '));

  // The printout names each item with its date after a rule, before the closing one.
  build();
  platform::ResetMemoryConsole();
  Queue({"'P", "Right", "Enter", "'summary.txt", "Enter", "Esc"});
  Run();
  std::string text = logbooktest::ReadBytes("SUMMARY.TXT");
  const std::string tail =
      "    ----------------------------------------------------------------------------\r\n"
      "    EXPIRED: ICC ROT 02/28/26; flight review 02/28/26\r\n"
      "    LAPSES IN 30 DAYS: AIR SEL NON-SPECIFIC day landings 04/03/26;\r\n"
      "      medical ATP 03/31/26\r\n"
      "    ============================================================================\r\n";
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

// CANCEL (or Esc) in the destination dialogue prints nothing.
TEST_F(CurrencyFormTest, CancelledPrintWritesNothing) {
  Build({}, {{.daysAgo = 0, .day = 3}});
  Queue({"'P", "Esc", "Esc"});
  Run();
  EXPECT_FALSE(logbooktest::Exists("LOG.TXT"));
  EXPECT_EQ(services::Config->OutputFileName.str(), "LOG.TXT");
}

}  // namespace
