// The flight records form: the logbook itself. One flight in full on "FLFORM", a panel of
// seven flights around it in date order, and the keys of the command line "FLCMD": PgUp,
// PgDn, Ctrl-PgUp, Ctrl-PgDn (seven), Ctrl-Home, Ctrl-End move; F2 edits, F3 appends flight
// after flight, F4 erases (the table is packed and FLIGHT.IND rebuilt), F5 filters, F6 the
// aircraft records, F7 the customisation window, F10 the tag grid, Esc leaves. An edit is
// written to FLIGHT.TBL (flushed) when it is left, whatever key ended it.
#pragma once

#include "store/table.h"

namespace logbook {

// The filter procedures the form calls for F5. They live in the reports library, which is
// built over this one, so the program hands them in; any that is missing makes F5 a no-op.
struct FlightFormFilter {
  void (*useFlightFields)() = nullptr;   // installs the flight fields as the filter's catalogue
  void (*filterForm)() = nullptr;        // the filter editor
  bool (*prepare)() = nullptr;           // true when the current filter has a condition
  store::RecordFilter passes = nullptr;  // the record filter of the flight work area
};

// The main menu's Logbook > Flight Records. Returns on Esc in the command state, or after
// a table failure has been shown in an ERROR box (the tables may then still be open).
void FlightRecordsForm(const FlightFormFilter& filter);

// Screen places of the flight list panel and the filter indicator (row, column from 0).
inline constexpr int kFlightListTop = 4;
inline constexpr int kFlightListEntries = 7;
inline constexpr int kFlightListLeft = 44;
inline constexpr int kFlightListRight = 78;
inline constexpr int kFilterMarkRow = 2;
inline constexpr int kFilterMarkCol = 55;

}  // namespace logbook
