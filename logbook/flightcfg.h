// The flight configuration: for each field of the flight form's time grid (flight fields
// 16 to 58, the tag grid's cells A1 to K5), what a new flight gets automatically once its
// flight time is typed (nothing, a constant, or the flight time itself) and where Enter
// takes the cursor. Kept as FLIGHT.CFG in the data directory, the record's 301 bytes as
// they lie in memory (docs/flight_cfg.md), and edited in the tag grid window.
#pragma once

#include <cstdint>

#include "logbook/catalogue.h"
#include "platform/pstring.h"

namespace logbook {

inline constexpr int kFlightConfigSize = 301;
inline constexpr const char* kFlightConfigFileName = "FLIGHT.CFG";

// The grid fields, in row order: A1, C1..K1 (16..25), A2, C2..K2 (26..35), C3..F3 (36..39),
// B4, C4..K4 (40..49), B5, C5..E5, G5..K5 (50..58).
inline constexpr int kFirstGridField = kFieldLandingsDay;
inline constexpr int kLastGridField = kFieldCustom5Simulated;
inline constexpr int kGridFields = kLastGridField - kFirstGridField + 1;  // 43

// Enter targets: the editor's own order, or field 1 (Date, shown as "EX"); else 16..58.
inline constexpr std::uint8_t kNextInOrder = 0;
inline constexpr std::uint8_t kNextExit = kFieldDate;

#pragma pack(push, 1)
// Entry f - 16 of each array belongs to grid field f.
struct FlightConfigRecord {
  std::uint8_t NextField[kGridFields];
  platform::PStr<1> FillMode[kGridFields];  // "N" nothing, "C" constant, "A" automatic
  std::int32_t Constant[kGridFields];       // a count, or minutes for durations
};
#pragma pack(pop)
static_assert(sizeof(FlightConfigRecord) == kFlightConfigSize, "FLIGHT.CFG holds 301 bytes");

// The grid: rows 1 Day, 2 Night, 3 X-Country, 4 Actual, 5 Simulated; columns 1 (A)
// landings, 2 (B) approaches, 3..6 (C..F) PIC, SIC, DUAL, SOLO, 7..11 (G..K) the custom
// columns. Cell of grid field f; false (nothing set) outside 16..58.
bool GridCellOf(int field, int* row, int* column);
// The field of a cell; 0 for the cells that do not exist and outside the grid.
int GridFieldAt(int row, int column);
// The cell's name ("A1" .. "K5") of grid field f; empty outside 16..58.
const char* GridCellName(int field);
// The int32 variable of grid field f in logbook::Flight (packed: not aligned, so read and
// write it with memcpy or the two procedures below); nullptr outside 16..58.
void* GridFieldVariable(int field);
// Its value; 0 outside 16..58.
std::int32_t GridFieldValue(int field);
void SetGridFieldValue(int field, std::int32_t value);
// Columns A and B hold counts, the others durations.
bool GridFieldIsCount(int field);

// The most a time of the flight form or a constant of the grid takes, either sign: 9999.9
// hours, and 9999 for a count. A table field would keep only the first digits of more.
inline constexpr std::int32_t kMostGridMinutes = 599994;
inline constexpr std::int32_t kMostGridCount = 9999;
// Whether the value is within them, for a count or a duration.
bool WithinGridLimit(std::int32_t value, bool count);

// The record of the open flight form; empty until InitFlightConfig succeeds.
extern FlightConfigRecord* FlightConfig;

// Allocates the record with its defaults (every mode "N", constant 0, Enter in order).
// True when it failed: the MemoryShort box has been shown and FlightConfig stays empty.
bool InitFlightConfig();
// Sets the defaults in a record.
void SetFlightConfigDefaults(FlightConfigRecord* record);
// Reads DataPath + "FLIGHT.CFG" into the record; creates the file from the record when it
// does not exist. A file that cannot be read whole, or holds values no grid field can have,
// is shown in an ERROR box ("reading FLIGHT.CFG") and leaves the record as it was; the
// file is not touched.
void ReadFlightConfig();
// Writes the record over the first 301 bytes of DataPath + "FLIGHT.CFG", creating it when
// missing. True on failure, after the ERROR box ("writing FLIGHT.CFG").
bool WriteFlightConfig();
void FreeFlightConfig();

// The Enter target of grid field f (0 in order, 1 Date, 16..58); 0 without a record or
// outside 16..58.
int FlightNextField(int field);

// Fills the grid fields of logbook::Flight by the fill modes: "C" the constant, "A" the
// flight time for a duration, 1 for a count. True when any field had mode "C" or "A".
bool ApplyFlightDefaults();

// The tag grid window over the record (flight form F10): moves, edits the cells' Enter
// targets, fill modes and constants, and writes FLIGHT.CFG when it closes (Esc).
void TagGridWindow();

}  // namespace logbook
