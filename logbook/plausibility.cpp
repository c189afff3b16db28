#include "logbook/plausibility.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "logbook/catalogue.h"
#include "logbook/flightcfg.h"
#include "ui/dates.h"

namespace logbook {

namespace {

constexpr std::int32_t kMinutesPerDay = 24 * 60;
constexpr std::int32_t kSecondsPerDay = 24 * 3600;
// A flight past midnight with no night time logged: at most this long, its flight time
// within the slack of its span (minutes).
constexpr std::int32_t kLongestPastMidnight = 12 * 60;
constexpr std::int32_t kCrossingSlack = 60;

// Grid columns: 1 landings, 2 approaches, 3..6 PIC, SIC, DUAL, SOLO, 7..11 the custom ones.
constexpr int kFirstRoleColumn = 3;
constexpr int kLastPilotRoleColumn = 6;
constexpr int kLastRoleColumn = 11;
constexpr int kDayRow = 1;
constexpr int kNightRow = 2;

// A number field of the given record, read at the place the catalogue gives for it.
std::int32_t ValueOf(const FlightRecord& flight, int field) {
  const void* ref = FlightFieldRef(static_cast<std::int16_t>(field));
  if (ref == nullptr) return 0;
  std::ptrdiff_t offset =
      static_cast<const unsigned char*>(ref) - reinterpret_cast<const unsigned char*>(&Flight);
  std::int32_t value = 0;
  std::memcpy(&value, reinterpret_cast<const unsigned char*>(&flight) + offset, sizeof value);
  return value;
}

std::int32_t CellValue(const FlightRecord& flight, int row, int column) {
  int field = GridFieldAt(row, column);
  return field == 0 ? 0 : ValueOf(flight, field);
}

std::string RoleName(int column) {
  std::string name = FieldNameForProblem(GridFieldAt(kDayRow, column));
  std::size_t dash = name.rfind('-');
  return dash == std::string::npos ? name : name.substr(0, dash);
}

bool IsGroundTrainer(const FlightRecord& flight) {
  std::string_view category = flight.Category.view();
  while (!category.empty() && category.back() == ' ') category.remove_suffix(1);
  return category == "GND";
}

// The session time of a ground trainer: the most any custom column holds, day and night.
std::int32_t SessionTime(const FlightRecord& flight) {
  std::int32_t most = 0;
  for (int c = kLastPilotRoleColumn + 1; c <= kLastRoleColumn; ++c) {
    std::int32_t day = CellValue(flight, kDayRow, c), night = CellValue(flight, kNightRow, c);
    std::int32_t both = (day > 0 ? day : 0) + (night > 0 ? night : 0);
    if (both > most) most = both;
  }
  return most;
}

// Calls report(field, text, warnOnly) for each problem in order; stops when it returns
// false.
template <typename Report>
void RunChecks(const FlightRecord& flight, std::int32_t today, Report report) {
  const std::int32_t date = flight.Date;
  if (date < 0) {
    if (!report(kFieldDate, "The flight has no date.", false)) return;
  } else if (date > today) {
    if (!report(kFieldDate, "The date of the flight is after today.", false)) return;
  } else if (date < ui::DateToDays(1, 1, kEarliestFlightYear)) {
    if (!report(kFieldDate, "The date of the flight is before 1900.", false)) return;
  }

  // A ground-trainer session (category GND) logs no flight time: its time is in a custom
  // column, and the other checks measure against that.
  std::int32_t time = flight.FlightTime;
  const bool session = time <= 0 && IsGroundTrainer(flight);
  if (session) time = SessionTime(flight);
  if (session && time <= 0) {
    if (!report(kFieldFlightTime, "The ground-trainer session has no time.", false)) return;
  } else if (time <= 0) {
    if (!report(kFieldFlightTime, "The flight has no flight time.", false)) return;
  } else if (time > kMinutesPerDay) {
    if (!report(kFieldFlightTime, "The flight time is over 24 hours.", false)) return;
  }

  const std::int32_t departure = flight.DepartureTime;
  const std::int32_t arrival = flight.ArrivalTime;
  if (departure >= 0 && arrival >= 0 && arrival < departure) {
    // Landing before take-off reads as a flight past midnight when it logged night time, or
    // when it is a short span across midnight that its flight time agrees with; 14:30 to
    // 13:45 is a slip, not a flight of 23 hours.
    bool night = false;
    for (int c = kFirstRoleColumn; c <= kLastRoleColumn; ++c) {
      night = night || CellValue(flight, kNightRow, c) > 0;
    }
    std::int32_t span = (arrival + kSecondsPerDay - departure) / 60;
    std::int32_t gap = span > time ? span - time : time - span;
    bool shortCrossing = span <= kLongestPastMidnight && gap <= kCrossingSlack;
    if (!night && !shortCrossing &&
        !report(kFieldArrivalTime,
                "Arr. Time is before Dep. Time, and the flight does not read as one past midnight.",
                false)) {
      return;
    }
  }

  for (int f = kFirstGridField; f <= kLastGridField; ++f) {
    std::int32_t value = ValueOf(flight, f);
    if (value < 0) {
      if (!report(f, FieldNameForProblem(f) + " is below zero.", false)) return;
    } else if (!GridFieldIsCount(f) && value > time && time >= 0) {
      if (!report(f, FieldNameForProblem(f) + " is more than the flight time.", false)) return;
    }
  }

  for (int c = kFirstRoleColumn; c <= kLastRoleColumn; ++c) {
    std::int32_t day = CellValue(flight, kDayRow, c);
    std::int32_t night = CellValue(flight, kNightRow, c);
    if (day > 0 && night > 0 && day <= time && night <= time &&
        static_cast<std::int64_t>(day) + night > time) {
      if (!report(GridFieldAt(kDayRow, c),
                  "Day and night " + RoleName(c) + " together are more than the flight time.",
                  false)) {
        return;
      }
    }
  }

  std::int64_t roles = 0;
  for (int c = kFirstRoleColumn; c <= kLastPilotRoleColumn; ++c) {
    std::int32_t day = CellValue(flight, kDayRow, c);
    std::int32_t night = CellValue(flight, kNightRow, c);
    roles += (day > 0 ? day : 0) + (night > 0 ? night : 0);
  }
  if (time > 0 && roles > time) {
    if (!report(kFieldPicDay, "PIC, SIC, DUAL and SOLO together are more than the flight time.",
                true)) {
      return;
    }
  }

  const std::int32_t day = flight.LandingsDay;
  const std::int32_t night = flight.LandingsNight;
  std::int64_t landings = static_cast<std::int64_t>(day > 0 ? day : 0) + (night > 0 ? night : 0);
  std::int64_t most = time > 0 ? time / kMinutesPerLanding : 0;
  if (most < kFewestLandingsAllowed) most = kFewestLandingsAllowed;
  if (landings > most) {
    int field = day > 0 ? kFieldLandingsDay : kFieldLandingsNight;
    report(field, "More landings than the flight time can hold (one per six minutes).", false);
  }
}

}  // namespace

std::string FieldNameForProblem(int field) {
  std::string label = FlightFieldLabel(static_cast<std::int16_t>(field));
  // A custom column's name is kept in five characters: "CFI  -Night" reads "CFI-Night".
  std::string name;
  for (std::size_t i = 0; i < label.size(); ++i) {
    if (label[i] == ' ' && (i + 1 == label.size() || label[i + 1] == ' ' || label[i + 1] == '-')) {
      continue;
    }
    name += label[i];
  }
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

bool FirstFlightProblem(const FlightRecord& flight, std::int32_t today, FlightProblem* problem) {
  bool found = false;
  RunChecks(flight, today, [&](int field, const std::string& text, bool warnOnly) {
    problem->field = field;
    problem->text = text;
    problem->warnOnly = warnOnly;
    found = true;
    return false;
  });
  return found;
}

}  // namespace logbook
