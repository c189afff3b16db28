// The system clock. FLYNOTE_TODAY=YYYY-MM-DD in the environment overrides the date
// (tests, and looking at currency as of another day).
#pragma once

namespace platform {

struct CalendarDate {
  int year;   // four digits
  int month;  // 1-12
  int day;    // 1-31
};

CalendarDate SystemDate();
// Seconds after local midnight.
long SecondsSinceMidnight();
// Milliseconds from an arbitrary start, never going back.
long long MonotonicMillis();

}  // namespace platform
