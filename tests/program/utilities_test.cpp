/*
 * Drives the utilities (data file location, index rebuild, aircraft data transfer, logbook check)
 * with queued keys against real tables in the current directory. A test queues its keys before the
 * call that reads them, then looks at the screens the console kept at key waits and at the files
 * left behind. Most of the data comes from one small logbook whose aircraft N1 no longer agrees
 * with its flights. The tables share the record buffers Flight and Aircraft, so results are copied
 * out of a fresh opening before they are compared. The failure tests repeat an operation with the
 * fault one call later each time, until a run finishes without meeting it.
 */
#include "program/utilities.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "logbook/flightcfg.h"
#include "logbook/opening.h"
#include "platform/files.h"
#include "platform/video.h"
#include "platform/video_internal.h"
#include "program/utilities_internal.h"
#include "services/config.h"
#include "services/datapath.h"
#include "tests/logbook/logbook_test_support.h"
#include "ui/dates.h"
#include "ui/windows_internal.h"

namespace {

namespace fs = std::filesystem;
using namespace logbooktest;
using logbook::Aircraft;
using logbook::Flight;

// Every entry under the current directory, recursively: what a run may have created.
std::set<std::string> Entries() {
  // A sorted set lets two snapshots be compared whatever order the directory is walked in.
  std::set<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(".")) names.insert(e.path().string());
  return names;
}

class UtilitiesTest : public LogbookTest {
 protected:
  void SetUp() override {
    LogbookTest::SetUp();
    ui::OpenScreenLibrary(1, "FNSCRN.COL", true);
    ui::SetBeep(770, 1, 100);
  }
  // The environment belongs to the whole process, so a drive set by one test would otherwise reach
  // the next. Drive Q has to stay unset for the cases that expect its error.
  void TearDown() override {
    unsetenv("FLYNOTE_DRIVE_B");
    unsetenv("FLYNOTE_DRIVE_Q");
    LogbookTest::TearDown();
  }

  // Appends one flight of 60 minutes. The flight table stays selected and Flight still holds the
  // new record, so a caller can change a field and call Replace to rewrite that same flight.
  static void AddFlight(std::int32_t date, const char* id, const char* makeModel,
                        const char* tags) {
    store::Select(logbook::kFlightArea);
    store::ClearRecord();
    Flight.Date = date;
    Flight.AircraftId = id;
    Flight.MakeModel = makeModel;
    Flight.Category = "AIR ";
    Flight.Class = "SEL ";
    Flight.Tags = tags;
    Flight.FlightTime = 60;
    Flight.DepartureTime = -1;
    Flight.ArrivalTime = -1;
    store::Append();
    ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
  }

  // A logbook whose aircraft N1 was changed after its flights were entered; N9 is not on
  // file, and one flight's aircraft was typed in lower case.
  void MakeChangedLogbook() {
    // OpenLogbookTables returns true on failure, hence the ASSERT_FALSE here and elsewhere.
    ASSERT_FALSE(logbook::OpenLogbookTables());
    AppendAircraft("N1", "C172", "AIR ", "SEL ", "IFR");
    AppendAircraft("N2", "PA28", "AIR ", "SEL ", "");
    // The dates go in out of order, so a walk in date order has to come from the index and not
    // from the order of entry.
    AddFlight(2461110, "N1", "C172", "IFR");
    AddFlight(2461100, "N9", "DG800", "GLIDER");
    AddFlight(2461105, "N1", "C172", "IFR XC NIGHT");
    AddFlight(2461120, "n1", "C172", "IFR");
    AddFlight(2461101, "N2", "PA28", "OWN");
    store::Select(logbook::kAircraftArea);
    // The key is padded to eight characters. FIND loads N1 into Aircraft, and Replace then writes
    // to the record found, so a miss must stop here before another record is overwritten.
    store::FIND("N1      ");
    ASSERT_TRUE(store::Found);
    Aircraft.MakeModel = "C172SP";
    Aircraft.Category = "ROT ";
    Aircraft.Class = "HLC ";
    Aircraft.Tags = "G1000";
    store::Replace();
    ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
    store::CloseDatabases();
  }

  // The flights in FLIGHT.IND's order, from a fresh opening.
  static std::vector<logbook::FlightRecord> FlightsByDate() {
    EXPECT_FALSE(logbook::OpenLogbookTables());
    std::vector<logbook::FlightRecord> flights;
    // Relies on the opening leaving the flight table selected. Each SKIP overwrites Flight, so the
    // vector keeps copies.
    for (store::GoTop(); !store::Eof(); store::SKIP(1)) flights.push_back(Flight);
    store::CloseDatabases();
    return flights;
  }

  static std::string Trimmed(std::string_view s) { return ui::TrimRight(s); }
};

// --- Data file location ---------------------------------------------------------------

TEST_F(UtilitiesTest, DataPathIsFormedFromDriveAndDirectory) {
  struct Case {
    const char* drive;
    const char* directory;
    const char* path;
  };
  // A blank or empty drive gives no prefix, trailing blanks of the directory are cut, and a
  // backslash is added only where a directory lacks one. An empty directory adds nothing, so "B"
  // alone gives "B:". The last case keeps all 30 characters: 2 + 30 + 1 = 33.
  const Case cases[] = {
      {"B", "LOGS", "B:LOGS\\"},
      {" ", "\\DATA\\", "\\DATA\\"},
      {" ", "", ""},
      {"", "", ""},
      {"B", "", "B:"},
      {" ", "LOGS   ", "LOGS\\"},
      {"C", "\\FLY\\2026", "C:\\FLY\\2026\\"},
      {"Z", "123456789012345678901234567890", "Z:123456789012345678901234567890\\"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(services::FormDataPath(c.drive, c.directory), c.path)
        << "drive \"" << c.drive << "\", directory \"" << c.directory << "\"";
  }
}

TEST_F(UtilitiesTest, TheWindowTakesDriveAndDirectoryAndSavesLogCfg) {
  struct Case {
    // A leading apostrophe marks text to type; the other entries name single keys.
    std::vector<std::string> keys;
    const char* drive;
    const char* directory;
    const char* path;
  };
  // The picture upper-cases what is typed; Enter goes on to the directory, Esc ends the
  // edit.
  const Case cases[] = {
      {{"'b", "Enter", "'logs", "Esc"}, "B", "LOGS", "B:LOGS\\"},
      {{"Enter", "'\\data\\", "Esc"}, "", "\\DATA\\", "\\DATA\\"},
      {{"Esc"}, "", "", ""},
      {{"'b", "Esc"}, "B", "", "B:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Each case starts from a fresh configuration, saved too, so that neither memory nor LOG.CFG
    // carries the previous case's drive or directory over.
    services::InitConfig();
    services::SaveConfig();
    console_.screens.clear();
    Queue(c.keys);
    program::DataFileLocation();
    EXPECT_EQ(services::Config->DataDrive.str(), c.drive);
    EXPECT_EQ(services::Config->DataDirectory.str(), c.directory);
    EXPECT_EQ(services::Config->DataPath.str(), c.path);
    std::string cfg = ReadBytes("LOG.CFG");
    ASSERT_EQ(cfg.size(), 388u);
    // The path is stored as a length byte followed by its characters. For "B:LOGS\" the byte at
    // 354 is 7 and the text fills 355 to 361, so eight bytes are compared.
    EXPECT_EQ(cfg.substr(354, 1 + std::strlen(c.path)),
              std::string(1, static_cast<char>(std::strlen(c.path))) + c.path);
    EXPECT_EQ(platform::PendingKeys(), 0);
  }
  // The window: 41 x 4 inside the frame, the drive at row 12, column 29, the directory
  // below it.
  ASSERT_FALSE(console_.screens.empty());
  // The screens are cleared for each case, so this is the first key wait of the last one, before
  // its "b" was typed.
  const std::string& shown = console_.screens.front();
  // A captured screen has 80 columns a row plus one separating character, so row r starts at r *
  // 81.
  auto row = [&](int r) { return shown.substr(static_cast<std::size_t>(r) * 81, 80); };
  EXPECT_NE(row(9).find("Data File Location"), std::string::npos) << shown;
  EXPECT_EQ(row(12).substr(20, 9), "  Drive: ") << shown;
  EXPECT_EQ(row(13).substr(20, 9), " Folder: ") << shown;
  EXPECT_EQ(static_cast<unsigned char>(row(9)[17]), 201) << shown;  // the frame's corner
}

TEST_F(UtilitiesTest, TheNextFormOpensItsTablesAtTheNewPlace) {
  fs::create_directories("drive_b/Logs");
  // The variable makes a directory stand for drive B. The form turns "logs" into "LOGS", and the
  // folder on disk is "Logs", so the opening must match names without regard to case.
  setenv("FLYNOTE_DRIVE_B", (dir_ / "drive_b").c_str(), 1);
  Queue({"'b", "Enter", "'logs", "Esc"});
  program::DataFileLocation();
  ASSERT_FALSE(logbook::OpenLogbookTables());
  store::CloseDatabases();
  // Found in the lower-case folder; nothing in the home.
  for (const char* name : {"PILOT.TBL", "AIRCRAFT.TBL", "AIRCRAFT.IND", "FLIGHT.TBL"}) {
    EXPECT_TRUE(Exists(std::string("drive_b/Logs/") + name)) << name;
    EXPECT_FALSE(Exists(name)) << name;
  }
}

TEST_F(UtilitiesTest, DataFolderErrorsByPath) {
  fs::create_directories("data/sub");
  fs::create_directories("drive_b/Logs");
  setenv("FLYNOTE_DRIVE_B", (dir_ / "drive_b").c_str(), 1);
  // A full path with backslashes, naming the folder "data" in capitals, must resolve like the
  // relative ones.
  std::string absolute = dir_.string() + "/DATA/";
  for (char& c : absolute)
    if (c == '/') c = '\\';
  struct Case {
    std::string path;
    int error;
  };
  // 0 means the folder exists, 3 that it does not, 15 that the drive has no variable. An empty
  // path is the current folder. "DATA" gives 3 although the folder exists, because the closing
  // backslash is part of the form.
  const Case cases[] = {
      {"", 0},         {"DATA\\", 0},     {"data\\SUB\\", 0}, {absolute, 0},    {"B:", 0},
      {"B:LOGS\\", 0}, {"B:\\LOGS\\", 0}, {"NOPE\\", 3},      {"DATA", 3},      {"DATA\\NOPE\\", 3},
      {"B:NOPE\\", 3}, {"Q:", 15},        {"Q:LOGS\\", 15},   {"LOG.CFG\\", 3},
  };
  // Puts LOG.CFG on disk, so that its case names an existing file which is still no folder.
  services::SaveConfig();
  for (const Case& c : cases) {
    EXPECT_EQ(services::DataFolderError(c.path), c.error) << "\"" << c.path << "\"";
  }
}

TEST_F(UtilitiesTest, AMissingDataFolderIsShownAndNothingIsCreated) {
  fs::create_directories("data");
  struct Case {
    const char* path;
    const char* text;
  };
  // "DATA" without its backslash would have put the tables beside the folder.
  const Case cases[] = {
      {"NOPE\\", "The data path NOPE\\ names no existing folder."},
      {"DATA", "The data path DATA names no existing folder."},
      {"Q:LOGS\\", "needs drive Q:, but FLYNOTE_DRIVE_Q is not set."},
  };
  services::SaveConfig();
  // Paired with FreeFlightConfig after the loop; ReadFlightConfig below runs in between.
  logbook::InitFlightConfig();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Set directly in memory, because the form would have added the backslash that "DATA" must
    // lack.
    services::Config->DataPath.assign(c.path);
    // Taken after the configuration was saved, so LOG.CFG is in both snapshots and any difference
    // comes from the calls below.
    std::set<std::string> before = Entries();
    console_.screens.clear();
    int bells = platform::BellCount();
    // One Enter for both calls: between them they may show a single box and ring a single bell.
    Queue({"Enter"});
    logbook::ReadFlightConfig();
    EXPECT_TRUE(logbook::OpenLogbookTables());
    store::CloseDatabases();
    ASSERT_EQ(console_.screens.size(), 1u);
    const std::string& box = console_.screens[0];
    // The box wraps its message over several rows; joining them lets a sentence be found across a
    // break.
    std::string flat = flynotetest::BoxMessage(box);
    EXPECT_NE(box.find("ERROR  - The data path"), std::string::npos) << box;
    EXPECT_NE(flat.find(c.text), std::string::npos) << box;
    EXPECT_NE(flat.find("Change it with Utilities > Data File Location."), std::string::npos)
        << box;
    EXPECT_EQ(platform::BellCount(), bells + 1);
    EXPECT_EQ(Entries(), before);

    // The rebuild says the same and builds nothing.
    console_.screens.clear();
    Queue({"Enter"});
    EXPECT_TRUE(program::RebuildIndexes());
    EXPECT_EQ(console_.screens.size(), 1u);
    EXPECT_EQ(Entries(), before);
  }
  logbook::FreeFlightConfig();
}

// --- Index rebuild ----------------------------------------------------------------------

TEST_F(UtilitiesTest, RebuildGivesTheBytesOfAFreshBuildAfterAppendsAndErases) {
  MakeChangedLogbook();
  ASSERT_FALSE(logbook::OpenLogbookTables());
  const std::int32_t dates[] = {2461130, 2461090, 2461125, 2461095, 2461140, 2461091, 2461099};
  for (std::int32_t d : dates) AddFlight(d, "N2", "PA28", "");
  AppendAircraft("N3", "SR22", "AIR ", "SEL ", "");
  AppendAircraft("A0", "J3", "AIR ", "SEL ", "TW");
  // Two flights erased: marked, still in the table and its index.
  store::Select(logbook::kFlightArea);
  // In date order the first and fourth flights are 2461090 and 2461099, so the erased keys lie
  // apart in the index.
  store::GoTop();
  store::DeleteRec();
  store::SKIP(3);
  store::DeleteRec();
  ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
  store::CloseDatabases();
  // Kept for the last check: if the appended index already had the bytes of a fresh build, the
  // comparison would pass even for a rebuild that did nothing.
  std::string appended = ReadBytes("FLIGHT.IND");

  // No count can be -1, so a rebuild that left them unset would show.
  std::int32_t aircraftKeys = -1, flightKeys = -1;
  ASSERT_FALSE(program::RebuildIndexes(&aircraftKeys, &flightKeys));
  // Two aircraft from the shared logbook and two added here; below, five flights and seven added.
  EXPECT_EQ(aircraftKeys, 4);
  EXPECT_EQ(flightKeys, 12);  // the two erased flights' keys too
  std::string rebuiltFlights = ReadBytes("FLIGHT.IND");
  std::string rebuiltAircraft = ReadBytes("AIRCRAFT.IND");
  EXPECT_EQ(store::RecNo(), 0);  // closed

  // A fresh build: the indexes deleted, built again on opening.
  fs::remove("FLIGHT.IND");
  fs::remove("AIRCRAFT.IND");
  ASSERT_FALSE(logbook::OpenLogbookTables());
  store::CloseDatabases();
  EXPECT_EQ(rebuiltFlights, ReadBytes("FLIGHT.IND"));
  EXPECT_EQ(rebuiltAircraft, ReadBytes("AIRCRAFT.IND"));
  EXPECT_NE(appended, rebuiltFlights);  // the appends left another tree
}

// The menu's rebuild says, at the next key wait, how many records each index holds; that
// key goes on. A failed rebuild says nothing of the kind.
TEST_F(UtilitiesTest, RebuildSaysWhatEachIndexHolds) {
  MakeChangedLogbook();
  // The rebuild must leave this key in the queue. The ReadKey below takes it, and the screen kept
  // at that wait carries the notice on row 24, the bottom one.
  Queue({"'x"});
  program::RebuildIndexFiles();
  EXPECT_EQ(ui::ReadKey(), 'x');
  ASSERT_EQ(console_.screens.size(), 1u);
  EXPECT_EQ(ui::TrimRight(console_.screens[0].substr(24 * 81, 80)),
            "Index files rebuilt: AIRCRAFT.IND holds 2 records, FLIGHT.IND 5 records.");

  // With the aircraft table gone, the Enter answers the error box and no notice may be left for
  // the next key wait.
  fs::remove("AIRCRAFT.TBL");
  Queue({"Enter"});
  program::RebuildIndexFiles();
  EXPECT_EQ(console_.CountShowing("File Not Found"), 1);
  EXPECT_EQ(platform::PendingKeyNotice(), "");
}

TEST_F(UtilitiesTest, RebuildWithoutAircraftTableShowsItsBoxAndKeepsFlightIndex) {
  MakeChangedLogbook();
  ASSERT_FALSE(logbook::OpenLogbookTables());
  AddFlight(2461000, "N2", "PA28", "");  // an appended node: a rebuild would change the file
  store::CloseDatabases();
  fs::remove("AIRCRAFT.TBL");
  // Both indexes are kept from before the attempt, since a rebuild that cannot open the aircraft
  // table must leave even the flight index alone.
  std::string flightIndex = ReadBytes("FLIGHT.IND");
  std::string aircraftIndex = ReadBytes("AIRCRAFT.IND");

  Queue({"Enter"});
  program::RebuildIndexFiles();
  ASSERT_EQ(console_.screens.size(), 1u);
  const std::string& box = console_.screens[0];
  EXPECT_NE(box.find("ERROR  - \"File Not Found\""), std::string::npos) << box;
  EXPECT_EQ(flynotetest::BoxMessage(box), "\"File Not Found\" occured while accessing AIRCRAFT.TBL")
      << box;
  EXPECT_EQ(ReadBytes("FLIGHT.IND"), flightIndex);
  EXPECT_EQ(ReadBytes("AIRCRAFT.IND"), aircraftIndex);
  EXPECT_FALSE(Exists("AIRCRAFT.TBL"));
  // The progress box is gone.
  EXPECT_EQ(platform::ScreenText().find("Re-Building"), std::string::npos);
}

TEST_F(UtilitiesTest, ARebuildWithAFailingFileCallIsShownAndTheLogbookStillOpens) {
  MakeChangedLogbook();
  std::vector<logbook::FlightRecord> before = FlightsByDate();
  long n = 1;
  // Round n fails the nth file call. The rounds share one logbook: a rebuild changes no flight,
  // and the opening in FlightsByDate puts right what a failed one left.
  for (; n < 200; ++n) {
    SCOPED_TRACE(n);
    console_.screens.clear();
    // Enough keys for two boxes; what is not used is drained below, so it cannot answer a box of
    // the next round.
    Queue({"Enter", "Enter"});
    platform::FailFileCallAt(n);
    bool failed = program::RebuildIndexes();
    // Asked before the fault is cleared, since clearing it would lose whether it was ever met. It
    // has to be cleared before FlightsByDate, whose own file calls would otherwise fail.
    bool hit = !platform::FileFaultPending();
    platform::FailFileCallAt(0);
    store::CloseDatabases();
    while (platform::PendingKeys() > 0) platform::ReadKey();
    // The return value and the box must agree: no silent failure, and no box after a success.
    EXPECT_EQ(failed, console_.CountShowing("ERROR  -") > 0);
    // Whatever the rebuild left, the next opening finds every flight in date order.
    std::vector<logbook::FlightRecord> after = FlightsByDate();
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i)
      EXPECT_EQ(std::memcmp(&after[i], &before[i], sizeof after[i]), 0) << i;
    // The rebuild made fewer than n calls, so this round ran undisturbed and must succeed.
    if (!hit) {
      EXPECT_FALSE(failed);
      break;
    }
  }
  EXPECT_GT(n, 20);  // the two builds make many calls, each of which failed once
}

// --- Aircraft data transfer -------------------------------------------------------------

TEST_F(UtilitiesTest, TransferCopiesTheAircraftDataIntoItsFlights) {
  MakeChangedLogbook();
  std::vector<logbook::FlightRecord> before = FlightsByDate();
  ASSERT_EQ(before.size(), 5u);

  // CANCEL is offered first: Enter there, and Esc, change nothing.
  for (const char* answer : {"Enter", "Esc"}) {
    console_.screens.clear();
    Queue({answer});
    program::TransferAircraftData();
    ASSERT_EQ(console_.screens.size(), 1u);
    EXPECT_NE(console_.screens[0].find("WARNING- If you proceed, any extended tags that"),
              std::string::npos)
        << console_.screens[0];
    std::vector<logbook::FlightRecord> now = FlightsByDate();
    ASSERT_EQ(now.size(), before.size());
    for (std::size_t i = 0; i < now.size(); ++i)
      EXPECT_EQ(std::memcmp(&now[i], &before[i], sizeof now[i]), 0) << answer << " " << i;
  }

  // Left moves from CANCEL to the other button and Enter takes it. The x must outlast the
  // transfer, to be read at the key wait that shows its result.
  Queue({"Left", "Enter", "'x"});
  program::TransferAircraftData();
  // The next key wait says what the transfer did; its key goes on.
  console_.screens.clear();
  EXPECT_EQ(ui::ReadKey(), 'x');
  EXPECT_EQ(platform::PendingKeys(), 0);
  ASSERT_EQ(console_.screens.size(), 1u);
  // The four are two flights of N1, the one typed "n1" and the one of N2; the fifth is N9's.
  EXPECT_EQ(ui::TrimRight(console_.screens[0].substr(24 * 81, 80)),
            "Aircraft data carried into 4 of 5 flights (the rest: aircraft not on file).")
      << console_.screens[0];
  std::vector<logbook::FlightRecord> after = FlightsByDate();
  ASSERT_EQ(after.size(), 5u);
  struct Want {
    std::int32_t date;
    const char* makeModel;
    const char* category;
    const char* cls;
    const char* tags;
  };
  // Listed in date order, as FlightsByDate returns them, so both can share one subscript.
  const Want want[] = {
      {2461100, "DG800", "AIR", "SEL", "GLIDER"},  // N9 is not on file: untouched
      {2461101, "PA28", "AIR", "SEL", ""},         // N2's own tag is lost, as warned
      {2461105, "C172SP", "ROT", "HLC", "G1000"},  // so are this flight's extra tags
      {2461110, "C172SP", "ROT", "HLC", "G1000"},
      {2461120, "C172SP", "ROT", "HLC", "G1000"},  // typed "n1"
  };
  for (std::size_t i = 0; i < after.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Int(after[i].Date), want[i].date);
    EXPECT_EQ(Trimmed(after[i].MakeModel.view()), want[i].makeModel);
    EXPECT_EQ(Trimmed(after[i].Category.view()), want[i].category);
    EXPECT_EQ(Trimmed(after[i].Class.view()), want[i].cls);
    EXPECT_EQ(Trimmed(after[i].Tags.view()), want[i].tags);
    EXPECT_EQ(Int(after[i].FlightTime), 60);
  }
  // The first flight is N9's, compared whole, so a change in a field not listed above would show
  // as well.
  EXPECT_EQ(std::memcmp(&after[0], &before[0], sizeof after[0]), 0);
  // The index still finds every flight by its date.
  ASSERT_FALSE(logbook::OpenLogbookTables());
  for (const Want& w : want) {
    std::string key = std::to_string(w.date);
    // Index keys are day numbers set right in eight columns: "2461100" gets one blank in front.
    // The subtraction needs a key of at most eight characters.
    key.insert(0, 8 - key.size(), ' ');
    store::FIND(key);
    EXPECT_TRUE(store::Found) << w.date;
    EXPECT_EQ(Int(Flight.Date), w.date);
  }
  store::CloseDatabases();
}

TEST_F(UtilitiesTest, TransferOnAnEmptyFlightTableOnlyAsks) {
  ASSERT_FALSE(logbook::OpenLogbookTables());
  AppendAircraft("N1", "C172", "AIR ", "SEL ", "IFR");
  store::CloseDatabases();
  // With no flights to convert, the question is asked and answered, and the file must keep its
  // bytes.
  std::string table = ReadBytes("FLIGHT.TBL");
  Queue({"Left", "Enter"});
  program::TransferAircraftData();
  EXPECT_EQ(platform::PendingKeys(), 0);
  EXPECT_EQ(console_.CountShowing("ERROR"), 0);
  EXPECT_EQ(ReadBytes("FLIGHT.TBL"), table);
}

// Whether every flight of N1 and N2 carries its aircraft's new data (true), every one its old
// data (false); a mixture fails the test. N9 is not on file and never changes.
std::optional<bool> AllConverted(const std::vector<logbook::FlightRecord>& flights) {
  int converted = 0, old = 0;
  for (const logbook::FlightRecord& f : flights) {
    // Upper-cased so that the flight typed "n1" is judged with those of N1.
    std::string id = ui::UpperCase(ui::TrimRight(f.AircraftId.view()));
    std::string tags = ui::TrimRight(f.Tags.view());
    std::string model = ui::TrimRight(f.MakeModel.view());
    if (id == "N9") {
      EXPECT_EQ(tags, "GLIDER");
    } else if (id == "N1") {
      ++(model == "C172SP" && tags == "G1000" ? converted : old);
      if (model != "C172SP") {
        EXPECT_EQ(model, "C172");
      }
    } else {
      ++(tags.empty() ? converted : old);
    }
  }
  EXPECT_TRUE(converted == 0 || old == 0) << converted << " converted, " << old << " old";
  if (converted > 0 && old > 0) return std::nullopt;
  return old == 0;
}

// The files put back before every round of the two tests below, so that each round starts from the
// unconverted logbook.
const char* const kLogbookFiles[] = {"PILOT.TBL", "AIRCRAFT.TBL", "AIRCRAFT.IND", "FLIGHT.TBL",
                                     "FLIGHT.IND"};

TEST_F(UtilitiesTest, TransferStopsWithItsBoxAtTheFirstFailingFileCallAndChangesNothing) {
  MakeChangedLogbook();
  fs::create_directory("orig");
  for (const char* f : kLogbookFiles) fs::copy_file(f, std::string("orig/") + f);
  bool sawFailure = false;
  for (long n = 1; n < 400; ++n) {
    SCOPED_TRACE(n);
    // An earlier round may have converted the flights, which would make this one look successful
    // from the start.
    for (const char* f : kLogbookFiles)
      fs::copy_file(std::string("orig/") + f, f, fs::copy_options::overwrite_existing);
    console_.screens.clear();
    // The first two keys accept the warning; the three Enters are for error boxes, and any left
    // over are drained.
    Queue({"Left", "Enter", "Enter", "Enter", "Enter"});
    platform::FailFileCallAt(n);
    program::TransferAircraftData();
    bool hit = !platform::FileFaultPending();
    platform::FailFileCallAt(0);
    store::CloseDatabases();
    while (platform::PendingKeys() > 0) platform::ReadKey();
    bool boxShown = console_.CountShowing("ERROR  -") > 0;
    sawFailure = sawFailure || boxShown;

    std::vector<logbook::FlightRecord> after = FlightsByDate();
    ASSERT_EQ(after.size(), 5u);
    std::optional<bool> converted = AllConverted(after);
    ASSERT_TRUE(converted.has_value());
    // Unchanged flights demand a box. Converted flights may come with or without one, since a call
    // can fail after the new table is in place.
    if (!*converted) {
      EXPECT_TRUE(boxShown) << "flights left unchanged without a word";
    }
    // Looked at after FlightsByDate has reopened the logbook, so the rule is that no such file
    // outlasts the next opening.
    EXPECT_FALSE(fs::exists("FLIGHT.TB~"));
    if (!hit) {
      EXPECT_TRUE(*converted);
      break;
    }
  }
  // Without a single box the rounds would have tried no failure that the user gets to see.
  EXPECT_TRUE(sawFailure);
}

// Killed at each writing call of the transfer (in a child process): the logbook opens after
// with every flight as it was or every flight converted, and its index finds them all.
TEST_F(UtilitiesTest, AKillDuringTheTransferLeavesTheOldLogbookOrTheConvertedOne) {
  MakeChangedLogbook();
  fs::create_directory("orig");
  for (const char* f : kLogbookFiles) fs::copy_file(f, std::string("orig/") + f);
  int killed = 0, old = 0;
  bool finished = false;
  for (long k = 1; k <= 100 && !finished; ++k) {
    SCOPED_TRACE("killed at write " + std::to_string(k));
    for (const char* f : kLogbookFiles)
      fs::copy_file(std::string("orig/") + f, f, fs::copy_options::overwrite_existing);
    Queue({"Left", "Enter"});
    // Output still buffered at the fork would exist in both processes and could be written twice.
    std::fflush(nullptr);
    // The parent gives up the logbook before forking, so that the child can take its lock.
    logbook::CloseLogbook();
    pid_t pid = fork();
    if (pid == 0) {
      // Set in the child alone: the parent has its own memory after the fork, and its writes go on
      // undisturbed.
      platform::CrashAtFileWrite(k);
      program::TransferAircraftData();
      platform::CrashAtFileWrite(0);
      // _exit leaves at once, without running the parent's exit handlers or the rest of the test
      // in the child. Status 1 reports an error box, which the parent does not accept.
      _exit(console_.CountShowing("ERROR  -") > 0 ? 1 : 0);
    }
    // The child used up its own copy of the keys; the parent's queue still holds both and is
    // emptied for the next round.
    ASSERT_GT(pid, 0);
    while (platform::PendingKeys() > 0) platform::ReadKey();
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // Only SIGKILL counts as the planned end. Any other signal fails the test, as does an exit
    // with a status other than 0.
    bool wasKilled = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    ASSERT_TRUE(wasKilled || (WIFEXITED(status) && WEXITSTATUS(status) == 0));
    // A child that exits by itself made fewer than k writes, so this is the last round and its
    // flights must be converted.
    finished = !wasKilled;
    if (wasKilled) ++killed;

    std::vector<logbook::FlightRecord> after = FlightsByDate();
    ASSERT_EQ(after.size(), 5u);
    std::optional<bool> converted = AllConverted(after);
    ASSERT_TRUE(converted.has_value());
    if (!*converted) ++old;
    if (finished) {
      EXPECT_TRUE(*converted);
    }
    // FlightsByDate has closed the tables again. The dates sought come from its copies, because
    // each FIND overwrites Flight.
    ASSERT_FALSE(logbook::OpenLogbookTables());
    for (const logbook::FlightRecord& f : after) {
      std::string key = std::to_string(f.Date);
      key.insert(0, 8 - key.size(), ' ');
      store::FIND(key);
      EXPECT_TRUE(store::Found) << f.Date;
    }
    logbook::CloseLogbook();  // the next child takes the logbook's lock itself
  }
  EXPECT_TRUE(finished) << "the transfer makes more writes than the test tries";
  EXPECT_GE(old, 3);  // the copy, its commit and the rename at least
  // A finished run must have converted, so each old logbook belongs to a killed child; a kill
  // after the new table took its place leaves a converted one.
  EXPECT_GE(killed, old);
}

}  // namespace

// --- Check logbook -------------------------------------------------------------------

namespace {

// The message of a plain box (40 wide, its text from column 19), joined by blanks.
std::string MessageOfNarrow(const std::string& screen) {
  std::string text;
  for (std::size_t at = 0; at + 80 <= screen.size(); at += 81) {
    unsigned char border = static_cast<unsigned char>(screen[at + 17]);
    unsigned char inside = static_cast<unsigned char>(screen[at + 18]);
    // Only a single line (196) below some text ends the message; one above it is passed over.
    if (text.size() > 0 && inside == 196) break;  // the separator above OK
    if (border != 186 || inside != ' ') continue;
    std::string line = ui::TrimRight(screen.substr(at + 19, 40));
    if (line.empty()) continue;
    if (!text.empty()) text += ' ';
    text += line;
  }
  return text;
}

TEST_F(UtilitiesTest, CheckLogbookListsEveryImplausibleFlightInDateOrder) {
  MakeChangedLogbook();  // one of its flights is dated 03/20/26, after today
  ASSERT_FALSE(logbook::OpenLogbookTables());
  AddFlight(ui::DateToDays(3, 2, 2026), "N2", "PA28", "");
  // 9000 minutes are 150 hours. AddFlight left this flight current, so Replace rewrites it.
  Flight.FlightTime = 9000;  // 15 typed over 2.0
  Flight.PicDay = 9000;
  store::Replace();
  AddFlight(ui::DateToDays(3, 3, 2026), "N2", "PA28", "");  // erased: not a flight any more
  Flight.FlightTime = 0;
  store::Replace();
  store::DeleteRec();
  ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
  store::CloseDatabases();
  // Kept to show that a check only reads the flight table.
  const std::string table = ReadBytes("FLIGHT.TBL");

  console_.screens.clear();
  // The first Enter opens the message of the first listed flight and the second closes it; Down
  // and Esc then move in the list and leave it.
  Queue({"Enter", "Enter", "Down", "Esc"});
  program::CheckLogbook();
  EXPECT_EQ(platform::PendingKeys(), 0);
  EXPECT_EQ(ui::WindowStackDepth(), 0);
  EXPECT_EQ(ReadBytes("FLIGHT.TBL"), table);
  // Date, aircraft in 8, From and To in 6 (blank here), the first problem.
  const std::string blanks(6 + 1 + 6 + 1 + 6 + 1, ' ');
  // 2461120 is 03/20/26 and is listed, while 2461110, ten days earlier, passes, so the tests'
  // today lies between them. The erased flight appears neither here nor in the count of 6.
  EXPECT_EQ(program::CheckLogbookLines(),
            (std::vector<std::string>{
                "03/02/26 N2" + blanks + "The flight time is over 24 hours.",
                "03/20/26 n1" + blanks + "The date of the flight is after today."}));
  ASSERT_GE(console_.screens.size(), 2u);
  const std::string& list = console_.screens[0];
  EXPECT_NE(list.find("2 of 6 flights fail a check"), std::string::npos) << list;
  EXPECT_NE(list.find("03/02/26 N2"), std::string::npos) << list;
  EXPECT_EQ(MessageOfNarrow(console_.screens[1]),
            "The flight of 03/02/26 in N2: The flight time is over 24 hours.")
      << console_.screens[1];
}

TEST_F(UtilitiesTest, CheckLogbookSaysSoWhenEveryFlightPasses) {
  ASSERT_FALSE(logbook::OpenLogbookTables());
  AddFlight(ui::DateToDays(3, 2, 2026), "N2", "PA28", "");
  AddFlight(ui::DateToDays(3, 3, 2026), "N2", "PA28", "");
  store::CloseDatabases();
  console_.screens.clear();
  // With nothing to list there is a single box, and one Enter ends the check.
  Queue({"Enter"});
  program::CheckLogbook();
  EXPECT_EQ(platform::PendingKeys(), 0);
  ASSERT_EQ(console_.screens.size(), 1u);
  // Just the part of the sentence that stands on one row, since the box wraps the rest.
  EXPECT_NE(console_.screens[0].find("Every one of the 2 flights in the"), std::string::npos)
      << console_.screens[0];
  EXPECT_TRUE(program::CheckLogbookLines().empty());
}

}  // namespace
