/*
 * Checks the date and clock helpers against fixed tables and by converting values there and back.
 * Calendar dates go through DateToDays to a day number and return through DaysToDate, so the tests
 * pin both directions. Results that depend on the current day are made repeatable by setting
 * FLYNOTE_TODAY, which is process-wide state: each test that sets it unsets it at the end.
 */
#include "ui/dates.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "ui/dates_internal.h"
#include "ui/format.h"

namespace {

struct KnownDay {
  int month, day, year;
  std::int32_t jdn;
};

TEST(DayNumbers, MatchKnownJulianDayNumbers) {
  // Neighbouring entries pin the leap rules: 2/28/1900 and 3/1/1900 are one apart, so 1900 has no
  // leap day, while 2/29/2000 sits between 2451603 and 2451605.
  const KnownDay cases[] = {
      {1, 1, 2000, 2451545},  {12, 31, 1999, 2451544}, {2, 29, 2000, 2451604},
      {3, 1, 2000, 2451605},  {1, 1, 1970, 2440588},   {10, 15, 1582, 2299161},
      {1, 1, 1, 1721426},     {2, 28, 1900, 2415079},  {3, 1, 1900, 2415080},
      {9, 30, 1989, 2447800}, {12, 31, 2099, 2488069}, {1, 1, 2100, 2488070},
  };
  for (const KnownDay& c : cases) {
    SCOPED_TRACE(testing::Message() << c.month << "/" << c.day << "/" << c.year);
    EXPECT_EQ(ui::DateToDays(c.month, c.day, c.year), c.jdn);
    int m = 0, d = 0, y = 0;
    ui::DaysToDate(c.jdn, &m, &d, &y);
    EXPECT_EQ(m, c.month);
    EXPECT_EQ(d, c.day);
    EXPECT_EQ(y, c.year);
  }
}

// Every day from 1600 to 2400 reads back as itself, and the next day number is the next
// calendar day (so leap days of 1600, 2000 and not 1700, 1800, 1900, 2100 come out right).
TEST(DayNumbers, RoundTripDayByDayOverCenturies) {
  std::int32_t first = ui::DateToDays(1, 1, 1600);
  std::int32_t last = ui::DateToDays(1, 1, 2400);
  int pm = 0, pd = 0, py = 0;
  // Seeds the previous day with 12/31/1599, so the first pass of the loop has a real predecessor
  // and is accepted through nextYear.
  ui::DaysToDate(first - 1, &pm, &pd, &py);
  ASSERT_EQ(pm, 12);
  ASSERT_EQ(pd, 31);
  ASSERT_EQ(py, 1599);
  int feb29 = 0;
  for (std::int32_t n = first; n <= last; ++n) {
    int m = 0, d = 0, y = 0;
    ui::DaysToDate(n, &m, &d, &y);
    // ASSERT rather than EXPECT ends the test at the first bad day; the loop covers over 292,000
    // days and one slip could otherwise repeat for each later one.
    ASSERT_EQ(ui::DateToDays(m, d, y), n) << m << "/" << d << "/" << y;
    bool nextDay = y == py && m == pm && d == pd + 1;
    bool nextMonth = y == py && m == pm + 1 && d == 1;
    bool nextYear = y == py + 1 && m == 1 && d == 1 && pm == 12 && pd == 31;
    ASSERT_TRUE(nextDay || nextMonth || nextYear) << n << ": " << m << "/" << d << "/" << y;
    if (m == 2 && d == 29) {
      ++feb29;
      EXPECT_TRUE(y % 400 == 0 || (y % 4 == 0 && y % 100 != 0)) << y;
    }
    pm = m, pd = d, py = y;
  }
  // 1600 to 2399 holds 200 multiples of 4, less the six centuries 1700, 1800, 1900, 2100, 2200 and
  // 2300. The loop stops at January 1, 2400, before that year's leap day.
  EXPECT_EQ(feb29, 194);
}

TEST(DayNumbers, ImpossibleDatesStillGiveNumbers) {
  // Days outside the month count on from its start: day 0 is the day before the 1st, and February
  // 30, 2001 is two days after the 28th, so March 2.
  EXPECT_EQ(ui::DateToDays(3, 0, 2000), ui::DateToDays(2, 29, 2000));
  EXPECT_EQ(ui::DateToDays(2, 30, 2001), ui::DateToDays(3, 2, 2001));
  // Garbage does not overflow.
  ui::DateToDays(999999, 999999, 999999);
  int m, d, y;
  ui::DaysToDate(2147483647, &m, &d, &y);
}

TEST(DayNumbers, TodayReadsTheSystemDate) {
  setenv("FLYNOTE_TODAY", "2026-12-21", 1);
  EXPECT_EQ(ui::Today(), ui::DateToDays(12, 21, 2026));
  setenv("FLYNOTE_TODAY", "1989-09-30", 1);
  EXPECT_EQ(ui::Today(), 2447800);
  unsetenv("FLYNOTE_TODAY");
}

TEST(ClampDay, LimitsToTheMonthLength) {
  struct Case {
    int month, day, year, expected;
  } cases[] = {
      {1, 31, 2026, 31},  {2, 31, 2024, 29},  {2, 29, 2023, 28}, {2, 29, 1900, 28},
      {2, 29, 2000, 29},  {4, 31, 2026, 30},  {6, 31, 2026, 30}, {9, 31, 2026, 30},
      {11, 31, 2026, 30}, {12, 31, 2026, 31}, {4, 15, 2026, 15},
  };
  for (const Case& c : cases) {
    // ClampDay changes the day in place, so it gets a copy and the failure message can still show
    // the day from the table.
    int day = c.day;
    ui::ClampDay(c.month, &day, c.year);
    EXPECT_EQ(day, c.expected) << c.month << "/" << c.day << "/" << c.year;
  }
}

TEST(ClockHelpers, SplitAndJoin) {
  // 12 * 3600 + 30 * 60 + 15 = 45015.
  EXPECT_EQ(ui::TimeToSeconds(12, 30, 15), 45015);
  int h, m, s;
  ui::SecondsToTime(45015, &h, &m, &s);
  EXPECT_EQ(h, 12);
  EXPECT_EQ(m, 30);
  EXPECT_EQ(s, 15);
  ui::SecondsToTime(86399, &h, &m, &s);
  // Packs the three parts into one number, so a single check covers 23:59:59, the last second of a
  // day.
  EXPECT_EQ(h * 10000 + m * 100 + s, 235959);
  EXPECT_EQ(ui::HoursToMinutes(2, 45), 165);
  ui::MinutesToHours(165, &h, &m);
  EXPECT_EQ(h, 2);
  EXPECT_EQ(m, 45);
}

// The cases put the window from 80 years back to 19 years ahead: in 2026, 45 gives 2045 but 46
// gives 1946.
TEST(TwoDigitYears, TakeTheCenturyOfTheWindowAroundToday) {
  struct Case {
    const char* today;
    int typed, expected;
  } cases[] = {
      {"2026-12-21", 26, 2026}, {"2026-12-21", 61, 1961}, {"2026-12-21", 45, 2045},
      {"2026-12-21", 46, 1946}, {"2026-12-21", 0, 2000},  {"2026-12-21", 99, 1999},
      {"2050-01-01", 69, 2069}, {"2050-01-01", 70, 1970}, {"1989-09-30", 89, 1989},
      {"1989-09-30", 8, 2008},  {"1989-09-30", 9, 1909},
  };
  for (const Case& c : cases) {
    setenv("FLYNOTE_TODAY", c.today, 1);
    EXPECT_EQ(ui::ExpandTwoDigitYear(c.typed), c.expected) << c.today << " " << c.typed;
  }
  unsetenv("FLYNOTE_TODAY");
}

}  // namespace

namespace {

// A date the field refuses says why; one it takes has no fault.
TEST(DateFaults, SayWhyATypedDateIsNoDay) {
  setenv("FLYNOTE_TODAY", "2026-03-14", 1);
  struct Case {
    const char* typed;
    const char* fault;  // nullptr: a date
  };
  const Case cases[] = {
      {"02/29/23", "Not a date: February 2023 has 28 days."},
      {"02/29/24", nullptr},
      {"04/31/2026", "Not a date: April 2026 has 30 days."},
      {"13/01/26", "Not a date: the month is 1 to 12 (month/day/year)."},
      {"03/14/202", "Not a date: type the year in 2 or 4 digits."},
      {"0314", "Not a date: the month is 1 to 12 (month/day/year)."},
      {"3", "Not a date: type it as month/day/year, for example 3/14/26."},
      {"12/27", nullptr},  // month and year: 1 December 2027
      {"T", nullptr},
      {"        ", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    const char* fault = ui::DateTextFault(c.typed);
    if (c.fault == nullptr) {
      EXPECT_EQ(fault, nullptr) << fault;
      EXPECT_TRUE(ui::IsCalendarDateText(c.typed));
    } else {
      // Must stop here on null, because building a std::string from a null pointer is undefined.
      ASSERT_NE(fault, nullptr);
      EXPECT_EQ(std::string(fault), c.fault);
      EXPECT_FALSE(ui::IsCalendarDateText(c.typed));
    }
  }
  unsetenv("FLYNOTE_TODAY");
}

}  // namespace
