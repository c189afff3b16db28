/*
 * Converts dates to and from day numbers and clock times to and from seconds, and judges typed
 * dates. Conversions into a number work in 64 bits, narrow at the end and check no ranges;
 * CalendarDateFault does the checking, using DaysInMonth. The system clock supplies today, the
 * window for short years, and the default year until one is set. That default persists between
 * calls.
 */
#include "ui/dates.h"

#include <cstdio>

#include "platform/clock.h"
#include "ui/dates_internal.h"

namespace ui {

namespace {

int g_defaultYear = 0;
bool g_defaultYearSet = false;

// Wide arithmetic, then the 32-bit result the day count is kept in: garbage typed into a
// date field must not overflow.
std::int32_t Narrow(std::int64_t value) {
  // Going through unsigned keeps the low 32 bits, so an oversized value wraps.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

}  // namespace

std::int32_t DateToDays(int month, int day, int year) {
  std::int64_t m = month, d = day, y = year;
  // Division truncates toward zero, so (m - 9) / 7 is -1 for January and February only, which puts
  // them in the previous year for the century correction. 1/1/2000: 734000 - 3500 - 15 + 30 + 1 +
  // 1721029 = 2451545.
  std::int64_t n = 367 * y - (7 * (y + (m + 9) / 12)) / 4 -
                   (3 * ((y + (m - 9) / 7) / 100 + 1)) / 4 + (275 * m) / 9 + d + 1721029;
  return Narrow(n);
}

void DaysToDate(std::int32_t days, int* month, int* day, int* year) {
  std::int64_t a = static_cast<std::int64_t>(days) + 68569;
  // 146097 is the number of days in 400 Gregorian years.
  std::int64_t b = (4 * a) / 146097;
  a = a - (146097 * b + 3) / 4;
  std::int64_t c = (4000 * (a + 1)) / 1461001;
  a = a - (1461 * c) / 4 + 31;
  // Months count from March here: j of 11 or 12 is January or February, and j / 11 carries them
  // into the next year.
  std::int64_t j = (80 * a) / 2447;
  *day = static_cast<int>(a - (2447 * j) / 80);
  *month = static_cast<int>(j + 2 - 12 * (j / 11));
  *year = static_cast<int>(100 * (b - 49) + c + j / 11);
}

std::int32_t Today() {
  platform::CalendarDate today = platform::SystemDate();
  return DateToDays(today.month, today.day, today.year);
}

std::string IsoDate(std::int32_t days) {
  if (days < 0) return "";
  int m = 0, d = 0, y = 0;
  DaysToDate(days, &m, &d, &y);
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", y, m, d);
  return text;
}

int DaysInMonth(int month, int year) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

void ClampDay(int month, int* day, int year) {
  int last = DaysInMonth(month, year);
  if (*day > last) *day = last;
}

std::int32_t TimeToSeconds(int hours, int minutes, int seconds) {
  return Narrow(static_cast<std::int64_t>(hours) * 3600 + static_cast<std::int64_t>(minutes) * 60 +
                seconds);
}

// Hours are not wrapped at 24: 90061 gives 25, 1, 1.
void SecondsToTime(std::int32_t seconds, int* hours, int* minutes, int* secs) {
  *hours = seconds / 3600;
  *minutes = (seconds % 3600) / 60;
  *secs = seconds % 60;
}

std::int32_t HoursToMinutes(int hours, int minutes) {
  return Narrow(static_cast<std::int64_t>(hours) * 60 + minutes);
}

void MinutesToHours(std::int32_t minutes, int* hours, int* mins) {
  *hours = minutes / 60;
  *mins = minutes % 60;
}

int DefaultYear() {
  if (!g_defaultYearSet) {
    g_defaultYear = platform::SystemDate().year;
    g_defaultYearSet = true;
  }
  return g_defaultYear;
}

void SetDefaultYear(int year) {
  g_defaultYear = year;
  // Stops DefaultYear from replacing this year with the clock's.
  g_defaultYearSet = true;
}

const char* CalendarDateFault(std::int64_t month, std::int64_t day, int year, int yearDigits) {
  static constexpr const char* kMonthNames[12] = {"January",   "February", "March",    "April",
                                                  "May",       "June",     "July",     "August",
                                                  "September", "October",  "November", "December"};
  // A three- or five-digit year is a slip: a new date typed over part of an old one.
  if (yearDigits == 3 || yearDigits > 4) return "Not a date: type the year in 2 or 4 digits.";
  if (month < 1 || month > 12) return "Not a date: the month is 1 to 12 (month/day/year).";
  if (year < 1) return "Not a date: the year is missing.";
  if (day < 1) return "Not a date: type it as month/day/year, for example 3/14/26.";
  // The month must already be in 1..12 here, since it is narrowed and then indexes both tables.
  int last = DaysInMonth(static_cast<int>(month), year);
  if (day <= last) return nullptr;
  // Static because the caller gets a pointer to it; the next such fault overwrites the text.
  static char sentence[80];
  std::snprintf(sentence, sizeof sentence, "Not a date: %s %d has %d days.", kMonthNames[month - 1],
                year, last);
  return sentence;
}

int ExpandTwoDigitYear(int twoDigits) {
  int first = platform::SystemDate().year - 80;
  // The remainder can be negative, hence the added 100. In 2026 first is 1946: 45 gives -1, then
  // 99, so 2045.
  int offset = ((twoDigits - first) % 100 + 100) % 100;
  return first + offset;
}

}  // namespace ui
