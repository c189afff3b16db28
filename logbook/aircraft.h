// The aircraft records window: a pop-up list of ten aircraft of AIRCRAFT.TBL in
// identification order whose highlighted line is always open for editing. PgUp/PgDn,
// Ctrl-PgUp/Ctrl-PgDn (ten), Ctrl-Home/Ctrl-End move through the aircraft, F3 adds one,
// F4 erases the highlighted one (the table is packed and AIRCRAFT.IND rebuilt), Esc leaves.
// A line is written back whenever it is left, whatever key ended the edit.
#pragma once

#include <string_view>

namespace logbook {

inline constexpr int kAircraftListMode = 0;
// An identification the pilot typed on a flight that is not yet on file: on an empty table
// it is appended at once; otherwise F3 opens a new line already holding it.
inline constexpr int kAircraftAddMode = 1;

// Runs the window modally over the aircraft table, which OpenLogbookTables has opened; the
// caller selects work area 2 first. The aircraft field variables are left holding the last
// aircraft edited or shown. Table failures are shown in an ERROR box and end the window.
void AircraftRecords(int mode, std::string_view identification);

}  // namespace logbook
