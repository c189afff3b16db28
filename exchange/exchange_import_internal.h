// The import of CSV files (exchange/exchange_csv.h) in its parts: the reading of rows
// (exchange_import.cpp), of headers and custom columns (exchange_import_header.cpp), the
// flights on file already (exchange_import_duplicates.cpp) and the report of what was carried
// (exchange_import_report.cpp). The state of one import and what the parts call of each
// other. Not for other modules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "exchange/exchange_csv.h"
#include "exchange/exchange_csv_internal.h"

namespace exchange::importing {

using namespace layouts;

constexpr std::size_t kMostErrorsListed = 200;
constexpr long kProgressEvery = 5000;
constexpr long kDuplicatesNamed = 10;

enum class Section { None, Aircraft, Flights };

// A line of the pilot's column map: the file's header (as a key) and the field it stands
// for: a header of the known layouts, a custom column 1..5, or nothing.
struct MapEntry {
  std::string key;
  std::string target;  // a known header's key
  int slot = 0;        // a custom column
  bool leftOut = false;
  long line = 0;
  mutable bool used = false;  // a header of the file was read through it
};

// Time of a column with no field of its own, kept in a custom column of the pilot record.
struct CustomTime {
  std::string header;  // the file's
  std::string name;    // the custom column's name it goes under
  int slot = 0;        // 1..5 once it has one; -1: none was free
  bool fixed = false;  // the slot was given by the column map
  long long minutes = 0;
  bool named = false;  // this import named the column
};

// What a column of the flights header that goes into no field holds.
struct ColumnStat {
  long rows = 0;  // rows with a value
  bool counts = true, durations = true, flags = true;
  long long countSum = 0, minutesSum = 0;
  long marked = 0;
  std::int32_t lastMarked = -1;  // the latest date of a marked row
  bool noHome = false;           // time that found no custom column: the import stops
};

// Texts cut to a field's size: how many and on which lines.
struct CutTexts {
  std::string what;
  std::size_t capacity = 0;
  long count = 0;
  std::vector<long> lines;
};

// The flights on file, for finding those a file holds again: each by its record number,
// read again from the flight table (or its copy, which keeps the numbers) when compared, and
// found through the hash of the fields every layout carries exactly. So the memory is a few
// bytes a flight, whatever the flights hold.
struct OnFile {
  std::vector<std::int32_t> record;                              // the record number of flight i
  std::vector<std::pair<std::uint64_t, std::uint32_t>> buckets;  // (BucketOf, i), in order
  std::vector<bool> matched;  // flight i already stands for a flight of the file
  // The comparison keys kept so far (false: the flight cannot be compared).
  std::unordered_map<std::uint32_t, std::pair<bool, std::string>> keys;
  std::pair<bool, std::string> lastKey;  // the last one worked out
  std::string fileKey;                   // the key of the flight of the file at hand
};

// What flights are compared by: the columns of FLYNOTE's layout the file's header names, or
// the fields of another layout's header.
struct Comparison {
  bool generic = false;
  bool column[std::size(kFlightColumns)] = {};
  bool has[gCount] = {};
};

struct Import {
  ImportResult* result = nullptr;
  CsvFormat format = CsvFormat::Flynote;
  ExchangeProgress progress = nullptr;
  ImportNote noteSink = nullptr;  // takes the notes as they are found, instead of result
  long notesCapped = 0;           // the notes of Note so far
  long badRows = 0;
  std::string tailwheelTag;  // the pilot record's, for aircraft with a tailwheel

  bool dryRun = false;
  int quiet = 0;  // while above 0, rows are read without reports (a flight on file compared)
  OnFile onFile;
  Comparison compare;
  std::unordered_map<std::string, AircraftRecord> aircraftOnFile;
  std::unordered_map<std::string, std::size_t> newAircraftAt;
  std::vector<AircraftRecord> newAircraft;
  bool writing = false;  // the flights go into the append in progress
  bool writeFailed = false;
  std::string writeError;

  // The current table of the file.
  Section section = Section::None;
  bool wantHeader = false;
  std::vector<std::string> header;
  std::vector<int> columnOf;  // per cell: a column of FLYNOTE's layout or a Generic field
  long headerLine = 0;
  bool flightsHeader = false;  // a flights header was read
  long flightRows = 0;         // rows under it

  // The pilot's column map: header keys and what they stand for.
  std::vector<MapEntry> map;

  // The pilot record, with the custom columns this import names.
  PilotRecord pilot;
  bool pilotChanged = false;
  CustomTime custom[kCustomTimes];
  std::vector<ColumnStat> stats;  // per cell of the flights header
  std::vector<CutTexts> cuts;
  std::unordered_map<std::string, std::string> tailCutFrom;  // cut identification: the whole
  // The aircraft table's columns that go into no field, and how many aircraft fill each.
  std::vector<std::pair<std::string, long>> aircraftUncarried;
};

// The cells of another program's row by field; false (reported) for a wrong value.
struct GenericRow {
  std::string text[gCount];
  bool has[gCount] = {};
};

// A bad row: counted, and its reason listed (up to kMostErrorsListed).
void Bad(Import* im, long line, const std::string& reason);

// Hands the note on as it is found, or keeps it in the result.
void Tell(Import* im, std::string note);

// A note on a row (values cut or folded, ...), up to kMostErrorsListed of them.
void Note(Import* im, long line, const std::string& text);

// A row whose cells are all blank.
bool BlankRow(const std::vector<std::string>& cells);

// The flight of another program's row, all but the aircraft's data; false (reported) for
// a wrong value. *trainer: the row is a session in a ground trainer.
bool GenericFlight(Import* im, long line, const GenericRow& row, FlightRecord* out,
                   bool* trainer = nullptr);

// A cell's header as the layouts' headers are matched: case, blanks and underscores aside,
// and without the suffix of the aviation authority the column is for.
std::string ColumnKey(std::string_view cell);

// The custom column of the pilot record named `name`; 0 when none is.
int NamedSlot(const PilotRecord& pilot, std::string_view name);

// A custom column for time of kind k of the file: the one named for it, else the first free
// one, named now; -1 when there is none.
void PlaceCustomTime(Import* im, int k);

// The column map's line for a header key; nullptr when the map has none.
const MapEntry* MapEntryOf(const Import& im, const std::string& key);

// Maps the header's cells; false (the header reported) when a required column is missing.
bool MapHeader(Import* im, const std::vector<std::string>& cells, long line, const Synonym* syn,
               std::size_t n, std::initializer_list<int> required,
               std::initializer_list<const char*> requiredNames);

// Maps the header of a table of FLYNOTE's own layout; false (reported) when a required
// column is missing.
bool MapFlynoteHeader(Import* im, const std::vector<std::string>& cells, long line,
                      const Column* columns, std::size_t n,
                      std::initializer_list<const char*> required);

// A row of FLYNOTE's layout with as many cells as its header; false (reported) otherwise.
bool RightCellCount(Import* im, const std::vector<std::string>& cells, long line);

// Sets what flights are compared by from the flights header just mapped.
void CompareByHeader(Import* im);

// True when a flight on file equals the flight and does not yet stand for another flight
// of the file; it then stands for this one. So as many equal flights of a file are skipped
// as there are on file.
bool TakeFlightOnFile(Import* im, const FlightRecord& f);

// The flight in words for a note: date, aircraft, From, To and flight time.
std::string FlightNamed(const FlightRecord& f);

// What is on file: the flights' comparison keys and the aircraft, from the tables the
// import's opening left open.
bool LoadOnFile(Import* im, std::string* error);

// The pilot's column map: rows of the file's header and FLYNOTE's field. False with the
// bad lines reported.
bool LoadColumnMap(Import* im, const std::string& file, std::string* error);

// A note of the report of what was carried: never left out for the number of notes.
void Tell(Import* im, long line, const std::string& text);

// Before anything is written: per column of the flights header that goes into no field of
// its own, where it went or what was left out; time that has no custom column to go into
// stops the import.
void ReportCarried(Import* im);

// The aircraft table's columns that go into no field, in one note.
void ReportAircraftColumns(Import* im);

// The texts cut to their field's size, with the lines of the first of them.
void ReportCuts(Import* im);

}  // namespace exchange::importing
