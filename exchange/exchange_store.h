// The logbook tables as the command-line exchanges use them, without the screens: opening
// and reading them, and appending a batch of flights and aircraft as one step that a crash
// cannot cut in half.
//
// Every opening goes through the logbook's own (logbook/opening.h): the logbook lock, held
// from then on until logbook::CloseLogbook or the end of the process; an interrupted import
// completed or discarded under it; a table that is there but cannot be read, or is read-only
// for a writing opening, an error naming it, never taken for a missing one.
//
// An append builds FLIGHT.NEW and AIRCRAFT.NEW, copies of the tables with the new records
// added, beside the tables and commits them; then the journal makes them part of the
// logbook (logbook::CommitImportCopies).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "logbook/tables.h"

namespace exchange {

// The engine's settings for work without the screens (halting off, deleted records hidden,
// no activity mark) and the configuration read from LOG.CFG in the current directory, for
// the data file location.
void StartQuietEngine();

// Opens PILOT.TBL in area 3, AIRCRAFT.TBL in 2 and FLIGHT.TBL in 1, without their indexes,
// after the logbook's opening. Read: a place without any table is an error; ReadOrEmpty:
// it reads as an empty logbook; Write: every table must be writable, and a place without
// any table gets a new logbook (the program's first-run creation). False with *error.
enum class QuietOpen { Read, ReadOrEmpty, Write };
bool OpenTablesQuietly(QuietOpen how, std::string* error);
// What the openings since the last call found to tell the pilot (an interrupted import
// discarded, ...), emptied.
std::vector<std::string> TakeOpeningNotes();

// After OpenTablesQuietly: every visible record of the table, in record order.
bool ReadFlights(std::vector<logbook::FlightRecord>* flights, std::string* error);
bool ReadAircraft(std::vector<logbook::AircraftRecord>* aircraft, std::string* error);
// The pilot record (its defaults when there is none).
void ReadPilot(logbook::PilotRecord* pilot);

// After OpenTablesQuietly: the record numbers of the visible flights in date order, flights
// of one date in record order. Only the numbers are held, so that a walk over the whole
// logbook in that order (ReadFlightBatch) keeps its memory whatever the logbook's size.
bool FlightsInDateOrder(std::vector<std::int32_t>* records, std::string* error);
// The flights of records[from .. from + count) (cut at the end), read in that order.
bool ReadFlightBatch(const std::vector<std::int32_t>& records, std::size_t from, std::size_t count,
                     std::vector<logbook::FlightRecord>* flights, std::string* error);
// Flights a streamed export reads and writes at a time.
inline constexpr std::size_t kFlightBatch = 1024;

// An append in steps, for batches too large to hold: BeginAppend closes every work area and
// opens the copy of FLIGHT.TBL; AppendFlight adds one flight to it (held with the next ones
// and written with them in one write, about 256 KiB at a time); CommitAppend writes what is
// held, adds the aircraft and makes it all part of the logbook at once; AbortAppend throws
// the copy away.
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

// Takes the logbook lock and completes or clears an append stopped by a crash; true when
// there was nothing to do or it was done, false with *error otherwise.
bool FinishPendingImport(std::string* error);

// For tests: called with the name of each step of an append and of its journal as it is
// reached.
using ImportStepHook = void (*)(const char* step);
void SetImportStepHook(ImportStepHook hook);

}  // namespace exchange
