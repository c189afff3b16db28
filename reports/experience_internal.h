// Test entry points of the experience table.
#pragma once

#include <vector>

#include "logbook/tables.h"

namespace reports {

// The flights that pass the current filter (PrepareFilter first; with no condition, all).
std::vector<logbook::FlightRecord> FlightsPassingFilter(
    const std::vector<logbook::FlightRecord>& flights);

}  // namespace reports
