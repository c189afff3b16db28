// A realistic logbook written through the table engine, for measuring the flight form on
// a pilot's lifetime of flying: a pilot record, a small fleet, and flights day after day
// over the years before a given date, with the indexes built over them.
#pragma once

#include <cstdint>
#include <string>

namespace mklogbook {

struct LogbookShape {
  int flights = 30000;
  std::int32_t lastDay = 0;   // day number of the last flight; 0: 03/01/2026
  std::uint32_t seed = 1989;  // the same seed gives the same logbook
};

// Writes PILOT.TBL, AIRCRAFT.TBL, FLIGHT.TBL, their indexes and FLIGHT.CFG into `dir`,
// replacing a logbook already there; the table templates are copied from `shareDir` when
// `dir` lacks them. The current directory is `dir` on return. Empty on success, else what
// failed.
std::string MakeLogbook(const std::string& dir, const std::string& shareDir,
                        const LogbookShape& shape);

}  // namespace mklogbook
