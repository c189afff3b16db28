// The flight field catalogue: the 58 numbered flight fields that filters, flight reports,
// the flight form and the flight configuration grid name by number, with everything needed
// to show, type, compare and total each one, as the table of flight fields
// (logbook/flight_fields.h) gives them. Pure look-ups: the custom column names and the
// time format are read from the pilot record at each call, and every reference points into
// the flight field variables (logbook/tables.h).
//
// Numbers outside 1..58 get neutral answers: heading " ", column width 1, not totalled,
// label of 20 blanks, no reference, kind 0, empty picture, width 0, decimals 0.
#pragma once

#include <cstdint>
#include <string>

namespace logbook {

inline constexpr int kFlightFieldCount = 58;

// The field numbers, each named after its variable in logbook::Flight (the rows of
// logbook/flight_fields.def). FLIGHT.CFG, filter and report definition files store these
// numbers.
enum FlightFieldNumber : std::int16_t {
#define FLIGHT_FIELD(number, member, ...) kField##member = number,
#include "logbook/flight_fields.def"
#undef FLIGHT_FIELD
};
static_assert(kFieldCustom5Simulated == kFlightFieldCount);

// The report column heading, padded with blanks or cut to the column width.
std::string FlightColumnHeading(std::int16_t field);
// One more than the widest text the report column prints.
std::uint8_t FlightColumnWidth(std::int16_t field);
// A flight report adds the field up (fields 7, 8 and 16 to 58).
bool FlightFieldTotalled(std::int16_t field);
// The name in pick lists and editor lines, exactly 20 characters.
std::string FlightFieldLabel(std::int16_t field);
// The field's variable in logbook::Flight; nullptr outside 1..58.
void* FlightFieldRef(std::int16_t field);
// The field editor's value kind: 2 count, 5 text, 6 date, 7 time of day, 8 duration.
std::uint8_t FlightFieldKind(std::int16_t field);
// "@!" for coded texts, "M" for the clock times, the pilot's TimeFormat for durations.
std::string FlightFieldPicture(std::int16_t field);
// Display and entry width in a filter line.
std::int16_t FlightFieldWidth(std::int16_t field);
// 1 for durations, else 0.
std::int16_t FlightFieldDecimals(std::int16_t field);
// The capacity of a text field's string (kind 5); 0 for the other kinds and outside 1..58.
int FlightFieldCapacity(std::int16_t field);

}  // namespace logbook
