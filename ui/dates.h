// Calendar and clock arithmetic of the logbook's values: a date is the Julian Day Number of a
// Gregorian date (01/01/2000 is 2451545), a time of day is seconds after midnight, a duration
// is whole minutes.
#pragma once

#include <cstdint>
#include <string>

namespace ui {

// Day numbers are not checked: an impossible month or day still gives a number (day 0 is
// the last day of the month before).
std::int32_t DateToDays(int month, int day, int year);
void DaysToDate(std::int32_t days, int* month, int* day, int* year);
// "YYYY-MM-DD"; "" for no date (a negative day number).
std::string IsoDate(std::int32_t days);
// The day number of the system date (FLYNOTE_TODAY overrides the clock).
std::int32_t Today();
// The length of month 1..12 in the Gregorian calendar.
int DaysInMonth(int month, int year);
// Limits *day to the length of the month.
void ClampDay(int month, int* day, int year);

std::int32_t TimeToSeconds(int hours, int minutes, int seconds);
void SecondsToTime(std::int32_t seconds, int* hours, int* minutes, int* secs);

// The year given to dates typed without one: the system date's year until a date is read,
// then the year of the last date read.
int DefaultYear();
void SetDefaultYear(int year);

// Why a typed month, day and year (yearDigits as typed, 0 when the default year was taken)
// name no day of the calendar, in a sentence for the status line ("February 2023 has 28
// days."); nullptr when they name one.
const char* CalendarDateFault(std::int64_t month, std::int64_t day, int year, int yearDigits);

// The full year of a year typed with one or two digits: the one of the 100 years from 80
// years before the system date's year to 19 years after it that ends in those digits.
int ExpandTwoDigitYear(int twoDigits);

}  // namespace ui
