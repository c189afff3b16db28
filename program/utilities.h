// The maintenance functions of the Utilities menu: rebuilding both index files from their
// tables, the data file location window, and the transfer of the aircraft's current data
// (make and model, category, class, tags) into every flight of that aircraft; and the check
// of every flight against the flight form's plausibility checks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace program {

// The menu's Re-Build Index Files: AIRCRAFT.IND and then FLIGHT.IND built afresh from their
// tables (RebuildIndexes, utilities_internal.h) in its progress box, then a notice of how
// many records each index holds.
void RebuildIndexFiles();

// The window that sets the data files' drive and directory; Esc ends it, forms DataPath and
// saves LOG.CFG. Nothing is tested or moved: the next form opens its tables there.
void DataFileLocation();

// After the warning that the flights' own tags will be lost: every flight whose aircraft is
// on file takes that aircraft's make and model, category, class and tags. The flights are
// converted in a copy of FLIGHT.TBL that replaces the table in one step when all are done,
// so that a stop at any point leaves the old logbook or the converted one. The first
// failure stops it with its ERROR box and leaves every flight as it was. Done, a notice says
// into how many of the flights (those not marked deleted) the data went.
void TransferAircraftData();

// The menu's Check Logbook: every flight of FLIGHT.TBL, in date order, through the flight
// checks. The flights that fail one are listed in a window, each with its first problem
// (Enter shows a line in full, Esc closes the list); a logbook that passes says so, with
// its count of flights. Nothing is changed.
void CheckLogbook();

}  // namespace program
