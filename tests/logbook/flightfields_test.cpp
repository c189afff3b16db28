// The flight form's fields typed into as a pilot does, through the memory console: the
// edit runs ReadGets over the fields as the flight form defines them and the flight is
// appended or replaced afterwards, then read back from FLIGHT.TBL.
#include "logbook/flightfields.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "logbook/aircraft.h"
#include "logbook/flightcfg.h"
#include "logbook/tables.h"
#include "platform/keys.h"
#include "platform/memconsole.h"
#include "services/config.h"
#include "store/core.h"
#include "store/table.h"
#include "tests/logbook/logbook_test_support.h"
#include "ui/console.h"
#include "ui/console_internal.h"
#include "ui/dates.h"
#include "ui/fields.h"
#include "ui/screenlib.h"
#include "ui/screenlib_internal.h"
#include "ui/windows.h"
#include "ui/windows_internal.h"

namespace {

// A field of a packed record as a value: gtest takes its arguments by reference, and a
// reference to an unaligned member is undefined.
std::int32_t V(std::int32_t value) { return value; }

using logbook::Aircraft;
using logbook::Flight;
using logbook::FlightConfig;
using logbooktest::Queue;
using platform::PressKey;
using platform::PressKeys;

std::string Trim(std::string_view s) { return ui::TrimRight(s); }

// The checks select the aircraft and pilot areas; the flight's own area must be current
// again when they are done, since the form writes the flight into the current area.
bool FlightAreaCurrent() {
  std::string name = ui::UpperCase(store::FileName());
  return name.size() >= 10 && name.substr(name.size() - 10) == "FLIGHT.TBL";
}

class FlightFieldsTest : public logbooktest::LogbookTest {
 protected:
  void SetUp() override {
    LogbookTest::SetUp();
    ui::SetBeep(770, 1, 100);
    ASSERT_TRUE(logbooktest::Exists("FNSCRN.COL"));
    ui::OpenScreenLibrary(1, "FNSCRN.COL", true);
    ASSERT_FALSE(logbook::OpenLogbookTables()) << store::ErrorText;
    ASSERT_FALSE(logbook::InitFlightConfig());
    logbook::ReadFlightConfig();
    logbook::FlightDitto = logbook::FlightDittoValues{};
  }
  void TearDown() override {
    logbook::FreeFlightConfig();
    LogbookTest::TearDown();
  }

  // Seeds an aircraft with the flight area current afterwards, as the form needs it.
  static void SeedAircraft(const char* id, const char* makeModel, const char* category,
                           const char* cls, const char* tags) {
    store::Select(logbook::kFlightArea);
    logbooktest::AppendAircraft(id, makeModel, category, cls, tags);
  }

  // A new flight as the form starts it, edited over the queued keys and appended.
  static void AppendFlight(const std::vector<std::string>& keys) {
    store::Select(logbook::kFlightArea);
    store::ClearRecord();
    Flight.Date = -1;
    Flight.DepartureTime = -1;
    Flight.ArrivalTime = -1;
    Edit(true, keys);
    store::ClearError();
    store::Append();
    ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
  }

  // Edits the flight in the field variables without saving it.
  static void Edit(bool appending, const std::vector<std::string>& keys) {
    Queue(keys);
    logbook::BeginFlightEdit(appending);
    logbook::DefineFlightFields();
    ui::ExitKeys.reset();
    ui::ReadGets(true);
    ui::ClearGets();
    EXPECT_TRUE(FlightAreaCurrent());
    EXPECT_EQ(ui::WindowStackDepth(), 0);
    EXPECT_EQ(ui::ColorStackDepth(), 0);
    EXPECT_EQ(platform::PendingKeys(), 0) << "keys left over";
  }

  // The screens seen while a code pick list was open: its frame corner at row 5 or 6,
  // column 27.
  std::vector<std::string> ListScreens() const {
    std::vector<std::string> found;
    for (const std::string& screen : console_.screens) {
      for (int row : {5, 6}) {
        if (static_cast<unsigned char>(screen[row * 81 + 27]) == 218) found.push_back(screen);
      }
    }
    return found;
  }

  // An existing flight in aircraft N123 (on file), ready for editing.
  static void ExistingFlight() {
    SeedAircraft("N123", "C172", "AIR ", "SEL ", "");
    store::ClearRecord();
    Flight.Date = ui::DateToDays(3, 1, 2026);
    Flight.DepartureTime = -1;
    Flight.ArrivalTime = -1;
    Flight.AircraftId = "N123";
    Flight.Category = "AIR ";
    Flight.Class = "SEL ";
  }
};

// Enters from Date to Category on a flight whose aircraft is on file (not airline mode):
// Date, From, To, Via, FlightTime, AircraftId, MakeModel.
const std::vector<std::string> kToCategory(7, "Enter");

TEST_F(FlightFieldsTest, FlightTypedWithTwoDigitYearAndAnAircraftOnFile) {
  SeedAircraft("N123", "C172", "AIR ", "SEL ", "TW");
  AppendFlight({"'03/14/26", "Enter", "'kbos", "Enter", "'kjfk", "Enter", "'BDR", "Enter", "'1.5",
                "Enter", "'n123", "Enter", "'Checkride passed", "Esc"});
  std::vector<logbook::FlightRecord> flights = FlightsOnFile();
  ASSERT_EQ(flights.size(), 1u);
  const logbook::FlightRecord& f = flights[0];
  EXPECT_EQ(V(f.Date), ui::DateToDays(3, 14, 2026));
  EXPECT_EQ(Trim(f.From.view()), "KBOS");
  EXPECT_EQ(Trim(f.To.view()), "KJFK");
  EXPECT_EQ(Trim(f.Via.view()), "BDR");
  EXPECT_EQ(V(f.FlightTime), 90);
  EXPECT_EQ(Trim(f.AircraftId.view()), "N123");
  // The aircraft data came from the aircraft record and Enter jumped past them to Remarks.
  EXPECT_EQ(Trim(f.MakeModel.view()), "C172");
  EXPECT_EQ(Trim(f.Category.view()), "AIR");
  EXPECT_EQ(Trim(f.Class.view()), "SEL");
  EXPECT_EQ(Trim(f.Tags.view()), "TW");
  EXPECT_EQ(Trim(f.Remarks.view()), "Checkride passed");
}

// A paper logbook copied in: a four-digit year is filed as typed, and remarks typed in a
// UTF-8 terminal are stored as code page 437; a character that code page lacks is refused.
TEST_F(FlightFieldsTest, FlightTypedWithFourDigitYearAndRemarksBeyondAscii) {
  SeedAircraft("N123", "C172", "AIR ", "SEL ", "");
  Queue({"'12/31/1998", "Enter", "'kbos", "Enter", "'kjfk", "Enter", "Enter", "'1.5", "Enter",
         "'n123", "Enter"});
  platform::TypeUtf8("Café crème, Zürich €");
  AppendFlight({"Esc"});
  std::vector<logbook::FlightRecord> flights = FlightsOnFile();
  ASSERT_EQ(flights.size(), 1u);
  EXPECT_EQ(V(flights[0].Date), ui::DateToDays(12, 31, 1998));
  EXPECT_EQ(Trim(flights[0].Remarks.view()), "Caf\x82 cr\x8Ame, Z\x81rich");
  EXPECT_EQ(platform::BellCount(), 1);
}

TEST_F(FlightFieldsTest, CtrlJCopiesTheDittoValuesOfThePreviousFlight) {
  SeedAircraft("N123", "C172", "AIR ", "SEL ", "");
  store::ClearRecord();
  Flight.Date = ui::DateToDays(2, 28, 2026);
  Flight.From = "KBOS";
  Flight.To = "KJFK";
  Flight.AircraftId = "N123";
  logbook::SetDittoFromFlight();
  // Date, From, To by ditto; flight time typed; the aircraft by ditto, whose look-up jumps
  // to Remarks; then down into the grid: landings get 1, PIC day the flight time.
  AppendFlight({"Ctrl-J", "Ctrl-J", "Ctrl-J", "Enter", "'1.0", "Enter", "Ctrl-J", "'Back home",
                "Down", "Ctrl-J", "Ctrl-J", "Esc"});
  std::vector<logbook::FlightRecord> flights = FlightsOnFile();
  ASSERT_EQ(flights.size(), 1u);
  const logbook::FlightRecord& f = flights[0];
  EXPECT_EQ(V(f.Date), ui::DateToDays(2, 28, 2026));
  EXPECT_EQ(Trim(f.From.view()), "KJFK");
  EXPECT_EQ(Trim(f.To.view()), "KBOS");
  EXPECT_EQ(Trim(f.AircraftId.view()), "N123");
  EXPECT_EQ(Trim(f.MakeModel.view()), "C172");
  EXPECT_EQ(Trim(f.Remarks.view()), "Back home");
  EXPECT_EQ(V(f.LandingsDay), 1);
  EXPECT_EQ(V(f.PicDay), 60);
}

// An identification not on file opens the aircraft window in add mode; what the pilot
// enters there goes into the flight, and the edit goes on at Remarks.
TEST_F(FlightFieldsTest, AircraftNotOnFileIsAddedAndTheEditGoesOn) {
  struct Case {
    const char* name;
    const char* otherAircraft;          // already on file, or nullptr
    std::vector<std::string> openLine;  // keys that open the new line in the window
  };
  // The window opens on the new aircraft's own line whether or not others are on file.
  const Case cases[] = {
      {"empty aircraft table", nullptr, {}},
      {"aircraft table with another", "N1", {}},
      // Written by another program: the look-up matches the case exactly.
      {"on file in lower case only", "n999", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    if (c.otherAircraft) SeedAircraft(c.otherAircraft, "J3", "AIR ", "SEL ", "TW");
    console_.screens.clear();
    std::vector<std::string> keys = {"'3/1/26", "Enter", "Enter", "Enter", "Enter",
                                     "'2.0",    "Enter", "'n999", "Enter"};
    keys.insert(keys.end(), c.openLine.begin(), c.openLine.end());
    for (const char* k : {"Tab", "'pa28", "Tab", "'air", "Tab", "'sel", "Tab", "'n", "Tab", "'rg",
                          "Esc", "'New plane", "Esc"}) {
      keys.push_back(k);
    }
    AppendFlight(keys);
    EXPECT_GE(console_.CountShowing("Aircraft Records"), 1);
    std::vector<logbook::FlightRecord> flights = FlightsOnFile();
    ASSERT_EQ(flights.size(), 1u);
    const logbook::FlightRecord& f = flights[0];
    EXPECT_EQ(Trim(f.AircraftId.view()), "N999");
    EXPECT_EQ(Trim(f.MakeModel.view()), "PA28");
    EXPECT_EQ(Trim(f.Category.view()), "AIR");
    EXPECT_EQ(Trim(f.Class.view()), "SEL");
    EXPECT_EQ(Trim(f.Tags.view()), "RG");
    EXPECT_EQ(Trim(f.Remarks.view()), "New plane");
    EXPECT_EQ(V(f.FlightTime), 120);

    store::Select(logbook::kAircraftArea);
    store::USE("AIRCRAFT.TBL", &Aircraft, logbook::kAircraftVarsSize);
    std::vector<std::string> ids;
    for (store::GoTop(); !store::Eof(); store::SKIP(1)) {
      ids.push_back(Trim(Aircraft.AircraftId.view()) + "/" + Trim(Aircraft.MakeModel.view()));
    }
    store::CloseDatabases();
    std::vector<std::string> expected = {"N999/PA28"};
    if (c.otherAircraft) expected.insert(expected.begin(), std::string(c.otherAircraft) + "/J3");
    EXPECT_EQ(ids, expected);
  }
}

// The memory console that runs `then` once the nth key has been read.
class ActingAfterKeys final : public platform::ConsoleBackend {
 public:
  ActingAfterKeys(long keys, void (*then)()) : keys_(keys), then_(then) {}
  void Present(const platform::Cell* cells, int row, int col, unsigned short shape) override {
    platform::MemoryConsoleBackend().Present(cells, row, col, shape);
  }
  platform::KeyEvent WaitKey() override {
    screens.push_back(platform::ScreenText());
    if (++read_ == keys_) then_();
    return platform::MemoryConsoleBackend().WaitKey();
  }
  bool KeyWaiting() override { return platform::MemoryConsoleBackend().KeyWaiting(); }
  bool Monochrome() override { return platform::MemoryConsoleBackend().Monochrome(); }
  void Bell() override { platform::MemoryConsoleBackend().Bell(); }
  std::vector<std::string> screens;

 private:
  long keys_;
  void (*then_)();
  long read_ = 0;
};

// A failing aircraft table is reported; the identification is taken as typed and the
// flight's area is current again for saving the flight.
TEST_F(FlightFieldsTest, AircraftTableFailureIsReportedAndTheFlightAreaStaysCurrent) {
  SeedAircraft("N1", "J3", "AIR ", "SEL ", "");
  SeedAircraft("N2", "J4", "AIR ", "SEL ", "");
  store::CloseDatabases();
  ASSERT_FALSE(logbook::OpenLogbookTables());
  // Once the Enter that leaves AircraftId is read, the aircraft table is gone from its area.
  ActingAfterKeys failing(17, [] {
    store::Select(logbook::kAircraftArea);
    store::USE("", nullptr, 0);
    store::Select(logbook::kFlightArea);
  });
  platform::SetConsoleBackend(&failing);
  store::Select(logbook::kFlightArea);
  store::ClearRecord();
  Flight.Date = -1;  // as the form starts a new flight
  Flight.DepartureTime = -1;
  Flight.ArrivalTime = -1;
  Edit(true, {"'3/1/26", "Enter", "Enter", "Enter", "Enter", "'1.0", "Enter", "'N2", "Enter",
              "Enter", "'x", "Esc"});
  platform::SetConsoleBackend(&console_);
  int boxes = 0;
  for (const std::string& screen : failing.screens) {
    boxes += screen.find("occured while") != std::string::npos ? 1 : 0;
  }
  EXPECT_EQ(boxes, 1);
  EXPECT_EQ(Trim(Flight.AircraftId.view()), "N2");
  EXPECT_EQ(Trim(Flight.MakeModel.view()), "X");
}

TEST_F(FlightFieldsTest, AircraftLeftUnchangedKeepsTheFlightsOwnData) {
  struct Case {
    const char* name;
    std::vector<std::string> inAircraftId;
  };
  const Case cases[] = {
      {"passed over", {}},
      {"typed again", {"Ctrl-Y", "'n123"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    ExistingFlight();
    // As the flight comes from the table: blank-padded.
    Flight.AircraftId = "N123    ";
    Flight.Tags = "IFR TRAINING";
    Flight.MakeModel = "C172SP";
    std::vector<std::string> keys(5, "Enter");
    keys.insert(keys.end(), c.inAircraftId.begin(), c.inAircraftId.end());
    keys.insert(keys.end(), {"Enter", "Esc"});
    Edit(false, keys);
    EXPECT_EQ(Trim(Flight.Tags.view()), "IFR TRAINING");
    EXPECT_EQ(Trim(Flight.MakeModel.view()), "C172SP");
    EXPECT_TRUE(FlightAreaCurrent());
  }
}

TEST_F(FlightFieldsTest, AirlineModeFlightTimeFromDepartureAndArrival) {
  struct Case {
    const char* departure;
    const char* arrival;
    const char* typedTime;
    std::int32_t minutes;
  };
  const Case cases[] = {
      {"23:30", "00:45", "", 75},  // arrival on the next day
      {"08:00", "09:30", "", 90},
      {"10:00", "", "1.2", 72},  // arrival empty: the typed time stays
      {"", "11:00", "0.5", 30},
  };
  services::AtpMode = true;
  SeedAircraft("N123", "B737", "AIR ", "MEL ", "");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.departure) + "-" + c.arrival);
    store::Select(logbook::kFlightArea);
    store::ClearRecord();
    Flight.Date = -1;
    Flight.DepartureTime = -1;
    Flight.ArrivalTime = -1;
    Flight.FlightTime = 0;
    // Departure, arrival, then the flight time typed or passed.
    std::vector<std::string> typed = {"'3/2/26", "Enter", "Enter", "Enter", "Enter"};
    if (*c.departure) typed.push_back(std::string("'") + c.departure);
    typed.push_back("Enter");
    if (*c.arrival) typed.push_back(std::string("'") + c.arrival);
    typed.push_back("Enter");
    if (*c.typedTime) typed.push_back(std::string("'") + c.typedTime);
    typed.push_back("Enter");
    typed.push_back("Esc");
    Edit(true, typed);
    EXPECT_EQ(V(Flight.FlightTime), c.minutes);
  }
}

TEST_F(FlightFieldsTest, AirlineModeFieldsAndTheFlightNumberDitto) {
  SeedAircraft("N123", "B737", "AIR ", "MEL ", "");
  store::ClearRecord();
  Flight.FlightNumber = "UA12345";
  logbook::SetDittoFromFlight();
  EXPECT_EQ(logbook::FlightDitto.FlightNumber.str(), "UA123");

  services::AtpMode = false;
  logbook::DefineFlightFields();
  EXPECT_EQ(ui::GetCount(), 54);
  services::AtpMode = true;
  logbook::DefineFlightFields();
  EXPECT_EQ(ui::GetCount(), 58);
  ui::ClearGets();

  store::ClearRecord();
  Flight.Date = ui::DateToDays(3, 2, 2026);
  Flight.DepartureTime = -1;
  Flight.ArrivalTime = -1;
  Flight.AircraftId = "N123";
  // Date, From, To, Via, Dep, Arr, FlightTime, then ScheduledTime and FlightNumber.
  Edit(false, {"Enter", "Enter", "Enter", "Enter", "Enter", "Enter", "Enter", "'2.5", "Enter",
               "Ctrl-J", "Esc"});
  EXPECT_EQ(V(Flight.ScheduledTime), 150);
  EXPECT_EQ(Flight.FlightNumber.str(), "UA123");
}

TEST_F(FlightFieldsTest, CategoryAndClassChecksOpenTheirPickLists) {
  struct Case {
    const char* name;
    std::vector<std::string> keys;  // from the Category field on
    const char* category;
    const char* cls;
    bool listShown;
  };
  const std::vector<Case> cases = {
      {"a code on file, typed in lower case", {"'rot", "Enter", "Esc"}, "ROT", "SEL ", false},
      {"picked from the list", {"'XYZ", "Enter", "Down", "Enter", "Esc"}, "ROT ", "SEL ", true},
      {"Esc in the list keeps the cursor",
       {"'XYZ", "Enter", "Esc", "'GLI", "Enter", "Esc"},
       "GLI",
       "SEL ",
       true},
      {"class picked",
       {"Enter", "'Q", "Enter", "Down", "Down", "Enter", "Esc"},
       "AIR ",
       "SES ",
       true},
      // The key that opened the list does not also move: after the pick the cursor is in
      // the class, and what is typed next goes there, not into the category above.
      {"the pick keeps the cursor in its field",
       {"Enter", "'Q", "Up", "Enter", "'MEL", "Esc"},
       "AIR ",
       "MEL",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    ExistingFlight();
    console_.screens.clear();
    std::vector<std::string> keys = kToCategory;
    keys.insert(keys.end(), c.keys.begin(), c.keys.end());
    Edit(false, keys);
    EXPECT_EQ(Flight.Category.str(), c.category);
    EXPECT_EQ(Flight.Class.str(), c.cls);
    EXPECT_EQ(!ListScreens().empty(), c.listShown);
  }
}

TEST_F(FlightFieldsTest, PickListSitsBesideTheField) {
  ExistingFlight();
  std::vector<std::string> keys = kToCategory;
  keys.insert(keys.end(), {"'XYZ", "Enter", "Down", "Down", "Down", "Down", "Enter", "Esc"});
  Edit(false, keys);
  std::vector<std::string> lists = ListScreens();
  ASSERT_FALSE(lists.empty());
  const std::string& list = lists.front();
  auto at = [&list](int row, int col, int n) { return list.substr(row * 81 + col, n); };
  EXPECT_EQ(at(6, 28, 6), " AIR  ");
  EXPECT_EQ(at(10, 28, 6), " GND  ");
  EXPECT_EQ(static_cast<unsigned char>(list[5 * 81 + 27]), 218);  // single frame corner
  EXPECT_EQ(Flight.Category.str(), "GND ");
}

TEST_F(FlightFieldsTest, GridAutoFillOnlyForANewFlight) {
  FlightConfig->FillMode[16 - 16] = "A";  // A1
  FlightConfig->FillMode[17 - 16] = "A";  // C1
  SeedAircraft("N123", "C172", "AIR ", "SEL ", "");
  for (bool appending : {true, false}) {
    SCOPED_TRACE(appending);
    store::Select(logbook::kFlightArea);
    store::ClearRecord();
    Flight.Date = ui::DateToDays(3, 3, 2026);
    Flight.DepartureTime = -1;
    Flight.ArrivalTime = -1;
    Flight.AircraftId = "N123";
    Flight.Category = "AIR ";
    Flight.Class = "SEL ";
    // Leave the flight time and look at the grid before going on.
    console_.screens.clear();
    Edit(appending, {"Enter", "Enter", "Enter", "Enter", "'1.5", "Enter", "Esc"});
    EXPECT_EQ(V(Flight.LandingsDay), appending ? 1 : 0);
    EXPECT_EQ(V(Flight.PicDay), appending ? 90 : 0);
    // Shown as soon as the cursor left the flight time.
    std::string shown = console_.Last().substr(16 * 81 + 7, 4);
    EXPECT_EQ(shown, appending ? "   1" : "    ");
  }
}

// From LandingsDay (16), reached by Down from Remarks, each path of keys ends in the field
// that then takes a typed "3".
TEST_F(FlightFieldsTest, GridMovesFollowTheColumnsAndRows) {
  struct Case {
    std::vector<std::string> path;
    int field;  // 15 Remarks, else a grid field
  };
  const std::vector<Case> cases = {
      {{}, 16},
      {{"Up"}, 15},
      {{"Ctrl-Left"}, 16},
      {{"Down"}, 26},
      {{"Down", "Down"}, 26},
      {{"Ctrl-Right"}, 17},
      {std::vector<std::string>(9, "Ctrl-Right"), 25},
      {std::vector<std::string>(10, "Ctrl-Right"), 25},
      {{"Down", "Ctrl-Right", "Ctrl-Right", "Ctrl-Right", "Ctrl-Right", "Ctrl-Right", "Down"}, 45},
      {{"Down", "Ctrl-Right", "Ctrl-Right", "Ctrl-Right", "Ctrl-Right", "Ctrl-Right", "Down", "Up"},
       31},
      {{"Down", "Ctrl-Right", "Down"}, 36},
      {{"Down", "Ctrl-Right", "Down", "Ctrl-Left"}, 36},
      {{"Down", "Ctrl-Right", "Down", "Ctrl-Right", "Ctrl-Right", "Ctrl-Right", "Ctrl-Right"}, 39},
      {{"Down", "Ctrl-Right", "Down", "Ctrl-Right", "Ctrl-Right", "Ctrl-Right", "Enter"}, 40},
      {{"Down", "Ctrl-Right", "Down", "Ctrl-Right", "Ctrl-Right", "Ctrl-Right", "Enter", "Up"}, 40},
      {{"Down", "Ctrl-Right", "Down", "Ctrl-Right", "Ctrl-Right", "Ctrl-Right", "Enter", "Down"},
       50},
      {{"Down", "Ctrl-Right", "Down", "Ctrl-Right", "Ctrl-Right", "Ctrl-Right", "Down"}, 44},
      {{"Down", "Ctrl-Right", "Down", "Ctrl-Right", "Ctrl-Right", "Ctrl-Right", "Down", "Down"},
       44},
      {{"Down", "Ctrl-Right", "Down", "Down", "Down"}, 51},
      {{"Down", "Ctrl-Right", "Down", "Down", "Down", "Down"}, 51},
      {{"Down", "Ctrl-Right", "Down", "Down", "Down", "Ctrl-Left"}, 50},
      {{"Down", "Ctrl-Right", "Down", "Down", "Down", "Up", "Up"}, 36},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    ExistingFlight();
    store::ClearError();
    std::vector<std::string> keys(10, "Enter");  // Date .. Tags, to Remarks
    keys.push_back("Down");
    keys.insert(keys.end(), c.path.begin(), c.path.end());
    keys.insert(keys.end(), {"'3", "Esc"});
    Edit(false, keys);
    for (int f = 16; f <= 58; ++f) {
      std::int32_t expected = f != c.field ? 0 : logbook::GridFieldIsCount(f) ? 3 : 180;
      EXPECT_EQ(logbook::GridFieldValue(f), expected) << "field " << f;
    }
    EXPECT_EQ(Trim(Flight.Remarks.view()), c.field == 15 ? "3" : "");
    store::Select(logbook::kAircraftArea);
    store::ClearError();
    store::GoTop();
    store::Select(logbook::kFlightArea);
  }
}

TEST_F(FlightFieldsTest, EnterFollowsTheFlightConfiguration) {
  FlightConfig->NextField[17 - 16] = logbook::kNextExit;  // C1: back to the date
  FlightConfig->NextField[16 - 16] = 41;                  // A1 to C4
  ExistingFlight();
  std::vector<std::string> keys(10, "Enter");
  keys.insert(keys.end(), {"Down", "'2", "Enter", "'4", "Esc"});
  Edit(false, keys);
  EXPECT_EQ(V(Flight.LandingsDay), 2);
  EXPECT_EQ(V(Flight.PicActual), 240);

  ExistingFlight();
  keys.assign(10, "Enter");
  keys.insert(keys.end(), {"Down", "Ctrl-Right", "'1", "Enter", "Ctrl-Y", "'4/1/26", "Esc"});
  Edit(false, keys);
  EXPECT_EQ(V(Flight.PicDay), 60);
  EXPECT_EQ(V(Flight.Date), ui::DateToDays(4, 1, 2026));
}

// Where each field shows its value on the form, in airline-pilot mode.
TEST_F(FlightFieldsTest, FieldsShowAtTheirPlaces) {
  services::AtpMode = true;
  store::ClearRecord();
  Flight.Date = ui::DateToDays(3, 14, 2026);
  Flight.From = "KBOS";
  Flight.To = "KJFK";
  Flight.Via = "BOSOX JFK SAX MERIT";
  Flight.DepartureTime = 23 * 3600 + 30 * 60;
  Flight.ArrivalTime = 45 * 60;
  Flight.FlightTime = 75;
  Flight.ScheduledTime = 80;
  Flight.FlightNumber = "UA123";
  Flight.AircraftId = "N123";
  Flight.MakeModel = "B737";
  Flight.Category = "AIR";
  Flight.Class = "MEL";
  Flight.Tags = "TURBINE JET HEAVY";
  Flight.Remarks = "Line check";
  Flight.LandingsDay = 1;
  Flight.ApproachesActual = 2;
  Flight.ApproachesSimulated = 3;
  Flight.PicDay = 90;
  Flight.SoloXCountry = 30;
  Flight.Custom5Simulated = 6;
  logbook::DefineFlightFields();
  ui::ClearGets();
  struct Place {
    int row, col;
    const char* text;
  };
  const Place places[] = {
      {4, 7, "03/14/26"},  {5, 7, "KBOS  "},        {6, 7, "KJFK  "},        {7, 7, "BOSOX JFK SA"},
      {8, 11, "23:30"},    {9, 11, "00:45"},        {10, 11, "   1.3"},      {4, 30, "   1.3"},
      {5, 30, "UA123   "}, {6, 30, "N123    "},     {7, 30, "B737        "}, {8, 30, "AIR "},
      {9, 30, "MEL "},     {10, 30, "TURBINE JET"}, {12, 10, "Line check"},  {16, 7, "   1"},
      {19, 12, "  2"},     {20, 12, "  3"},         {16, 16, "   1.5"},      {16, 23, "      "},
      {18, 37, "   0.5"},  {20, 72, "   0.1"},      {17, 7, "    "},
  };
  for (const Place& p : places) {
    EXPECT_EQ(platform::ScreenAt(p.row, p.col, static_cast<int>(std::strlen(p.text))), p.text)
        << p.row << "," << p.col;
  }
  // Hours and minutes once the pilot's time format is M.
  logbook::Pilot.TimeFormat = "M";
  logbook::DefineFlightFields();
  ui::ClearGets();
  EXPECT_EQ(platform::ScreenAt(10, 11, 6), "  1:15");
  EXPECT_EQ(platform::ScreenAt(16, 16, 6), "  1:30");
}

TEST_F(FlightFieldsTest, CustomHeadingsAndPilotName) {
  logbook::Pilot.PilotName = "JANE DOE";
  logbook::Pilot.CustomName1 = "TURB ";
  logbook::Pilot.CustomName5 = "GLDR ";
  ui::SayAt(14, 40, std::string(40, 'x'));
  logbook::WriteCustomHeadings();
  logbook::DefineFlightFields();
  ui::ClearGets();
  std::string row = platform::ScreenRow(14);
  EXPECT_EQ(row.substr(40, 5), "xxxxx");
  std::string expected(34, ' ');
  expected.replace(0, 5, "TURB ");
  expected.replace(73 - 45, 5, "GLDR ");
  EXPECT_EQ(row.substr(45, 34), expected);
  EXPECT_EQ(row.substr(79, 1), "x");
  const services::ColourSet& set = services::GetColourSet(3);
  EXPECT_EQ(platform::AttrAt(14, 45), set.enhancedBg + 16 * set.bg);
  EXPECT_EQ(platform::ScreenAt(2, 2, 8), "JANE DOE");
}

// The customisation window writes the pilot record when it closes and leaves the flight
// area current.
TEST_F(FlightFieldsTest, CustomisationWindowEditsThePilotRecord) {
  store::Select(logbook::kFlightArea);
  // Time format M, default aircraft, the first custom column named and in currency; a
  // landing period unit that is neither D nor M is refused until one is typed.
  Queue({"'m", "Enter", "'n123", "Enter", "'TURB", "Enter", "'Y", "Enter"});
  Queue(std::vector<std::string>(8, "Enter"));  // fields 5 .. 12
  Queue({"'5", "Enter", "'TW", "Enter", "'30", "Enter", "'X", "Enter", "'D", "Enter", "Esc"});
  int bells = platform::BellCount();
  logbook::FlightFormCustomisation();
  EXPECT_EQ(platform::BellCount() - bells, 1);
  EXPECT_TRUE(FlightAreaCurrent());
  EXPECT_EQ(ui::WindowStackDepth(), 0);
  EXPECT_EQ(ui::ColorStackDepth(), 0);
  EXPECT_EQ(ui::GetCount(), 0);

  store::CloseDatabases();
  store::Select(logbook::kPilotArea);
  store::USE("PILOT.TBL", &logbook::Pilot, logbook::kPilotVarsSize);
  store::GoTop();
  EXPECT_EQ(logbook::Pilot.TimeFormat.str(), "M");
  EXPECT_EQ(Trim(logbook::Pilot.DefaultAircraftId.view()), "N123");
  EXPECT_EQ(logbook::Pilot.CustomName1.str(), "TURB ");
  EXPECT_EQ(logbook::Pilot.CustomName2.str(), "     ");
  EXPECT_TRUE(logbook::Pilot.CustomInCurrency1);
  EXPECT_EQ(V(logbook::Pilot.LandingsRequired), 5);
  EXPECT_EQ(Trim(logbook::Pilot.TailwheelTag.view()), "TW");
  EXPECT_EQ(V(logbook::Pilot.LandingPeriod), 30);
  EXPECT_EQ(logbook::Pilot.LandingPeriodUnit.str(), "D");
  EXPECT_EQ(V(logbook::Pilot.InstrumentPeriod), 6);
  store::CloseDatabases();
}

TEST_F(FlightFieldsTest, CustomisationWindowInBlackAndWhite) {
  ui::ResetScreenLibraries();
  ui::OpenScreenLibrary(1, "FNSCRN.BW", true);
  services::BlackAndWhite = true;
  services::SetBlackAndWhiteColours();
  store::Select(logbook::kFlightArea);
  PressKey("Esc");
  logbook::FlightFormCustomisation();
  ASSERT_EQ(console_.screens.size(), 1u);
  EXPECT_NE(console_.screens[0].find("Customize Flight Form"), std::string::npos);
  EXPECT_EQ(console_.screens[0].find("ERROR"), std::string::npos);
  // The time format field, at inside row 2, column 12 of the window (top 3, left 5).
  EXPECT_EQ(console_.screens[0].substr(5 * 81 + 17, 1), "T");
}

TEST_F(FlightFieldsTest, TimeFormatIsTOrM) {
  store::Select(logbook::kFlightArea);
  Queue({"'Q", "Enter", "Ctrl-Y", "Enter", "'t", "Esc"});
  int bells = platform::BellCount();
  logbook::FlightFormCustomisation();
  EXPECT_EQ(platform::BellCount() - bells, 2);
  EXPECT_EQ(logbook::Pilot.TimeFormat.str(), "T");
}

}  // namespace

namespace {

TEST_F(FlightFieldsTest, GoingBackToTheFlightsAircraftTakesItsDataAgain) {
  struct Case {
    const char* name;
    std::vector<std::string> detour;  // typed in AircraftId before going back to N123
  };
  const Case cases[] = {
      {"through another aircraft on file", {"Ctrl-Y", "'n9", "Enter"}},
      // Not on file: the aircraft window adds it with only its identification.
      {"through a new aircraft", {"Ctrl-Y", "'n55555", "Enter", "Esc"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    ExistingFlight();
    SeedAircraft("N9", "PA28", "AIR ", "SEL ", "");
    Flight.MakeModel = "C172";
    std::vector<std::string> keys(5, "Enter");
    keys.insert(keys.end(), c.detour.begin(), c.detour.end());
    keys.insert(keys.end(), {"Shift-Tab", "Ctrl-Y", "'n123", "Enter", "Esc"});
    Edit(false, keys);
    EXPECT_EQ(Trim(Flight.AircraftId.view()), "N123");
    EXPECT_EQ(Trim(Flight.MakeModel.view()), "C172");
    EXPECT_EQ(Trim(Flight.Category.view()), "AIR");
    EXPECT_EQ(Trim(Flight.Class.view()), "SEL");
  }
}

TEST_F(FlightFieldsTest, ABlankAircraftIsNotLookedUp) {
  SeedAircraft("N1", "J3", "AIR ", "SEL ", "");
  console_.screens.clear();
  AppendFlight({"'3/1/26", "Enter", "Enter", "Enter", "Enter", "'1.0", "Enter", "Enter", "Esc"});
  EXPECT_EQ(console_.CountShowing("Aircraft Records"), 0);
  store::Select(logbook::kAircraftArea);
  EXPECT_EQ(store::RecCount(), 1);
  store::Select(logbook::kFlightArea);
  EXPECT_EQ(Trim(Flight.AircraftId.view()), "");
}

}  // namespace

// A time cell takes up to 9999.9 hours either way; more (which the table would keep only
// the first digits of) is refused with a beep and the cursor stays until a time it takes
// is typed.
TEST_F(FlightFieldsTest, TimesBeyond9999Point9HoursAreRefused) {
  struct Case {
    std::vector<std::string> path;  // from Remarks to the cell
    const char* typed;
    std::int32_t minutes;  // 0: refused
    int field;
  };
  const std::vector<Case> cases = {
      {{"Down", "Ctrl-Right"}, "'9999.9", 599994, 17},
      {{"Down", "Ctrl-Right"}, "'10000", 0, 17},
      {{"Down", "Ctrl-Right"}, "'9999999", 0, 17},  // the field's six places: 999999 hours
      {{"Down", "Ctrl-Right"}, "'-9999", -599940, 17},
      {{"Down", "Ctrl-Right"}, "'-10000", 0, 17},
      {{"Down", "Down", "Ctrl-Right", "Down", "Down", "Down"}, "'99999.9", 0, 51},
      {{"Down", "Down", "Ctrl-Right", "Ctrl-Right", "Ctrl-Right", "Ctrl-Right", "Ctrl-Right",
        "Down"},
       "'600000",
       0,
       45},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + " in field " + std::to_string(c.field));
    ExistingFlight();
    store::ClearError();
    int bells = platform::BellCount();
    std::vector<std::string> keys(10, "Enter");  // Date .. Tags, to Remarks
    keys.insert(keys.end(), c.path.begin(), c.path.end());
    keys.insert(keys.end(), {c.typed, "Esc"});
    // Refused: Esc does not leave the cell; a time it takes is typed over the one refused.
    bool refused = c.minutes == 0;
    if (refused) keys.insert(keys.end(), {"Ctrl-Y", "'2.5", "Esc"});
    Edit(false, keys);
    EXPECT_EQ(platform::BellCount() - bells, refused ? 1 : 0);
    EXPECT_EQ(logbook::GridFieldValue(c.field), refused ? 150 : c.minutes);
    store::Select(logbook::kAircraftArea);
    store::ClearError();
    store::GoTop();
    store::Select(logbook::kFlightArea);
  }
}

// The flight time and the scheduled time take what a cell takes, and the flight filed
// holds what was typed.
TEST_F(FlightFieldsTest, FlightTimeBeyond9999Point9HoursIsRefused) {
  services::AtpMode = true;
  SeedAircraft("N123", "C172", "AIR ", "SEL ", "");
  // Date, From, To, Via, Out, In: then the flight time; Enter goes on to the scheduled time.
  AppendFlight({"'03/14/26", "Enter", "'kbos", "Enter", "'kjfk", "Enter", "Enter", "Enter", "Enter",
                "'12000", "Enter", "Ctrl-Y", "'9999.9", "Enter", "'10000", "Enter", "Ctrl-Y",
                "'1.2", "Esc"});
  services::AtpMode = false;
  EXPECT_EQ(platform::BellCount(), 2);
  std::vector<logbook::FlightRecord> flights = FlightsOnFile();
  ASSERT_EQ(flights.size(), 1u);
  EXPECT_EQ(V(flights[0].FlightTime), 599994);
  EXPECT_EQ(V(flights[0].ScheduledTime), 72);
}
