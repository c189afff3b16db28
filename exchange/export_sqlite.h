// A copy of the logbook as an SQLite database, for pilots who query their flying with SQL
// or a spreadsheet: tables pilot, aircraft and flights with typed columns (dates as ISO
// text, durations as whole minutes, times of day as HH:MM text, NULL for no date or time),
// the custom time columns named as the pilot record names them, and the view tally_sheet
// with the totals of every column. The columns are listed in docs/csv_mapping.md.
#pragma once

#include <string>

namespace exchange {

// The layout's number, in the database's user_version: a later layout gets a greater one.
// Layout 1: aircraft keyed by `id` (record order) and indexed by aircraft_id, flights indexed
// by date and by aircraft_id. Copies without a number (0) had no keys but the flights' id.
inline constexpr int kSqliteLayoutVersion = 1;

struct SqliteExportResult {
  long flights = 0;
  long aircraft = 0;
};

// Builds the database in a file of its own, the flights in date order a batch at a time, and
// hands it over by platform/output.h's rules (a file replaced only when the new one is
// complete and committed, a pipe or device written into from the finished file; "-" is
// refused). False with *error when it failed; the file is then as it was.
bool ExportSqlite(const std::string& file, SqliteExportResult* result, std::string* error);

}  // namespace exchange
