// The utilities' working parts, for tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace program {

// Builds AIRCRAFT.IND and then FLIGHT.IND afresh from their tables in the data directory;
// PILOT.TBL is not touched. True when a step failed: it was shown in an ERROR box and the
// steps after it were not run. The counts (when given) are the keys each index holds (0
// for one not built).
bool RebuildIndexes(std::int32_t* aircraftKeys = nullptr, std::int32_t* flightKeys = nullptr);
// The list's lines of the last check: date, aircraft, route and first problem of each
// flight that failed one, in date order.
const std::vector<std::string>& CheckLogbookLines();

}  // namespace program
