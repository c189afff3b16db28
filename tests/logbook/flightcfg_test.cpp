// The flight configuration: FLIGHT.CFG read, created and written at the offsets of
// docs/flight_cfg.md, damaged files refused whole, the grid auto-fill, and the tag grid
// window driven by keys through the memory console.
#include "logbook/flightcfg.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "logbook/catalogue.h"
#include "logbook/tables.h"
#include "platform/files.h"
#include "platform/keys.h"
#include "platform/memconsole.h"
#include "services/config.h"
#include "store/core.h"
#include "store/table.h"
#include "tests/logbook/logbook_test_support.h"
#include "ui/console.h"
#include "ui/console_internal.h"
#include "ui/fields.h"
#include "ui/format.h"
#include "ui/screenlib.h"
#include "ui/screenlib_internal.h"
#include "ui/windows.h"
#include "ui/windows_internal.h"

namespace {

// A field of a packed record as a value: gtest takes its arguments by reference, and a
// reference to an unaligned member is undefined.
std::int32_t V(std::int32_t value) { return value; }

using logbook::Flight;
using logbook::FlightConfig;
using logbooktest::ReadBytes;
using logbooktest::WriteBytes;
using platform::PressKey;
using platform::PressKeys;
using platform::TypeText;

// Byte offsets of grid field f's entries in the file.
int NextAt(int f) { return f - 16; }
// The first 43 bytes hold one Enter target per field, so the modes begin at 43. A mode takes two
// bytes, a length and then its letter, which is why the tests write the letter at ModeAt(f) + 1.
// Field 58 gives 43 + 2 * 42 = 127.
int ModeAt(int f) { return 43 + 2 * (f - 16); }
// 43 target bytes and 86 mode bytes put the constants at 129, four bytes each. Field 58 starts at
// 129 + 4 * 42 = 297, so the record ends at 301 bytes.
int ConstantAt(int f) { return 129 + 4 * (f - 16); }

// Builds the expected default file without the code under test: targets and constants of 0, and
// mode N with length 1 for the 43 grid fields.
std::string DefaultBytes() {
  std::string bytes(301, '\0');
  for (int f = 16; f <= 58; ++f) {
    bytes[ModeAt(f)] = 1;
    bytes[ModeAt(f) + 1] = 'N';
  }
  return bytes;
}

// Writes the value low byte first, whatever the byte order of the machine running the test: 90
// becomes 5A 00 00 00 and -5 becomes FB FF FF FF. The string must already have four bytes at the
// offset, since nothing is appended.
void PutLong(std::string* bytes, int at, std::int32_t value) {
  std::uint32_t v = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) (*bytes)[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Sets up the configuration record that tests reach through the global FlightConfig pointer, and
// adds a search of the recorded screens for message boxes.
class FlightConfigTest : public logbooktest::LogbookTest {
 protected:
  // The screens at key waits whose words, read row by row, hold the sentence (a box wraps
  // its text over several rows).
  int BoxesSaying(const std::string& sentence) const {
    int n = 0;
    for (const std::string& screen : console_.screens) {
      std::string words;
      for (char ch : screen) {
        // Letters, digits, dots and double quotes are kept; a run of anything else, such as frame
        // characters or a line end, becomes one blank. A sentence broken over two rows then reads
        // as one, but words standing beside the box on those rows would land in the middle of it.
        bool keep = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') ||
                    (ch >= '0' && ch <= '9') || ch == '.' || ch == '"';
        if (keep) {
          words += ch;
        } else if (!words.empty() && words.back() != ' ') {
          words += ' ';
        }
      }
      // A screen counts once however often it holds the sentence, so the result is a number of
      // screens.
      n += words.find(sentence) != std::string::npos ? 1 : 0;
    }
    return n;
  }

  // The screen library goes into slot 1 if its file is there, so tests that need no windows can
  // run without it. InitFlightConfig returns true on failure, and the fatal check keeps the test
  // body from running without a record.
  void SetUp() override {
    LogbookTest::SetUp();
    ui::SetBeep(770, 1, 100);
    if (logbooktest::Exists("FNSCRN.COL")) ui::OpenScreenLibrary(1, "FNSCRN.COL", true);
    ASSERT_FALSE(logbook::InitFlightConfig());
  }
  // Undoes SetUp in reverse order, releasing the record before the base fixture ends.
  void TearDown() override {
    logbook::FreeFlightConfig();
    LogbookTest::TearDown();
  }

  // Compares the raw bytes, which works because the packed record has no padding of undefined
  // content. The defaults go into a local record, so FlightConfig is not disturbed.
  static bool IsDefault(const logbook::FlightConfigRecord& r) {
    logbook::FlightConfigRecord d;
    logbook::SetFlightConfigDefaults(&d);
    return std::memcmp(&r, &d, sizeof d) == 0;
  }
};

// A missing file is no error: reading creates it and shows no message. An empty file is a
// different case, which the damage test expects to be refused.
TEST_F(FlightConfigTest, MissingFileIsCreatedFromTheDefaults) {
  ASSERT_FALSE(logbooktest::Exists("FLIGHT.CFG"));
  logbook::ReadFlightConfig();
  ASSERT_TRUE(logbooktest::Exists("FLIGHT.CFG"));
  EXPECT_EQ(ReadBytes("FLIGHT.CFG"), DefaultBytes());
  EXPECT_TRUE(IsDefault(*FlightConfig));
  EXPECT_EQ(console_.CountShowing("FLIGHT.CFG"), 0);
}

TEST_F(FlightConfigTest, FileIsKeptInTheDataDirectory) {
  std::filesystem::create_directory("DATA");
  services::Config->DataPath = "DATA\\";
  logbook::ReadFlightConfig();
  EXPECT_TRUE(logbooktest::Exists("DATA/FLIGHT.CFG"));
  EXPECT_FALSE(logbooktest::Exists("FLIGHT.CFG"));
}

// Sets entries near the start and at the end of the arrays, so a wrong start or stride shows up as
// a misplaced byte. The array index is the field number less 16.
TEST_F(FlightConfigTest, RecordRoundTripsAtItsOffsets) {
  FlightConfig->NextField[17 - 16] = logbook::kNextExit;
  FlightConfig->NextField[58 - 16] = 40;
  FlightConfig->FillMode[16 - 16] = "A";
  FlightConfig->FillMode[18 - 16] = "C";
  FlightConfig->Constant[18 - 16] = 90;
  FlightConfig->Constant[58 - 16] = -5;
  ASSERT_FALSE(logbook::WriteFlightConfig());

  std::string expected = DefaultBytes();
  // The exit target is stored as 1, a number that cannot be mistaken for a grid field.
  expected[NextAt(17)] = 1;
  expected[NextAt(58)] = 40;
  expected[ModeAt(16) + 1] = 'A';
  expected[ModeAt(18) + 1] = 'C';
  PutLong(&expected, ConstantAt(18), 90);
  PutLong(&expected, ConstantAt(58), -5);
  ASSERT_EQ(ReadBytes("FLIGHT.CFG"), expected);

  // Dropping the record and making a new one means that the values checked below must come from
  // the file.
  logbook::FreeFlightConfig();
  ASSERT_FALSE(logbook::InitFlightConfig());
  logbook::ReadFlightConfig();
  EXPECT_EQ(logbook::FlightNextField(17), 1);
  EXPECT_EQ(logbook::FlightNextField(58), 40);
  // Index 0 is field 16; below, 2 is field 18 and 42 is field 58.
  EXPECT_EQ(FlightConfig->FillMode[0].str(), "A");
  EXPECT_EQ(V(FlightConfig->Constant[2]), 90);
  EXPECT_EQ(V(FlightConfig->Constant[42]), -5);
  EXPECT_EQ(console_.CountShowing("FLIGHT.CFG"), 0);
}

// Writing must replace the first 301 bytes in place without truncating the file. Field 20's target
// goes from 25 back to 0, which proves that the record part was rewritten while the tail stayed.
TEST_F(FlightConfigTest, WritingKeepsBytesBeyondTheRecord) {
  std::string bytes = DefaultBytes() + "trailing";
  bytes[NextAt(20)] = 25;
  WriteBytes("FLIGHT.CFG", bytes);
  logbook::ReadFlightConfig();
  EXPECT_EQ(logbook::FlightNextField(20), 25);
  FlightConfig->NextField[20 - 16] = 0;
  ASSERT_FALSE(logbook::WriteFlightConfig());
  EXPECT_EQ(ReadBytes("FLIGHT.CFG"), DefaultBytes() + "trailing");
}

// One way to spoil a valid image, applied in place. The lambdas capture nothing, so they convert
// to plain function pointers.
struct Damage {
  const char* name;
  void (*apply)(std::string* bytes);
};

// Valid targets are 0, the exit value 1 and the grid fields 16 to 58, so 2, 15, 59 and 255 must be
// refused. Valid mode letters are N, A and C, in capitals. The first three cases are files shorter
// than 301 bytes.
const Damage kDamages[] = {
    {"empty file", [](std::string* b) { b->clear(); }},
    {"one byte short", [](std::string* b) { b->pop_back(); }},
    {"half a record", [](std::string* b) { b->resize(150); }},
    {"Enter target 2", [](std::string* b) { (*b)[NextAt(30)] = 2; }},
    {"Enter target 15", [](std::string* b) { (*b)[NextAt(30)] = 15; }},
    {"Enter target 59", [](std::string* b) { (*b)[NextAt(58)] = 59; }},
    {"Enter target 255", [](std::string* b) { (*b)[NextAt(16)] = static_cast<char>(255); }},
    {"fill mode length 200", [](std::string* b) { (*b)[ModeAt(40)] = static_cast<char>(200); }},
    {"fill mode X", [](std::string* b) { (*b)[ModeAt(40) + 1] = 'X'; }},
    {"fill mode lower case", [](std::string* b) { (*b)[ModeAt(40) + 1] = 'a'; }},
};

// A damaged file is reported and refused whole: the record keeps what it held, and the
// file is left exactly as it was.
TEST_F(FlightConfigTest, DamagedFileIsReportedAndRefusedWhole) {
  for (const Damage& d : kDamages) {
    SCOPED_TRACE(d.name);
    std::string bytes = DefaultBytes();
    // Something a half read would let through.
    bytes[NextAt(16)] = 17;
    bytes[ModeAt(16) + 1] = 'A';
    d.apply(&bytes);
    WriteBytes("FLIGHT.CFG", bytes);
    logbook::SetFlightConfigDefaults(FlightConfig);
    // 77 is neither a default nor in the file, so it tells a record left alone from one that was
    // reset or filled.
    FlightConfig->Constant[5] = 77;
    logbook::FlightConfigRecord before = *FlightConfig;
    console_.screens.clear();
    logbook::ReadFlightConfig();
    EXPECT_EQ(std::memcmp(FlightConfig, &before, sizeof before), 0);
    // One report per read, with the same wording for a short file and for a bad value.
    EXPECT_EQ(BoxesSaying("\"Disk Read Error\" occured while reading FLIGHT.CFG"), 1);
    EXPECT_EQ(ReadBytes("FLIGHT.CFG"), bytes);
  }
}

// A length byte of 0 makes the mode empty although the N still stands in the next byte. It is
// accepted without a message and acts like N: field 20, the solo day time, keeps its 12 and no
// fill is reported.
TEST_F(FlightConfigTest, EmptyFillModeReadsAsNothing) {
  std::string bytes = DefaultBytes();
  bytes[ModeAt(20)] = 0;
  WriteBytes("FLIGHT.CFG", bytes);
  logbook::ReadFlightConfig();
  EXPECT_EQ(console_.CountShowing("FLIGHT.CFG"), 0);
  Flight.SoloDay = 12;
  EXPECT_FALSE(logbook::ApplyFlightDefaults());
  EXPECT_EQ(V(Flight.SoloDay), 12);
}

TEST_F(FlightConfigTest, FileFailuresAreReported) {
  // Creates the file first, so the reads in the loop take the open, seek and read path and not the
  // one for a missing file.
  logbook::ReadFlightConfig();
  // Open, seek, read: each failing call leaves the record as it was.
  for (long call = 1; call <= 3; ++call) {
    SCOPED_TRACE(call);
    console_.screens.clear();
    // The file holds 0 here, so 11 surviving shows that nothing was copied from it.
    FlightConfig->Constant[0] = 11;
    platform::FailFileCallAt(call);
    logbook::ReadFlightConfig();
    // Disarms the failure, so it cannot strike a file call made outside the one under test.
    platform::FailFileCallAt(0);
    EXPECT_EQ(V(FlightConfig->Constant[0]), 11);
    EXPECT_EQ(BoxesSaying("occured while reading FLIGHT.CFG"), 1);
  }
  // Open, seek, write.
  for (long call = 1; call <= 3; ++call) {
    SCOPED_TRACE(call);
    console_.screens.clear();
    platform::FailFileCallAt(call);
    EXPECT_TRUE(logbook::WriteFlightConfig());
    platform::FailFileCallAt(0);
    EXPECT_EQ(BoxesSaying("occured while writing FLIGHT.CFG"), 1);
  }
  // The record still holds 11 as its first constant, so a write that got through would show at
  // byte 129.
  EXPECT_EQ(ReadBytes("FLIGHT.CFG"), DefaultBytes());
}

// A full disk, at the first write or at a rewrite, leaves the old file or none: never a short
// one that every later opening would refuse as "Disk Read Error".
TEST_F(FlightConfigTest, AFullDiskLeavesTheOldFileOrNone) {
  for (std::int64_t room : {0, 1, 200, 300}) {
    SCOPED_TRACE(room);
    std::filesystem::remove("FLIGHT.CFG");
    console_.screens.clear();
    platform::SetDiskFullAfter(room);
    logbook::ReadFlightConfig();
    platform::SetDiskFullAfter(-1);
    EXPECT_FALSE(logbooktest::Exists("FLIGHT.CFG"));
    EXPECT_EQ(BoxesSaying("occured while writing FLIGHT.CFG"), 1);

    logbook::ReadFlightConfig();  // room again: the next opening makes it whole
    ASSERT_EQ(ReadBytes("FLIGHT.CFG"), DefaultBytes());
    FlightConfig->Constant[3] = 42;
    platform::SetDiskFullAfter(room);
    EXPECT_TRUE(logbook::WriteFlightConfig());
    platform::SetDiskFullAfter(-1);
    EXPECT_EQ(ReadBytes("FLIGHT.CFG"), DefaultBytes());
    EXPECT_FALSE(logbooktest::Exists(platform::ReplacementNameOf("FLIGHT.CFG")));
    FlightConfig->Constant[3] = 0;
  }
}

// A file that is there but cannot be read (another owner's, or write-only, which a create
// would have emptied) is said and kept, not taken for a missing one and made anew.
TEST_F(FlightConfigTest, AnUnreadableFileIsSaidAndKept) {
  for (bool writeOnly : {false, true}) {
    SCOPED_TRACE(writeOnly ? "mode 0200" : "another owner's");
    std::string bytes = DefaultBytes();
    bytes[NextAt(20)] = 25;
    WriteBytes("FLIGHT.CFG", bytes);
    console_.screens.clear();
    if (writeOnly) {
      std::filesystem::permissions("FLIGHT.CFG", std::filesystem::perms::owner_write);
    } else {
      platform::DenyFileAccess("FLIGHT.CFG", EACCES);
    }
    logbook::ReadFlightConfig();
    platform::DenyFileAccess("", 0);
    std::filesystem::permissions(
        "FLIGHT.CFG", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(BoxesSaying("occured while reading FLIGHT.CFG"), 1);
    EXPECT_EQ(ReadBytes("FLIGHT.CFG"), bytes);
  }
}

// Mode A puts the flight time into a time field and 1 into a count field, mode C puts in the
// constant, and mode N leaves the field alone. The result is false in the first call, where all
// modes are N, and true once fields are filled.
TEST_F(FlightConfigTest, AutoFillPutsFlightTimeConstantsAndCounts) {
  std::memset(&Flight, 0, sizeof Flight);
  Flight.FlightTime = 90;
  Flight.SicDay = 44;
  Flight.DualNight = 33;
  EXPECT_FALSE(logbook::ApplyFlightDefaults());
  EXPECT_EQ(V(Flight.SicDay), 44);

  FlightConfig->FillMode[16 - 16] = "A";  // A1 day landings
  FlightConfig->FillMode[17 - 16] = "A";  // C1 PIC day
  FlightConfig->FillMode[40 - 16] = "A";  // B4 actual approaches
  FlightConfig->FillMode[18 - 16] = "C";  // D1 SIC day: a constant 0 clears it
  FlightConfig->FillMode[29 - 16] = "C";  // E2 DUAL night
  FlightConfig->Constant[29 - 16] = 30;
  FlightConfig->FillMode[58 - 16] = "A";  // K5 custom 5 simulated
  EXPECT_TRUE(logbook::ApplyFlightDefaults());
  EXPECT_EQ(V(Flight.LandingsDay), 1);
  EXPECT_EQ(V(Flight.PicDay), 90);
  EXPECT_EQ(V(Flight.ApproachesActual), 1);
  EXPECT_EQ(V(Flight.SicDay), 0);
  EXPECT_EQ(V(Flight.DualNight), 30);
  EXPECT_EQ(V(Flight.Custom5Simulated), 90);
  // Its mode is still N, so the 90 must not reach it.
  EXPECT_EQ(V(Flight.PicNight), 0);
}

// A cell name is a column letter from A to K and a row digit from 1 to 5, the rows being day,
// night, cross-country, actual and simulated. Several cases sit beside gaps, where plain row and
// column arithmetic would go wrong: field 39 is F3 and field 40 is B4, because row 3 has no G to K
// and row 4 has no A.
TEST_F(FlightConfigTest, GridCellsAndTheirVariables) {
  struct Case {
    int field;
    const char* name;
    const void* variable;
    bool count;
  };
  const Case cases[] = {
      {16, "A1", &Flight.LandingsDay, true},       {17, "C1", &Flight.PicDay, false},
      {25, "K1", &Flight.Custom5Day, false},       {26, "A2", &Flight.LandingsNight, true},
      {36, "C3", &Flight.PicXCountry, false},      {39, "F3", &Flight.SoloXCountry, false},
      {40, "B4", &Flight.ApproachesActual, true},  {44, "F4", &Flight.SoloActual, false},
      {45, "G4", &Flight.Custom1Actual, false},    {50, "B5", &Flight.ApproachesSimulated, true},
      {53, "E5", &Flight.DualSimulated, false},    {54, "G5", &Flight.Custom1Simulated, false},
      {58, "K5", &Flight.Custom5Simulated, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    EXPECT_STREQ(logbook::GridCellName(c.field), c.name);
    EXPECT_EQ(logbook::GridFieldVariable(c.field), c.variable);
    EXPECT_EQ(logbook::GridFieldIsCount(c.field), c.count);
  }
  for (const char* missing : {"B1", "B2", "A3", "B3", "G3", "K3", "A4", "A5", "F5"}) {
    // Turns the name into row and column, so G3 asks for row 3, column 7. An empty cell answers 0,
    // which is no field number.
    EXPECT_EQ(logbook::GridFieldAt(missing[1] - '0', missing[0] - 'A' + 1), 0) << missing;
  }
  // 15 and 59 are the numbers next to the grid's ends; they must give null and not a neighbour's
  // address.
  EXPECT_EQ(logbook::GridFieldVariable(15), nullptr);
  EXPECT_EQ(logbook::GridFieldVariable(59), nullptr);
}

// The grid and the flight field catalogue name the same fields: each of 16..58 has exactly
// one cell, its variable is the catalogue's, and the counts are the catalogue's counts.
TEST_F(FlightConfigTest, GridAgreesWithTheFlightFieldCatalogue) {
  // Slot 0 stays unused so that the field number itself is the index.
  std::vector<int> cells(logbook::kFlightFieldCount + 1, 0);
  for (int r = 1; r <= 5; ++r) {
    // 5 rows of 11 make 55 cells for 43 fields, so 12 cells answer 0 and are skipped.
    for (int c = 1; c <= 11; ++c) {
      int field = logbook::GridFieldAt(r, c);
      if (field == 0) continue;
      SCOPED_TRACE(logbook::GridCellName(field));
      // These checks are fatal because the number is used as an index just below.
      ASSERT_GE(field, logbook::kFirstGridField);
      ASSERT_LE(field, logbook::kFlightFieldCount);
      ++cells[field];
      std::int16_t n = static_cast<std::int16_t>(field);
      EXPECT_EQ(logbook::GridFieldVariable(field), logbook::FlightFieldRef(n));
      EXPECT_EQ(logbook::GridFieldIsCount(field), logbook::FlightFieldKind(n) == ui::kKindLong);
      EXPECT_TRUE(logbook::FlightFieldTotalled(n));
    }
  }
  // Catches a field with no cell as well as one with two; fields 1 to 15 must have none.
  for (int field = 1; field <= logbook::kFlightFieldCount; ++field) {
    EXPECT_EQ(cells[field], field >= logbook::kFirstGridField ? 1 : 0) << "field " << field;
  }
  EXPECT_EQ(logbook::kLastGridField, logbook::kFlightFieldCount);
}

// The tag grid window: T 3, L 4, B 20. Cell (r, c) on row 6 + 2r at column 7 + 6c; the
// selected cell's name on row 18 at column 11.
constexpr int kBottomLine = 18;
// Grid rows take every second line, from screen row 8 for row 1 to row 16 for row 5.
int CellRow(int r) { return 6 + 2 * r; }
// The middle of the cell's three characters, 13 for column A and 73 for K, so the tests read the
// text from one column further left.
int CellCol(int c) { return 7 + 6 * c; }

// Keys must be queued before the run, since TagGridWindow handles them before it returns; the
// tests then examine the recorded screens.
class TagGridTest : public FlightConfigTest {
 protected:
  // Runs the window over the keys queued, with a look at the screen after them.
  std::string RunAndLook() {
    logbook::TagGridWindow();
    // The window must take back what it pushed, or its entries would stay on the stacks for
    // whatever is drawn next.
    EXPECT_EQ(ui::WindowStackDepth(), 0);
    EXPECT_EQ(ui::ColorStackDepth(), 0);
    return console_.Last();
  }
  // A recorded screen has 80 characters a row and one separator, hence the step of 81. Rows count
  // from 0.
  static std::string Row(const std::string& screen, int row) {
    return screen.substr(static_cast<std::size_t>(row) * 81, 80);
  }
};

// No cell is edited, yet closing must write the file with the two targets set in memory.
TEST_F(TagGridTest, ShowsTheGridAndWritesTheFileOnClosing) {
  ASSERT_TRUE(ui::ScreenLibraryOpen(1));
  FlightConfig->NextField[17 - 16] = logbook::kNextExit;
  FlightConfig->NextField[20 - 16] = 36;
  logbook::Pilot.CustomName2 = "GLIDE";
  RunAndLook();
  // Takes the first look, while RunAndLook returns the last.
  std::string screen = console_.screens.front();
  EXPECT_NE(screen.find("Flight Configuration"), std::string::npos);
  // The literal is split because the E, being a hex digit, would otherwise be read as part of the
  // \x1A escape; the C below needs the same.
  EXPECT_EQ(Row(screen, CellRow(1)).substr(CellCol(3) - 1, 3),
            "\x1A"
            "EX");
  // Field 20 is cell F1, and its target 36 is shown by the cell name C3.
  EXPECT_EQ(Row(screen, CellRow(1)).substr(CellCol(6) - 1, 3),
            "\x1A"
            "C3");
  // D1 has target 0, so neither arrow nor name is drawn.
  EXPECT_EQ(Row(screen, CellRow(1)).substr(CellCol(4) - 1, 3), "   ");
  // A1 selected: brackets and its name below.
  EXPECT_EQ(static_cast<unsigned char>(Row(screen, CellRow(1))[CellCol(1) - 2]), 221);
  // The brackets stand two columns from the middle, just outside the three target characters.
  // Without the cast, a signed char would make 222 a negative number and the comparison would
  // fail.
  EXPECT_EQ(static_cast<unsigned char>(Row(screen, CellRow(1))[CellCol(1) + 2]), 222);
  EXPECT_EQ(Row(screen, kBottomLine).substr(11, 2), "A1");
  EXPECT_EQ(Row(screen, kBottomLine).substr(25, 1), "N");
  // The second custom name heads grid column H, centred at 55, so its five letters begin at 53.
  EXPECT_EQ(Row(screen, 6).substr(4 + 49, 5), "GLIDE");
  EXPECT_TRUE(logbooktest::Exists("FLIGHT.CFG"));
  std::string bytes = ReadBytes("FLIGHT.CFG");
  ASSERT_EQ(bytes.size(), 301u);
  EXPECT_EQ(bytes[NextAt(17)], 1);
  EXPECT_EQ(bytes[NextAt(20)], 36);
}

// The black-and-white library holds the same screens in monochrome attributes.
TEST_F(TagGridTest, BlackAndWhiteScreens) {
  ui::ResetScreenLibraries();
  ui::OpenScreenLibrary(1, "FNSCRN.BW", true);
  services::BlackAndWhite = true;
  services::SetBlackAndWhiteColours();
  PressKeys({"F1", "Esc", "F2", "Esc", "Esc"});
  RunAndLook();
  ASSERT_EQ(console_.screens.size(), 5u);
  const char* shown[] = {"F2: Edit cell", "Press any key", "F2: Edit cell", "EDIT", "F2: Edit"};
  for (int i = 0; i < 5; ++i) {
    EXPECT_NE(console_.screens[i].find(shown[i]), std::string::npos) << i;
    EXPECT_EQ(console_.screens[i].find("ERROR"), std::string::npos) << i;
  }
}

// A move passes over empty cells in its direction until it meets a field, and stays put when there
// is none. The window starts at A1 on each run, so the cases do not depend on each other.
TEST_F(TagGridTest, SelectionStepsOverMissingCellsAndStopsAtTheBorder) {
  struct Case {
    std::vector<std::string_view> keys;
    const char* selected;
  };
  const std::vector<Case> cases = {
      {{"Right"}, "C1"},  // B1 does not exist
      {{"Left"}, "A1"},   // the border
      {{"Up"}, "A1"},
      {{"Down"}, "A2"},
      {{"Down", "Down"}, "A2"},  // A3 to A5 do not exist
      {{"End"}, "A1"},           // not a move
      {{"Right", "Down", "Down", "Down", "Down"}, "C5"},
      {std::vector<std::string_view>(12, "Right"), "K1"},
      {{"Right", "Right", "Right", "Right", "Down", "Down", "Down", "Down"}, "F4"},
      {{"Right", "Down", "Down", "Down", "Left"}, "B4"},
      {{"Right", "Down", "Down", "Down", "Left", "Up"}, "B4"},
      {{"Right", "Right", "Right", "Right", "Right", "Down", "Down"}, "G4"},  // past G3
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selected);
    console_.screens.clear();
    for (std::string_view key : c.keys) PressKey(key);
    PressKey("F1");  // the help window's look shows the grid before it
    PressKey("Esc");
    PressKey("Esc");
    RunAndLook();
    ASSERT_GE(console_.screens.size(), 3u);
    // The last three looks are the grid before F1, the help window and the grid after it, so the
    // selection is found third from the end however many moves came first. For a single Right
    // there are four screens and this is the second.
    const std::string& before = console_.screens[console_.screens.size() - 3];
    EXPECT_EQ(Row(before, kBottomLine).substr(11, 2), c.selected);
    EXPECT_NE(console_.screens[console_.screens.size() - 2].find("Press any key"),
              std::string::npos);
  }
}

TEST_F(TagGridTest, EditingCellsSetsTargetsModesAndConstants) {
  // A1: target EX, mode A. Right to C1: mode C, constant 1.5 hours, target D1.
  PressKey("F2");
  // Lower case is accepted here: ex ends up as the exit value 1.
  TypeText("ex");
  PressKey("Enter");
  TypeText("a");
  PressKey("Enter");
  // Mode A asks for no constant, so the arrow key moves on at once, and the next cell takes input
  // without another F2.
  PressKey("Right");
  TypeText("D1");
  PressKey("Enter");
  TypeText("C");
  PressKey("Enter");
  // Entered in hours and stored in minutes, so 1.5 becomes 90.
  TypeText("1.5");
  PressKey("Enter");
  // The first Esc leaves the editor and the second closes the window, which writes the file.
  PressKey("Esc");
  PressKey("Esc");
  RunAndLook();
  std::string bytes = ReadBytes("FLIGHT.CFG");
  ASSERT_EQ(bytes.size(), 301u);
  EXPECT_EQ(bytes[NextAt(16)], 1);
  EXPECT_EQ(bytes[ModeAt(16) + 1], 'A');
  EXPECT_EQ(bytes[NextAt(17)], 18);
  EXPECT_EQ(bytes[ModeAt(17) + 1], 'C');
  // Serves as scratch space: the four bytes of 90 are put at offset 0 and compared with the stored
  // constant.
  std::string expected = DefaultBytes();
  PutLong(&expected, 0, 90);
  EXPECT_EQ(bytes.substr(ConstantAt(17), 4), expected.substr(0, 4));
}

TEST_F(TagGridTest, UnknownTargetsAndModesAreRefusedWithABeep) {
  // B1 does not exist, "Q" is no mode; each stays until a good value comes.
  PressKey("F2");
  TypeText("B1");
  PressKey("Enter");
  // The refused text is still in the entry, so it is cleared before K5 is typed.
  PressKey("Ctrl-Y");
  TypeText("K5");
  PressKey("Enter");
  TypeText("Q");
  PressKey("Enter");
  TypeText("C");
  PressKey("Enter");
  PressKey("Esc");
  PressKey("Esc");
  // The keys are queued but not yet handled, so this count comes before the window's bells.
  int bells = platform::BellCount();
  RunAndLook();
  // One bell for B1 and one for Q; the accepted entries ring none.
  EXPECT_EQ(platform::BellCount() - bells, 2);
  EXPECT_EQ(logbook::FlightNextField(16), 58);
  EXPECT_EQ(FlightConfig->FillMode[0].str(), "C");
}

// A constant takes what its cell takes: a count up to 9999, a time up to 9999.9 hours; more
// is refused with a beep until a value it takes is typed.
TEST_F(TagGridTest, ConstantsBeyondWhatACellTakesAreRefused) {
  PressKey("F2");
  PressKey("Enter");
  TypeText("C");
  PressKey("Enter");
  TypeText("10000");  // A1, a count
  PressKey("Enter");
  PressKey("Ctrl-Y");
  TypeText("9999");
  PressKey("Enter");
  PressKey("Right");
  PressKey("Enter");
  TypeText("C");
  PressKey("Enter");
  TypeText("10000");  // C1, a time
  PressKey("Enter");
  PressKey("Ctrl-Y");
  TypeText("9999.9");
  PressKey("Enter");
  PressKey("Esc");
  PressKey("Esc");
  int bells = platform::BellCount();
  RunAndLook();
  EXPECT_EQ(platform::BellCount() - bells, 2);
  EXPECT_EQ(std::int32_t{FlightConfig->Constant[16 - 16]}, 9999);
  EXPECT_EQ(std::int32_t{FlightConfig->Constant[17 - 16]}, 599994);
}

TEST_F(TagGridTest, BlankTargetRestoresTheEditorOrder) {
  // Starts from a real target, so that the 0 found afterwards comes from the blank entry.
  FlightConfig->NextField[16 - 16] = 30;
  PressKey("F2");
  PressKey("Ctrl-Y");
  PressKey("Enter");
  PressKey("Esc");
  PressKey("Esc");
  std::string screen = RunAndLook();
  EXPECT_EQ(logbook::FlightNextField(16), 0);
  // With the target gone, the cell must lose its arrow and name on the screen too.
  EXPECT_EQ(Row(screen, CellRow(1)).substr(CellCol(1) - 1, 3), "   ");
}

}  // namespace
