// Plausibility of a flight: the checks a flight passes before it is filed without a word,
// run by the flight form when an edit is left, by the import on every row and by the
// logbook check of the Utilities menu. One table of checks; the first that fails names the
// problem and the field to correct.
#pragma once

#include <cstdint>
#include <string>

#include "logbook/tables.h"

namespace logbook {

// Landings a flight can hold: one per six minutes of flight time, and at least this many.
inline constexpr std::int32_t kMinutesPerLanding = 6;
inline constexpr std::int32_t kFewestLandingsAllowed = 3;
// Flights dated before this year are implausible.
inline constexpr int kEarliestFlightYear = 1900;

struct FlightProblem {
  int field = 0;          // the flight field to correct (a catalogue number)
  std::string text;       // one sentence, for instance "PIC Night is more than the flight time."
  bool warnOnly = false;  // plausible in some logbooks: the default answer is to keep it
};

// The first problem of the flight, in the order date, flight time, clock times, the time
// grid's cells, the roles together, landings; false when it passes every check. today is a
// Julian day number.
bool FirstFlightProblem(const FlightRecord& flight, std::int32_t today, FlightProblem* problem);

// The field's short name for a sentence: its catalogue label, blanks trimmed.
std::string FieldNameForProblem(int field);

}  // namespace logbook
