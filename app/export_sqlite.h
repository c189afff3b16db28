// A copy of the logbook as an SQLite database, for pilots who query their flying with SQL
// or a spreadsheet: tables pilot, aircraft and flights with typed columns (dates as ISO
// text, durations as whole minutes, times of day as HH:MM text, NULL for no date or time),
// the custom time columns named as the pilot record names them, and the view tally_sheet
// with the totals of every column. The columns are listed in docs/csv_mapping.md.
#pragma once

#include <string>

namespace app {

struct SqliteExportResult {
  long flights = 0;
  long aircraft = 0;
};

// Writes the database beside the file and renames it over the file when complete. False
// with *error when it failed; the file is then as it was.
bool ExportSqlite(const std::string& file, SqliteExportResult* result, std::string* error);

}  // namespace app
