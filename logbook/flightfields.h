// The fields of the flight form ("FLFORM") as the field editor sees them: the 58 flight
// fields over logbook::Flight at their places, with their pictures, Ctrl-Enter values,
// grid moves and the checks run on leaving a field (aircraft look-up, category and class
// pick lists, flight time from departure and arrival, the grid's auto-fill of a new
// flight). Also the custom column headings and the form's customisation window ("FLCUST").
//
// Field numbers are those of the flight field catalogue; 5, 6, 8 and 9 exist only in
// airline-pilot mode (services::AtpMode).
#pragma once

#include <cstdint>

#include "platform/pstring.h"

namespace logbook {

// What Ctrl-Enter copies into Date, From, To, AircraftId and FlightNumber. The form sets
// them from the last flight shown or appended (SetDittoFromFlight).
struct FlightDittoValues {
  std::int32_t Date = -1;
  platform::PStr<6> From;  // the previous flight's destination
  platform::PStr<6> To;    // the previous flight's departure point
  platform::PStr<8> AircraftId;
  platform::PStr<5> FlightNumber;
};
extern FlightDittoValues FlightDitto;

// Ditto values from logbook::Flight: date, its To as departure, its From as destination,
// its aircraft, the first 5 characters of its flight number.
void SetDittoFromFlight();

// Called by the form before each ReadGets over the flight fields: whether the flight is
// being appended (the grid auto-fill and the cursor's jump past the aircraft data work
// only then) and the aircraft identification before the edit, which the aircraft
// look-up compares with. sameFlight: the edit goes on over the flight of the last call (the
// pilot went back to correct it), which keeps what the automatic fill put in the grid.
//
// Night time typed in a column whose day cell still holds the automatic fill takes its
// share from the day cell: day is the flight time less the night (for landings, the one
// landing less the night ones); a flight flown wholly at night in a role takes the
// automatic day landing to the night too.
void BeginFlightEdit(bool appending, bool sameFlight = false);

// ClearGets, PilotName at row 2 column 2, the flight fields, ShowGets. The Enter targets of
// the grid come from FlightConfig (in order without it); durations take the pilot's
// TimeFormat. Called whenever the form is redrawn, and by the aircraft look-up itself.
void DefineFlightFields();

// The five custom column headings on row 14 (columns 45 to 78 cleared first).
void WriteCustomHeadings();

// The customisation window over the pilot record (flight form F7): time format, default
// aircraft, custom headings and the currency rules; written to PILOT.TBL when it closes
// with Esc. Work area 1 is current on return.
void FlightFormCustomisation();

}  // namespace logbook
