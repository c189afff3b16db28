// The flight configuration: for each field of the flight form's time grid (flight fields
// 16 to 58, the tag grid's cells A1 to K5), what a new flight gets automatically once its
// flight time is typed (nothing, a constant, or the flight time itself) and where Enter
// takes the cursor. Kept as FLIGHT.CFG in the data directory, the record's 301 bytes as
// they lie in memory (docs/flight_cfg.md), and edited in the tag grid window
// (logbook/taggrid.h).
#pragma once

#include <cstdint>

#include "logbook/catalogue.h"
#include "logbook/taggrid.h"
#include "platform/pstring.h"

namespace logbook {

inline constexpr int kFlightConfigSize = 301;
inline constexpr const char* kFlightConfigFileName = "FLIGHT.CFG";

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

// The fill mode of grid field f: 'N', 'C' or 'A' ('N' for an empty mode, without a record
// or outside 16..58).
char FillModeOf(int field);

// The Enter target of grid field f (0 in order, 1 Date, 16..58); 0 without a record or
// outside 16..58.
int FlightNextField(int field);

// Fills the grid fields of logbook::Flight by the fill modes: "C" the constant, "A" the
// flight time for a duration, 1 for a count. True when any field had mode "C" or "A".
bool ApplyFlightDefaults();

}  // namespace logbook
