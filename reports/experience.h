// The experience table of a certificate or rating application (the "Record of Pilot Time"
// of FAA form 8710-1): per aircraft category and per kind of ground trainer the total time,
// instruction received, solo, PIC and SIC, the cross-country and night cells, instrument
// time, night takeoffs and landings and the number of flights, added up from the flights.
//
// Aircraft rows take the flights of their category code (AIR, ROT, GLI, LTA; powered lift
// has no code). A flight is a ground-trainer session when one of the pilot's custom columns
// named FFS, FTD or ATD (AATD, BATD) holds time on it: that column's day and night time is
// the session's time and its row; a column named SIM (ground-trainer time of no stated
// kind), or a flight in the ground-trainer category (GND), holds a session whose kind the flight's
// make and model names (a word FFS, FTD, ATD, AATD, BATD); a session of no known kind is counted
// apart, as is a flight of no known category.
//
// A role's instrument time is logged with each role that flew it: a flight's instrument
// time is the largest actual time of its roles plus the largest simulated time (and the
// actual and simulated time of a session's column). Night takeoffs and landings count as
// instruction received when the flight has night instruction received, as PIC when it has
// night PIC time. Times are minutes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "logbook/tables.h"

namespace reports {

enum ExperienceRow : int {
  kRowAirplane,
  kRowRotorcraft,
  kRowPoweredLift,
  kRowGlider,
  kRowLighterThanAir,
  kRowFfs,
  kRowFtd,
  kRowAtd,
  kExperienceRows
};

struct ExperienceCells {
  std::int64_t total = 0;
  std::int64_t instructionReceived = 0;
  std::int64_t solo = 0;
  std::int64_t pic = 0;
  std::int64_t sic = 0;
  std::int64_t xcInstructionReceived = 0;
  std::int64_t xcSolo = 0;
  std::int64_t xcPic = 0;
  std::int64_t instrument = 0;
  std::int64_t nightInstructionReceived = 0;
  std::int64_t nightLandings = 0;
  std::int64_t nightPic = 0;
  std::int64_t nightLandingsPic = 0;
  std::int64_t flights = 0;
};

struct ExperienceTable {
  ExperienceCells rows[kExperienceRows];
  std::int64_t unknownSessions = 0;  // ground-trainer sessions of no known kind
  std::int64_t unknownSessionTime = 0;
  std::int64_t unknownCategory = 0;  // flights of no category code
};

// The row's name in JSON ("airplane" ... "atd") and on paper ("Airplane" ... "ATD").
const char* ExperienceRowKey(int row);
const char* ExperienceRowName(int row);

// Adds the flight to the table; custom column names are the pilot's.
void AddExperience(const logbook::FlightRecord& flight, const logbook::PilotRecord& pilot,
                   ExperienceTable* table);
ExperienceTable Experience(const std::vector<logbook::FlightRecord>& flights,
                           const logbook::PilotRecord& pilot);

// The table as text lines of at most 76 columns: the rows as columns, the cells as lines,
// durations in the pilot's time format.
std::vector<std::string> ExperienceReport(const ExperienceTable& table,
                                          const logbook::PilotRecord& pilot,
                                          const std::string& filterTitle);
// One JSON object per row (row, total, instruction_received, ..., flights).
std::string ExperienceJson(const ExperienceTable& table);

// The tally sheet offers this: the table of the flight work area's flights that pass its
// record filter, on the screen, where the pilot may print it.
void ExperienceScreen(const std::string& filterTitle);

}  // namespace reports
