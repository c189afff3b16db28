#include "logbook/plausibility.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "logbook/catalogue.h"
#include "logbook/flight_fields.h"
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

// The grid's columns that log time: the pilot roles, then the custom columns.
constexpr FieldRole kTimeRoles[] = {
    FieldRole::Pic,     FieldRole::Sic,     FieldRole::Dual,
    FieldRole::Solo,    FieldRole::Custom1, FieldRole::Custom2,
    FieldRole::Custom3, FieldRole::Custom4, FieldRole::Custom5,
};

constexpr bool EveryTimeRoleHasDayAndNight() {
  for (FieldRole role : kTimeRoles) {
    if (GridFieldPlace(role, FieldCondition::Day) < 0) return false;
    if (GridFieldPlace(role, FieldCondition::Night) < 0) return false;
  }
  return true;
}
static_assert(EveryTimeRoleHasDayAndNight(), "each time column has a day and a night cell");

bool IsPilotRole(FieldRole role) { return role >= FieldRole::Pic && role <= FieldRole::Solo; }

std::int32_t CellValue(const FlightRecord& flight, FieldRole role, FieldCondition condition) {
  const FlightFieldDef* field = GridField(role, condition);
  return field == nullptr ? 0 : FieldValue(flight, *field);
}

int DayField(FieldRole role) { return GridField(role, FieldCondition::Day)->number; }

std::string RoleName(FieldRole role) {
  std::string name = FieldNameForProblem(DayField(role));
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
  for (FieldRole role : kTimeRoles) {
    if (CustomColumnOf(role) == 0) continue;
    std::int32_t day = CellValue(flight, role, FieldCondition::Day);
    std::int32_t night = CellValue(flight, role, FieldCondition::Night);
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
    for (FieldRole role : kTimeRoles) {
      night = night || CellValue(flight, role, FieldCondition::Night) > 0;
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
    std::int32_t value = FieldValue(flight, *FlightFieldOf(f));
    if (value < 0) {
      if (!report(f, FieldNameForProblem(f) + " is below zero.", false)) return;
    } else if (!GridFieldIsCount(f) && value > time && time >= 0) {
      if (!report(f, FieldNameForProblem(f) + " is more than the flight time.", false)) return;
    }
  }

  for (FieldRole role : kTimeRoles) {
    std::int32_t day = CellValue(flight, role, FieldCondition::Day);
    std::int32_t night = CellValue(flight, role, FieldCondition::Night);
    if (day > 0 && night > 0 && day <= time && night <= time &&
        static_cast<std::int64_t>(day) + night > time) {
      if (!report(DayField(role),
                  "Day and night " + RoleName(role) + " together are more than the flight time.",
                  false)) {
        return;
      }
    }
  }

  std::int64_t roles = 0;
  for (FieldRole role : kTimeRoles) {
    if (!IsPilotRole(role)) continue;
    std::int32_t day = CellValue(flight, role, FieldCondition::Day);
    std::int32_t night = CellValue(flight, role, FieldCondition::Night);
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
