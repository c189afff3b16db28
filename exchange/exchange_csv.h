// Flights in and out of the logbook as CSV files: FLYNOTE's own layout (every field,
// exactly, with the aircraft table), and the layouts of widely used electronic logbooks
// (one flights table; two tables, aircraft and flights, in one file), read also from
// field-key exports, crew logbooks and spreadsheets kept like a paper logbook. How each
// column maps is written down in docs/csv_mapping.md.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace exchange {

enum class CsvFormat { Flynote, MyFlightbook, ForeFlight };

// "flynote", "myflightbook", "foreflight" (any case); false for another name.
bool CsvFormatByName(std::string_view name, CsvFormat* format);
const char* CsvFormatName(CsvFormat format);

// Called now and then during long work: what is being done and how far it got.
using ExchangeProgress = void (*)(const char* what, long done, long total);

struct ExportResult {
  long flights = 0;
  long aircraft = 0;  // 0 for a layout without an aircraft table
};

// Writes every flight of the logbook in date order (flights of one date in record order)
// and, where the layout has one, the aircraft table, into the file (replaced in one step
// when it exists). False with *error when it failed; the file is then as it was.
bool ExportCsv(const std::string& file, CsvFormat format, ExportResult* result, std::string* error,
               ExchangeProgress progress = nullptr);

struct ImportResult {
  CsvFormat format = CsvFormat::Flynote;
  long flights = 0;     // flight rows read
  long imported = 0;    // appended (or, in a dry run, that would be)
  long duplicates = 0;  // equal to a flight on file and skipped
  long aircraftAdded = 0;
  std::vector<std::string> errors;    // "line N: reason" of every bad row
  std::vector<std::string> notes;     // duplicates skipped, values cut or folded, columns ignored
  std::vector<std::string> cutTexts;  // every text cut: "line N: field (kept of whole): text"
};

enum ImportStatus {
  kImportDone = 0,      // imported (or, in a dry run, checked)
  kImportBadInput = 1,  // the file has bad rows: nothing was written
  kImportFailed = 2,    // writing failed: the logbook is as it was
};

struct ImportOptions {
  // A CSV file of rows "the file's header,FLYNOTE's field": the field a header of the known
  // layouts ("Total Flight Time", "PIC" ...), a custom column ("Custom1".."Custom5" or its
  // name), or empty to leave the column out.
  std::string columnMap;
};

// Reads the file (its layout recognised from its first rows), checks every row, and when
// every row is good appends the flights that are not on file and the aircraft that are not,
// as one step, rebuilding the indexes once. A dry run checks and counts and writes nothing.
// *error tells why writing failed.
//
// Time with no field of its own (ground trainer sessions, dual given, ground training,
// "[Hours]" columns, columns mapped to a custom column) goes into the custom column named
// for it, else into a free one, which the import names; when none is free the import stops
// before writing. Every other column that holds data and goes into no field is named in
// the notes with what it holds, as are the texts cut to their field's size.
//
// `notes`, when given, takes the notes as they are found (a dry run names every flight on
// file, which for a large file is more than is worth holding), and result->notes stays empty.
using ImportNote = void (*)(const std::string& note);
ImportStatus ImportCsv(const std::string& file, bool dryRun, ImportResult* result,
                       std::string* error, ExchangeProgress progress = nullptr,
                       const ImportOptions* options = nullptr, ImportNote notes = nullptr);

// After an import: the record of what it did (its notes and every text cut, whole) and a
// copy of the file it read, in the home's backups folder beside the backup taken before it
// (named after that backup, or after the time when there was none). *where names the
// record; false with *error when either could not be written.
bool WriteImportRecord(const std::string& file, const ImportResult& result,
                       const std::string& backup, std::string* where, std::string* error);

}  // namespace exchange
