// The aircraft listing: every aircraft record in identification order, 54 to a page, with
// the pilot's name and the date in each page's heading. ESC stops it.
#pragma once

namespace reports {

// The menu entry: asks for the destination and prints.
void AircraftListing();
// The listing to the destination (services::Destination), without asking: the logbook tables
// open, the aircraft area current. True when it was written whole (not stopped by Esc or a
// table or output failure, which are reported).
bool PrintAircraftListing(int destination);

}  // namespace reports
