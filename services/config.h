// The configuration record: the printers' settings, the main-menu position, the aircraft
// category and class codes and the data file location, kept between runs as LOG.CFG in the
// program's home. LOG.CFG is the record's 388 bytes as they lie in memory (docs/log_cfg.md).
// Also the four colour sets of the screens and windows, and the program-wide flags.
#pragma once

#include <cstdint>

#include "platform/pstring.h"

namespace services {

inline constexpr int kConfigSize = 388;
inline constexpr const char* kConfigFileName = "LOG.CFG";

// Printer n (1 or 2) is element n - 1. Booleans are bytes (0/1) so that any byte read from
// a damaged file is a valid value.
#pragma pack(push, 1)
struct ConfigRecord {
  platform::PStr<30> PrinterName[2];
  std::int16_t NormalWidth[2];
  std::int16_t CompressedWidth[2];
  std::uint8_t CanCompress[2];
  platform::PStr<40> ResetCodes[2];
  platform::PStr<40> CompressCodes[2];
  platform::PStr<12> OutputFileName;
  std::uint8_t LastMenuItem;
  std::uint8_t LastMenu;
  // 1..5 category codes, 6..14 class codes (element i - 1); 4 characters, blank-padded.
  platform::PStr<4> CategoryClassCodes[14];
  platform::PStr<1> DataDrive;
  platform::PStr<30> DataDirectory;
  // Put before every data file name: "X:" when a drive is set, then the directory and "\".
  platform::PStr<33> DataPath;
};
#pragma pack(pop)
static_assert(sizeof(ConfigRecord) == kConfigSize, "LOG.CFG holds exactly 388 bytes");

// The program-wide configuration record; empty until InitConfig succeeds.
extern ConfigRecord* Config;

// Allocates the record and fills the defaults; on failure Config stays empty (the caller
// tests it with MemoryShort). A second call refills the defaults.
void InitConfig();
// Reads LOG.CFG from the current directory into the record, or creates it from the record
// when it does not exist. A short file fills only its own length; failures are silent. A
// LOG.CFG that is there but cannot be read is neither read nor (by SaveConfig) replaced.
void LoadConfig();
// True, with the file and the system's reason, while LOG.CFG is there but cannot be read:
// the data location it names is then unknown.
bool ConfigUnreadable(std::string* why);
// Writes the record over the first 388 bytes of LOG.CFG (bytes beyond are kept), creating
// the file when it is missing. Failures are silent and leave the file as it was. A data
// location (drive, directory, DataPath) still as LoadConfig read it keeps the file's bytes.
void SaveConfig();
// Frees the record (tests, program end).
void FreeConfig();

// The engine and console settings every run starts from, the program's and the tools' and
// tests' alike: console, table and index engines and window stack initialised, coordinate
// mode 1, deleted records hidden, safety and exact matching off, the cursor hidden, the
// beep at 770 Hz once for 100 ms, and halting on errors off (failures are tested after
// each call).
void StartEngineAndConsole();

// The default code i (1..14): "AIR ", "ROT ", ... "N/A ".
const char* DefaultCategoryClassCode(int i);

// Program-wide flags, set once at start.
extern bool BlackAndWhite;
extern bool AtpMode;

// Colour sets 1..4: 1 boxes and dialogues (its enhanced pair is the light bar of choices),
// 2 custom headings and the "F1" mark, 3 the main screen and forms (its enhanced pair is the
// status line), 4 the flight list panel.
struct ColourSet {
  std::uint8_t fg;
  std::uint8_t bg;
  std::uint8_t enhancedFg;
  std::uint8_t enhancedBg;
};
inline constexpr int kBoxColours = 1;
inline constexpr int kHeadingColours = 2;
inline constexpr int kFormColours = 3;
inline constexpr int kListColours = 4;
inline constexpr int kColourSets = 4;
const ColourSet& GetColourSet(int set);
// Makes set n (1..4) the console's current colours.
void UseColourSet(int set);
// Back to the colour defaults (start-up, tests).
void ResetColourSets();
// When BlackAndWhite every set becomes 15, 0, 0, 7; otherwise nothing changes.
void SetBlackAndWhiteColours();

}  // namespace services
