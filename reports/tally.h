// The tally sheet: the totals of every time column of the logbook (each pilot role split
// into day, night, actual and simulated instrument and cross-country), landings,
// approaches, flight and scheduled time and the number of flights, over all flights or
// those that pass the current filter; shown on a full-screen form and printed.
#pragma once

#include <cstdint>

namespace reports {

// Places in the totals record (durations in minutes, landings and approaches as counts).
// A row's total is its day plus night cells; the approach row's is actual plus simulated.
enum TallyCell : int {
  kTallyFlightTime = 0,
  kTallyScheduled = 1,
  kTallyLandingsDay = 2,       // night 3, total 4
  kTallyApproachesActual = 5,  // simulated 6, total 7
  kTallyPic = 8,               // day, night, actual, simulated, cross-country, total: 8..13
  kTallySic = 14,
  kTallyDual = 20,
  kTallySolo = 26,     // day, night, actual, cross-country, total: 26..30
  kTallyCustom1 = 31,  // day, night, actual, simulated, total; 5 cells per custom column
  kTallyCells = 56,
};

struct TallyTotals {
  // Wider than the minutes of any logbook, so that a damaged record cannot wrap a sum.
  std::int64_t cell[kTallyCells];
  std::int64_t flights;
};

void ZeroTally(TallyTotals* totals);
// Adds up the flights of the current work area (the flight field variables), from GoTop
// through the installed filter to the end, then forms the total cells. False when a table
// call failed (reported with "accessing FLIGHT.TBL"); the sums so far are kept and the total
// cells are not formed.
bool AddUpFlights(TallyTotals* totals);
// The menu entry: the form and its Filter, Calculate, Print and Experience commands.
void TallySheet();
// The printed sheet of the totals to the destination (services::Destination), without asking;
// its filter line names the current filter. True when it was written whole (an output
// failure is reported).
bool PrintTallySheet(const TallyTotals& totals, int destination);

}  // namespace reports
