#include "platform/clock.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace platform {

namespace {

bool OverrideDate(CalendarDate* date) {
  const char* text = std::getenv("FLYNOTE_TODAY");
  if (text == nullptr) return false;
  int y = 0, m = 0, d = 0;
  char tail = 0;
  if (std::sscanf(text, "%4d-%2d-%2d%c", &y, &m, &d, &tail) != 3) return false;
  if (y < 1 || m < 1 || m > 12 || d < 1 || d > 31) return false;
  *date = {y, m, d};
  return true;
}

std::tm LocalNow() {
  std::time_t now = std::time(nullptr);
  std::tm parts{};
  localtime_r(&now, &parts);
  return parts;
}

}  // namespace

CalendarDate SystemDate() {
  CalendarDate date{};
  if (OverrideDate(&date)) return date;
  std::tm parts = LocalNow();
  return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday};
}

long SecondsSinceMidnight() {
  std::tm parts = LocalNow();
  return parts.tm_hour * 3600L + parts.tm_min * 60L + parts.tm_sec;
}

long long MonotonicMillis() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace platform
