// The logbook tables as the command-line exchanges use them, without the screens: opening
// and reading them, and appending a batch of flights and aircraft as one step that a crash
// cannot cut in half.
//
// An append builds FLIGHT.NEW and AIRCRAFT.NEW, copies of the tables with the new records
// added, beside the tables and commits them; then IMPORT.JNL, naming the copies, is written
// and committed: from that moment the append has happened. The indexes are erased (they are
// derived from the tables), the copies renamed over the tables, the journal erased and the
// indexes built again. FinishPendingImport, run before anything opens the tables, redoes
// the steps after the journal when a crash stopped them, or throws away copies left without
// a journal.
#pragma once

#include <string>
#include <vector>

#include "logbook/tables.h"

namespace app {

// The engine's settings for work without the screens (halting off, deleted records hidden,
// no activity mark) and the configuration read from LOG.CFG in the current directory, for
// the data file location.
void StartQuietEngine();

// Opens PILOT.TBL in area 3, AIRCRAFT.TBL in 2 and FLIGHT.TBL in 1, without their indexes;
// `create` makes missing tables from the templates (and the pilot record with its
// defaults), otherwise a missing table is an empty one left uncreated. False with *error.
bool OpenTablesQuietly(bool create, std::string* error);

// After OpenTablesQuietly: every visible record of the table, in record order.
bool ReadFlights(std::vector<logbook::FlightRecord>* flights, std::string* error);
bool ReadAircraft(std::vector<logbook::AircraftRecord>* aircraft, std::string* error);
// The pilot record (its defaults when there is none).
void ReadPilot(logbook::PilotRecord* pilot);

// An append in steps, for batches too large to hold: BeginAppend closes every work area and
// opens the copy of FLIGHT.TBL; AppendFlight adds one flight to it; CommitAppend adds the
// aircraft and makes it all part of the logbook at once; AbortAppend throws the copy away.
// False with *error when a step failed; the tables are then as they were.
bool BeginAppend(std::string* error);
bool AppendFlight(const logbook::FlightRecord& flight, std::string* error);
// `pilot`, when given, replaces the pilot record in the same step.
bool CommitAppend(const std::vector<logbook::AircraftRecord>& aircraft, std::string* error,
                  const logbook::PilotRecord* pilot = nullptr);
void AbortAppend();

// Appends the flights to FLIGHT.TBL and the aircraft to AIRCRAFT.TBL as one step and
// rebuilds both indexes. Closes every work area first. False with *error when it failed;
// the tables are then as they were.
bool AppendToLogbook(const std::vector<logbook::FlightRecord>& flights,
                     const std::vector<logbook::AircraftRecord>& aircraft, std::string* error);

// Completes or clears an append stopped by a crash; true when there was nothing to do or it
// was done, false with *error otherwise.
bool FinishPendingImport(std::string* error);

// For tests: called with the name of each step of an append as it is reached.
using ImportStepHook = void (*)(const char* step);
void SetImportStepHook(ImportStepHook hook);

}  // namespace app
