// A realistic logbook written through the table engine, for measuring the flight form on
// a pilot's lifetime of flying: a pilot record, a small fleet, and flights day after day
// over the years before a given date, with the indexes built over them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mklogbook {

struct LogbookShape {
  int flights = 30000;
  std::int32_t lastDay = 0;   // day number of the last flight; 0: 03/01/2026
  std::uint32_t seed = 1989;  // the same seed gives the same logbook
  // Entered flight by flight: the index is built over the empty table and each flight is
  // appended in date order with the index kept, as the flight form's F3 does. Otherwise the
  // flights go in first and the index is built over them once.
  bool oneByOne = false;
  // When set, the time of each flight's append in microseconds, index work included.
  std::vector<double>* appendMicros = nullptr;
};

// Writes PILOT.TBL, AIRCRAFT.TBL, FLIGHT.TBL, their indexes and FLIGHT.CFG into `dir`,
// replacing a logbook already there; the table templates are copied from `shareDir` when
// `dir` lacks them. The current directory is `dir` on return. Empty on success, else what
// failed.
std::string MakeLogbook(const std::string& dir, const std::string& shareDir,
                        const LogbookShape& shape);

}  // namespace mklogbook
