// The aircraft listing: every aircraft record in identification order, 54 to a page, with
// the pilot's name and the date in each page's heading. ESC stops it.
#pragma once

namespace reports {

// The menu entry: asks for the destination and prints.
void AircraftListing();

}  // namespace reports
