// The flight records form driven as a pilot works it, through the memory console: flights
// appended, edited, erased and filtered, then read back from FLIGHT.TBL and off the screen.
#include "logbook/flightform.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "logbook/flightcfg.h"
#include "logbook/flightfields.h"
#include "logbook/plausibility.h"
#include "logbook/tables.h"
#include "platform/memconsole.h"
#include "platform/signals.h"
#include "platform/signals_internal.h"
#include "reports/filter.h"
#include "services/config.h"
#include "store/core.h"
#include "store/index.h"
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

using logbook::Flight;
using logbooktest::Int;
using logbooktest::Queue;

const logbook::FlightFormFilter kFilter = {reports::UseFlightFieldsInFilter, reports::FilterForm,
                                           reports::PrepareFilter, reports::FlightPassesFilter};

std::string Trim(std::string_view s) { return ui::TrimRight(s); }

void Downs(std::vector<std::string>* keys, int n) {
  for (int i = 0; i < n; ++i) keys->push_back("Down");
}

struct Seed {
  std::int32_t date;
  const char* from;
  const char* to;
  const char* aircraft;
  const char* remarks;
};

// What a list row shows: date, aircraft, from, to (blank-trimmed, joined by "|").
std::string ListText(const std::string& screen, int entry) {
  std::string row = screen.substr(static_cast<std::size_t>((3 + entry) * 81), 80);
  if (Trim(row.substr(45, 33)).empty()) return "";
  return Trim(row.substr(46, 8)) + "|" + Trim(row.substr(55, 8)) + "|" + Trim(row.substr(64, 6)) +
         "|" + Trim(row.substr(71, 6));
}

std::vector<std::string> List(const std::string& screen) {
  std::vector<std::string> list;
  for (int i = 1; i <= 7; ++i) {
    std::string text = ListText(screen, i);
    if (!text.empty()) list.push_back(text);
  }
  return list;
}

// The entry the marks point at; 0 when there are none.
int Marked(const std::string& screen) {
  for (int i = 1; i <= 7; ++i) {
    std::size_t at = static_cast<std::size_t>((3 + i) * 81);
    if (screen[at + 44] == 16 && screen[at + 78] == 17) return i;
  }
  return 0;
}

// The recording console with no type-ahead: the keys wait until the program waits for one,
// so that a poll during long work (the pack's Esc check) does not take the pilot's next key.
class PatientConsole final : public logbooktest::RecordingConsole {
 public:
  void Present(const platform::Cell* cells, int row, int col, unsigned short shape) override {
    cursorRow = row;
    cursorCol = col;
    RecordingConsole::Present(cells, row, col, shape);
  }
  platform::KeyEvent WaitKey() override {
    platform::KeyEvent key = RecordingConsole::WaitKey();
    if (static_cast<int>(screens.size()) == armedWait && action) action();
    return key;
  }
  bool KeyWaiting() override { return false; }

  // Runs as the key of wait number armedWait (1-based) is handed to the program.
  int armedWait = 0;
  std::function<void()> action;
  int cursorRow = -1, cursorCol = -1;  // where the last screen shown put the cursor
};

class FlightFormTest : public logbooktest::LogbookTest {
 protected:
  void SetUp() override {
    LogbookTest::SetUp();
    platform::SetConsoleBackend(&patient_);
    ui::SetBeep(770, 1, 100);
    ASSERT_TRUE(logbooktest::Exists("FNSCRN.COL"));
    ui::OpenScreenLibrary(1, "FNSCRN.COL", true);
    reports::InitFilters();
  }

  void SeedFlights(const std::vector<Seed>& seeds) {
    ASSERT_FALSE(logbook::OpenLogbookTables()) << store::ErrorText;
    store::Select(logbook::kFlightArea);
    for (const Seed& s : seeds) {
      store::ClearRecord();
      Flight.Date = s.date;
      Flight.From = s.from;
      Flight.To = s.to;
      Flight.AircraftId = s.aircraft;
      Flight.Remarks = s.remarks;
      Flight.FlightTime = 60;
      Flight.DepartureTime = -1;
      Flight.ArrivalTime = -1;
      store::Append();
      ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
    }
    store::CloseDatabases();
  }

  // Runs the form over the queued keys; the queue must be used up and every pop-up closed.
  void Run(const std::vector<std::string>& keys) {
    patient_.screens.clear();
    Queue(keys);
    logbook::FlightRecordsForm(kFilter);
    EXPECT_EQ(platform::PendingKeys(), 0) << "keys left over";
    EXPECT_EQ(platform::DryKeyReads(), 0) << "the form wanted more keys";
    EXPECT_EQ(ui::WindowStackDepth(), 0);
    EXPECT_EQ(ui::ColorStackDepth(), 0);
    EXPECT_FALSE(store::InUse());
  }

  // The form on a fresh home holding the seeded flights, over the keys, with file call n
  // failing from key wait armedWait on; every pop-up must be closed after. True when the
  // fault is still armed: every file call of the run went through.
  bool RunFailingFileCall(long n, const std::vector<Seed>& seeds,
                          const std::vector<std::string>& keys, int armedWait) {
    for (const char* name :
         {"FLIGHT.TBL", "FLIGHT.IND", "AIRCRAFT.TBL", "AIRCRAFT.IND", "PILOT.TBL"}) {
      std::filesystem::remove(name);
    }
    SeedFlights(seeds);
    platform::ResetMemoryConsole();
    patient_.screens.clear();
    Queue(keys);
    patient_.armedWait = armedWait;
    patient_.action = [n] { platform::FailFileCallAt(n); };
    logbook::FlightRecordsForm(kFilter);
    bool completed = platform::FileFaultPending();
    platform::FailFileCallAt(0);
    patient_.action = nullptr;
    EXPECT_EQ(ui::WindowStackDepth(), 0);
    EXPECT_EQ(ui::ColorStackDepth(), 0);
    EXPECT_FALSE(store::InUse());
    return completed;
  }

  // The dates in FLIGHT.IND order, which must hold every record of the table.
  static std::vector<std::int32_t> DatesInIndexOrder() {
    store::CloseDatabases();
    store::Select(logbook::kFlightArea);
    store::USE("FLIGHT.TBL", &Flight, logbook::kFlightVarsSize);
    store::SET_INDEX_TO(logbook::FlightKey, "FLIGHT.IND", 1);
    EXPECT_EQ(store::ErrorCode, 0) << store::ErrorText;
    std::vector<std::int32_t> dates;
    for (store::GoTop(); !store::Eof(); store::SKIP(1)) dates.push_back(Int(Flight.Date));
    EXPECT_EQ(static_cast<std::int32_t>(dates.size()), store::RecCount());
    store::CloseDatabases();
    return dates;
  }

  std::string Screen() const { return platform::ScreenText(); }

  PatientConsole patient_;
};

std::int32_t Day(int m, int d, int y) { return ui::DateToDays(m, d, y); }

TEST_F(FlightFormTest, EmptyLogbookShowsAnEmptyFlightAndIgnoresMovesEditAndErase) {
  Run({"PgDn", "PgUp", "Ctrl-End", "Ctrl-PgUp", "F2", "F4", "Esc"});
  std::string screen = Screen();
  EXPECT_NE(screen.find("FLIGHT RECORDS"), std::string::npos);
  EXPECT_TRUE(List(screen).empty());
  EXPECT_EQ(Marked(screen), 0);
  EXPECT_EQ(platform::ScreenAt(4, 7, 8), "        ");  // no date
  EXPECT_EQ(platform::BellCount(), 0);
  EXPECT_EQ(platform::ScreenAt(23, 0, 80).find("F2 Edit"), std::string::npos);
  EXPECT_NE(platform::ScreenAt(24, 0, 80).find("F2 Edit"), std::string::npos);
  EXPECT_TRUE(FlightsOnFile().empty());
}

// On an empty logbook: one flight in an aircraft not yet on file (the aircraft window
// opens in add mode), one typed with a two-digit year, one by ditto values; each appended
// as the edit is left, the form asking again until CANCEL.
TEST_F(FlightFormTest, AppendsThreeFlightsAndReadsThemBackFromTheTable) {
  Run({"F3", "Enter", "'3/1/2026", "Enter", "'kbos", "Enter", "'kpvd", "Enter", "Enter", "'1.5",
       "Enter", "'n9999", "Enter",
       // the aircraft window: the new aircraft is on file; make and model, category, class
       "Tab", "'c172", "Tab", "'AIR", "Tab", "'SEL", "Esc",
       // back in the flight, the cursor on Remarks
       "'First solo cross-country", "Esc", "Enter", "'03/14/26", "Enter", "'kpvd", "Enter", "'kbos",
       "Enter", "Enter", "'1.2", "Enter", "'n9999", "Enter", "'Night currency", "Esc",
       // ditto: the date, from = the last flight's To, to = its From, the aircraft
       // (Ctrl-J moves on like Enter; on the aircraft it jumps to Remarks)
       "Enter", "Ctrl-J", "Ctrl-J", "Ctrl-J", "Enter", "'0.8", "Enter", "Ctrl-J", "Esc", "Right",
       "Enter", "Esc"});

  std::vector<logbook::FlightRecord> flights = FlightsOnFile();
  ASSERT_EQ(flights.size(), 3u);
  struct Expected {
    std::int32_t date;
    const char* from;
    const char* to;
    std::int32_t minutes;
    const char* remarks;
  };
  const Expected expected[3] = {
      {Day(3, 1, 2026), "KBOS", "KPVD", 90, "First solo cross-country"},
      {Day(3, 14, 2026), "KPVD", "KBOS", 72, "Night currency"},
      {Day(3, 14, 2026), "KBOS", "KPVD", 48, ""},
  };
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const logbook::FlightRecord& f = flights[static_cast<std::size_t>(i)];
    EXPECT_EQ(Int(f.Date), expected[i].date);
    EXPECT_EQ(Trim(f.From.view()), expected[i].from);
    EXPECT_EQ(Trim(f.To.view()), expected[i].to);
    EXPECT_EQ(Int(f.FlightTime), expected[i].minutes);
    EXPECT_EQ(Trim(f.Remarks.view()), expected[i].remarks);
    EXPECT_EQ(Trim(f.AircraftId.view()), "N9999");
    EXPECT_EQ(Trim(f.MakeModel.view()), "C172");
    EXPECT_EQ(Trim(f.Category.view()), "AIR");
    EXPECT_EQ(Trim(f.Class.view()), "SEL");
    EXPECT_EQ(Int(f.DepartureTime), -1);
  }
  EXPECT_EQ(DatesInIndexOrder(),
            (std::vector<std::int32_t>{Day(3, 1, 2026), Day(3, 14, 2026), Day(3, 14, 2026)}));
  EXPECT_EQ(patient_.CountShowing("Ready to append a new flight record."), 5);
  std::string screen = Screen();
  EXPECT_EQ(List(screen),
            (std::vector<std::string>{"03/01/26|N9999|KBOS|KPVD", "03/14/26|N9999|KPVD|KBOS",
                                      "03/14/26|N9999|KBOS|KPVD"}));
  EXPECT_EQ(Marked(screen), 3);
  if (logbooktest::PythonHasDbfread()) {
    std::string out = logbooktest::RunPython(
        "from dbfread import DBF\n"
        "for r in DBF('FLIGHT.TBL', encoding='cp437'):\n"
        "    print(r['FROM'].strip(), r['TO'].strip(), r['AIRCRAFTID'].strip())\n");
    EXPECT_EQ(out, "KBOS KPVD N9999\nKPVD KBOS N9999\nKBOS KPVD N9999\n");
  }
}

TEST_F(FlightFormTest, MovesThroughTheListAndBeepsAtTheEnds) {
  std::vector<Seed> seeds;
  for (int i = 1; i <= 10; ++i) {
    seeds.push_back({Day(1, i, 2026), "KAAA", "KBBB", "N1", ""});
  }
  SeedFlights(seeds);
  struct Case {
    std::vector<std::string> keys;
    std::int32_t day;  // of the flight in the form
    int marked;
    const char* firstEntry;
    int bells;
  };
  const std::vector<Case> cases = {
      {{}, 10, 7, "01/04/26", 0},        // opens on the last flight
      {{"PgDn"}, 10, 7, "01/04/26", 1},  // the end: a beep, nothing moves
      {{"PgUp"}, 9, 6, "01/04/26", 0},
      {{"Ctrl-Home"}, 1, 1, "01/01/26", 0},
      {{"Ctrl-Home", "PgUp"}, 1, 1, "01/01/26", 1},
      {{"Ctrl-Home", "Ctrl-PgDn"}, 8, 1, "01/08/26", 0},  // seven on, kept on its row
      {{"Ctrl-PgUp"}, 3, 3, "01/01/26", 0},               // not seven flights before it on the list
      {{"Ctrl-Home", "Ctrl-End"}, 10, 7, "01/04/26", 0},
      {{"Ctrl-Home", "PgDn", "PgDn", "PgDn", "PgDn", "PgDn", "PgDn", "PgDn"},
       8,
       7,
       "01/02/26",
       0},  // the list scrolls by one
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys.empty() ? std::string("open") : c.keys.back());
    platform::ResetMemoryConsole();
    std::vector<std::string> keys = c.keys;
    keys.push_back("Esc");
    Run(keys);
    std::string screen = Screen();
    EXPECT_EQ(platform::ScreenAt(4, 7, 8), ui::FormatDate(Day(1, c.day, 2026), 8));
    EXPECT_EQ(Marked(screen), c.marked);
    EXPECT_EQ(ListText(screen, 1).substr(0, 8), c.firstEntry);
    EXPECT_EQ(platform::BellCount(), c.bells);
  }
}

TEST_F(FlightFormTest, EditedDateMovesTheFlightAndTheMarksFollowIt) {
  SeedFlights({{Day(3, 1, 2026), "KAAA", "KBBB", "N1", ""},
               {Day(3, 2, 2026), "KBBB", "KCCC", "N1", ""},
               {Day(3, 3, 2026), "KCCC", "KDDD", "N1", ""}});
  // The first flight gets a date after the others; PgDn saves it and goes on (a beep: it
  // is now the last), the next Esc saves and leaves the edit. The list is rebuilt from the
  // moved flight on the highlighted row; Ctrl-End then shows it below the others.
  Run({"Ctrl-Home", "F2", "Ctrl-Y", "'3/9/26", "PgDn", "Esc", "Ctrl-End", "Esc"});
  ASSERT_GE(patient_.screens.size(), 2u);
  std::string edited = patient_.screens[patient_.screens.size() - 2];
  EXPECT_EQ(List(edited), (std::vector<std::string>{"03/09/26|N1|KAAA|KBBB"}));
  EXPECT_EQ(Marked(edited), 1);
  std::string screen = Screen();
  EXPECT_EQ(List(screen),
            (std::vector<std::string>{"03/02/26|N1|KBBB|KCCC", "03/03/26|N1|KCCC|KDDD",
                                      "03/09/26|N1|KAAA|KBBB"}));
  EXPECT_EQ(Marked(screen), 3);
  EXPECT_EQ(platform::BellCount(), 1);
  std::vector<logbook::FlightRecord> flights = FlightsOnFile();
  ASSERT_EQ(flights.size(), 3u);
  EXPECT_EQ(Int(flights[0].Date), Day(3, 9, 2026));
  EXPECT_EQ(DatesInIndexOrder(),
            (std::vector<std::int32_t>{Day(3, 2, 2026), Day(3, 3, 2026), Day(3, 9, 2026)}));
}

TEST_F(FlightFormTest, ErasingTheLastFlightShowsTheFirstOfThePreviousDate) {
  SeedFlights({{Day(3, 1, 2026), "KAAA", "KBBB", "N1", ""},
               {Day(3, 2, 2026), "KBBB", "KCCC", "N2", ""},
               {Day(3, 2, 2026), "KCCC", "KDDD", "N3", ""},
               {Day(3, 4, 2026), "KDDD", "KEEE", "N4", ""}});
  // The warning starts on CANCEL: Enter there keeps the flight; Left, Enter erases it.
  Run({"F4", "Enter", "F4", "Left", "Enter", "Esc"});
  EXPECT_EQ(patient_.CountShowing("be permanently erased."), 3);
  EXPECT_EQ(patient_.CountShowing("Erasing flight..."), 0);  // no key is waited for there
  std::string screen = Screen();
  EXPECT_EQ(List(screen),
            (std::vector<std::string>{"03/01/26|N1|KAAA|KBBB", "03/02/26|N2|KBBB|KCCC",
                                      "03/02/26|N3|KCCC|KDDD"}));
  EXPECT_EQ(Marked(screen), 2);  // the first flight of the previous flight's date
  EXPECT_EQ(Trim(platform::ScreenAt(6, 30, 8)), "N2");
  std::vector<logbook::FlightRecord> flights = FlightsOnFile();
  ASSERT_EQ(flights.size(), 3u);  // packed
  EXPECT_EQ(DatesInIndexOrder(),
            (std::vector<std::int32_t>{Day(3, 1, 2026), Day(3, 2, 2026), Day(3, 2, 2026)}));
}

// The erase builds FLIGHT.IND from the keys its pack took: byte for byte the index a build
// from the table writes, erasing the first, a middle or the last of flights that share
// dates, and with a flight left marked erased on file besides.
TEST_F(FlightFormTest, ErasingWritesTheIndexABuildFromTheTableWrites) {
  const std::vector<Seed> seeds = {
      {Day(3, 1, 2026), "KAAA", "KBBB", "N1", ""}, {Day(3, 1, 2026), "KBBB", "KCCC", "N2", ""},
      {Day(3, 2, 2026), "KCCC", "KDDD", "N1", ""}, {Day(3, 1, 2026), "KDDD", "KEEE", "N3", ""},
      {Day(3, 2, 2026), "KEEE", "KFFF", "N2", ""}, {Day(3, 4, 2026), "KFFF", "KGGG", "N1", ""},
      {Day(3, 4, 2026), "KGGG", "KHHH", "N3", ""}};
  struct Case {
    const char* name;
    std::vector<std::string> keys;
    std::int32_t markedBefore;  // a record left marked erased on file, or 0
  } cases[] = {
      {"first", {"Ctrl-Home", "F4", "Left", "Enter", "Esc"}, 0},
      {"middle", {"Ctrl-Home", "PgDn", "PgDn", "PgDn", "F4", "Left", "Enter", "Esc"}, 0},
      {"last", {"Ctrl-End", "F4", "Left", "Enter", "Esc"}, 0},
      {"first, one marked besides", {"Ctrl-Home", "F4", "Left", "Enter", "Esc"}, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* name : {"FLIGHT.TBL", "FLIGHT.IND"}) std::filesystem::remove(name);
    SeedFlights(seeds);
    if (c.markedBefore != 0) {
      ASSERT_FALSE(logbook::OpenLogbookTables()) << store::ErrorText;
      store::Select(logbook::kFlightArea);
      store::GO(c.markedBefore);
      store::DeleteRec();
      ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
      store::CloseDatabases();
    }
    Run(c.keys);
    EXPECT_TRUE(store::LastBuildUsedPackedKeys());  // the erase did not read the table again
    EXPECT_EQ(FlightsOnFile().size(), seeds.size() - (c.markedBefore != 0 ? 2 : 1));
    const std::string erased = logbooktest::ReadBytes("FLIGHT.IND");
    store::Select(logbook::kFlightArea);
    store::USE("FLIGHT.TBL", &Flight, logbook::kFlightVarsSize);
    store::Index_On(logbook::FlightKey, "FLIGHT.IND");
    ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
    EXPECT_FALSE(store::LastBuildUsedPackedKeys());
    store::CloseDatabases();
    EXPECT_TRUE(logbooktest::ReadBytes("FLIGHT.IND") == erased);
  }
}

TEST_F(FlightFormTest, ErasingTheOnlyFlightLeavesAnEmptyForm) {
  SeedFlights({{Day(3, 1, 2026), "KAAA", "KBBB", "N1", ""}});
  Run({"F4", "Left", "Enter", "PgUp", "Esc"});
  EXPECT_TRUE(FlightsOnFile().empty());
  EXPECT_TRUE(List(Screen()).empty());
  EXPECT_EQ(platform::ScreenAt(4, 7, 8), "        ");
  EXPECT_EQ(platform::BellCount(), 1);  // the warning's own beep only
  EXPECT_TRUE(DatesInIndexOrder().empty());
}

// Condition 1 by aircraft, AND condition 2 remarks containing "IFR"; saved, and loaded
// again in a new run of the form.
TEST_F(FlightFormTest, FilterByAircraftAndRemarksIsSavedAndLoadedInANewRun) {
  SeedFlights({{Day(3, 1, 2026), "KAAA", "KBBB", "N1", "IFR training"},
               {Day(3, 2, 2026), "KBBB", "KCCC", "N2", "IFR to minimums"},
               {Day(3, 3, 2026), "KCCC", "KDDD", "N1", "local"},
               {Day(3, 4, 2026), "KDDD", "KEEE", "N1", "ILS 4R, IFR"},
               {Day(3, 5, 2026), "KEEE", "KFFF", "N2", ""}});
  std::vector<std::string> keys = {"F5", "E"};
  Downs(&keys, 9);                                                       // Aircraft ID
  keys.insert(keys.end(), {"Enter", "Enter", "'n1", "Enter", "Enter"});  // "is equal to"; AND
  Downs(&keys, 14);                                                      // Remarks
  keys.push_back("Enter");
  Downs(&keys, 8);  // contains
  keys.insert(keys.end(), {"Enter", "'IFR", "Enter", "Esc", "'N1 under IFR", "Enter", "S", "'n1ifr",
                           "Enter", "F1", "Esc"});
  keys.push_back("Esc");
  Run(keys);
  ASSERT_TRUE(logbooktest::Exists("N1IFR.FLF"));
  std::string screen = patient_.Last();
  EXPECT_EQ(screen.substr(2 * 81 + 55, 8), "FILTERED");
  EXPECT_EQ(List(screen),
            (std::vector<std::string>{"03/01/26|N1|KAAA|KBBB", "03/04/26|N1|KDDD|KEEE"}));
  EXPECT_EQ(Marked(screen), 1);

  // A new run shows every flight until the filter is loaded.
  reports::InitFilters();
  Run({"F5", "L", "Enter", "Esc", "Ctrl-End", "Esc"});
  screen = patient_.screens.front();
  EXPECT_EQ(List(screen).size(), 5u);
  EXPECT_EQ(screen.substr(2 * 81 + 55, 8), "        ");
  screen = patient_.Last();
  EXPECT_EQ(screen.substr(2 * 81 + 55, 8), "FILTERED");
  EXPECT_EQ(List(screen),
            (std::vector<std::string>{"03/01/26|N1|KAAA|KBBB", "03/04/26|N1|KDDD|KEEE"}));
  EXPECT_EQ(Marked(screen), 2);
}

// With a filter on, F3 shows every flight again and the new one goes below the last, also
// when the filter let no flight through; its ditto values are its own.
TEST_F(FlightFormTest, AppendingShowsEveryFlightAgainAfterAFilter) {
  for (const char* aircraft : {"n1", "n7"}) {
    SCOPED_TRACE(aircraft);
    std::filesystem::remove("FLIGHT.TBL");
    std::filesystem::remove("FLIGHT.IND");
    SeedFlights(
        {{Day(3, 1, 2026), "KAAA", "KBBB", "N1", ""}, {Day(3, 2, 2026), "KBBB", "KCCC", "N2", ""}});
    std::vector<std::string> keys = {"F5", "E"};
    Downs(&keys, 9);
    keys.insert(keys.end(),
                {"Enter", "Enter", std::string("'") + aircraft, "Enter", "Esc", "Enter", "Esc"});
    keys.insert(keys.end(),
                {"F3", "Enter", "'3/3/26", "Enter", "'kccc", "Enter", "'kddd", "Esc", "'K", "Enter",
                 "Ctrl-J", "Ctrl-J", "Ctrl-J", "Esc", "'K", "Esc", "Esc"});
    Run(keys);
    std::string screen = Screen();
    EXPECT_EQ(platform::ScreenAt(2, 55, 8), "        ");
    EXPECT_EQ(List(screen),
              (std::vector<std::string>{"03/01/26|N1|KAAA|KBBB", "03/02/26|N2|KBBB|KCCC",
                                        "03/03/26||KCCC|KDDD", "03/03/26||KDDD|KCCC"}));
    EXPECT_EQ(Marked(screen), 4);
    EXPECT_EQ(FlightsOnFile().size(), 4u);
  }
}

// "A" on A1 and C1 in the tag grid (F10): a new flight gets one day landing and its flight
// time as PIC day time once the flight time is left; FLIGHT.CFG keeps the choice.
TEST_F(FlightFormTest, TagGridAutoFillFillsTheNewFlight) {
  Run({"F10",  "F2",    "Enter", "'A",      "Enter", "Right", "Enter", "'A",    "Enter", "Esc",
       "Esc",  "F3",    "Enter", "'3/1/26", "Enter", "'kaaa", "Enter", "'kbbb", "Enter", "Enter",
       "'1.7", "Enter", "'n1",   "Enter",   "Esc",   "Esc",   "Esc",   "Esc"});
  std::vector<logbook::FlightRecord> flights = FlightsOnFile();
  ASSERT_EQ(flights.size(), 1u);
  EXPECT_EQ(Int(flights[0].FlightTime), 102);
  EXPECT_EQ(Int(flights[0].LandingsDay), 1);
  EXPECT_EQ(Int(flights[0].PicDay), 102);
  EXPECT_EQ(Int(flights[0].LandingsNight), 0);
  EXPECT_EQ(Int(flights[0].SicDay), 0);
  std::string cfg = logbooktest::ReadBytes("FLIGHT.CFG");
  ASSERT_EQ(cfg.size(), 301u);
  EXPECT_EQ(cfg[logbook::kGridFields + 1], 'A');          // A1's mode
  EXPECT_EQ(cfg[logbook::kGridFields + 2 * 1 + 1], 'A');  // C1's mode
}

TEST_F(FlightFormTest, DefaultAircraftIsFilledInBeforeTheNewFlightShows) {
  SeedFlights({});
  ASSERT_FALSE(logbook::OpenLogbookTables());
  store::Select(logbook::kAircraftArea);
  store::ClearRecord();
  logbook::Aircraft.AircraftId = "N5";
  logbook::Aircraft.MakeModel = "PA28";
  logbook::Aircraft.Category = "AIR";
  logbook::Aircraft.Class = "SEL";
  logbook::Aircraft.Tags = "TW";
  store::Append();
  store::ClearRecord();
  logbook::Aircraft.AircraftId = "N55";
  logbook::Aircraft.MakeModel = "C150";
  store::Append();
  store::Select(logbook::kPilotArea);
  logbook::Pilot.DefaultAircraftId = "n5";
  store::Replace();
  ASSERT_EQ(store::ErrorCode, 0);
  store::CloseDatabases();
  Run({"F3", "Enter", "'3/1/26", "Esc", "'K", "Esc", "Esc"});
  const std::string* shown = nullptr;
  for (const std::string& s : patient_.screens) {
    if (s.find("EDIT  Esc: Save & Exit") != std::string::npos) shown = &s;
  }
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->substr(7 * 81 + 30, 12), "PA28        ");
  std::vector<logbook::FlightRecord> flights = FlightsOnFile();
  ASSERT_EQ(flights.size(), 1u);
  EXPECT_EQ(Trim(flights[0].AircraftId.view()), "n5");
  EXPECT_EQ(Trim(flights[0].MakeModel.view()), "PA28");
  EXPECT_EQ(Trim(flights[0].Tags.view()), "TW");
}

// Every file call of the append, failed in turn from the Esc that saves the flight: every
// pop-up is closed, the flights on file are untouched and the new one is there once or not
// at all. A flight that did not reach the table ends the form after an ERROR box; one that
// reached the table but not its index is not reported as failed, and the index agrees with
// the table afterwards.
TEST_F(FlightFormTest, FailuresWhileAppendingEndTheFormAndKeepTheFlightsOnFile) {
  const std::vector<Seed> seeds = {{Day(3, 1, 2026), "KAAA", "KBBB", "N1", ""},
                                   {Day(3, 2, 2026), "KBBB", "KCCC", "N1", ""},
                                   {Day(3, 3, 2026), "KCCC", "KDDD", "N1", ""}};
  bool completed = false;
  int failedRuns = 0;
  int savedQuietly = 0;
  for (long n = 1; n <= 60 && !completed; ++n) {
    SCOPED_TRACE(n);
    // F3, Enter, six keys of the date, Esc, then KEEP in the box at wait 10.
    completed = RunFailingFileCall(
        n, seeds, {"F3", "Enter", "'3/9/26", "Esc", "'K", "Esc", "Esc", "Esc"}, 10);
    std::vector<logbook::FlightRecord> flights = FlightsOnFile();
    ASSERT_GE(flights.size(), 3u);
    ASSERT_LE(flights.size(), 4u);
    if (!completed) {
      ++failedRuns;
      if (flights.size() == 3) {
        EXPECT_GT(patient_.CountShowing("ERROR"), 0);
      } else if (patient_.CountShowing("occured") == 0) {
        ++savedQuietly;
      }
    }
    if (flights.size() == 4) {
      ASSERT_FALSE(logbook::OpenLogbookTables()) << store::ErrorText;
      store::CloseDatabases();
      EXPECT_EQ(DatesInIndexOrder().size(), 4u);
    }
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(Int(flights[i].Date), seeds[i].date);
      EXPECT_EQ(Trim(flights[i].From.view()), seeds[i].from);
    }
    if (flights.size() == 4) {
      EXPECT_EQ(Int(flights[3].Date), Day(3, 9, 2026));
    }
  }
  EXPECT_TRUE(completed) << "the append makes more file calls than the test tries";
  EXPECT_GT(failedRuns, 0);
  EXPECT_GT(savedQuietly, 0) << "no failure of the index update after a saved flight was tried";
}

// The erase of the second of four flights with each file call failing in turn: the form
// ends after an ERROR box; the table holds the four flights or the other three, each
// once, and the next opening finds an index over every one of them.
TEST_F(FlightFormTest, FailuresWhileErasingNeverLoseOrDoubleAFlight) {
  const std::vector<Seed> seeds = {{Day(3, 1, 2026), "KAAA", "KBBB", "N1", ""},
                                   {Day(3, 2, 2026), "KBBB", "KCCC", "N1", ""},
                                   {Day(3, 3, 2026), "KCCC", "KDDD", "N1", ""},
                                   {Day(3, 4, 2026), "KDDD", "KEEE", "N1", ""}};
  bool completed = false;
  int failedRuns = 0;
  for (long n = 1; n <= 200 && !completed; ++n) {
    SCOPED_TRACE(n);
    // File call n fails from the Enter on PROCEED, wait 5, on.
    completed =
        RunFailingFileCall(n, seeds, {"Ctrl-Home", "PgDn", "F4", "Left", "Enter", "Esc", "Esc"}, 5);
    // The pack tries a failed transfer once more, so a failure need not end the erase.
    bool errorShown = patient_.CountShowing("ERROR") > 0;
    if (errorShown) ++failedRuns;

    std::vector<std::int32_t> onFile;
    for (const logbook::FlightRecord& f : FlightsOnFile()) {
      if (!f.Deleted) onFile.push_back(Int(f.Date));
    }
    std::vector<std::int32_t> all = {seeds[0].date, seeds[1].date, seeds[2].date, seeds[3].date};
    std::vector<std::int32_t> erased = {seeds[0].date, seeds[2].date, seeds[3].date};
    EXPECT_TRUE(onFile == all || onFile == erased) << onFile.size();
    if (!errorShown) {
      EXPECT_EQ(onFile, erased);
    }

    ASSERT_FALSE(logbook::OpenLogbookTables()) << store::ErrorText;
    store::CloseDatabases();
    std::vector<std::int32_t> indexed = DatesInIndexOrder();
    std::vector<std::int32_t> records;
    for (const logbook::FlightRecord& f : FlightsOnFile()) records.push_back(Int(f.Date));
    EXPECT_EQ(indexed, records);
  }
  EXPECT_TRUE(completed) << "the erase makes more file calls than the test tries";
  EXPECT_GT(failedRuns, 0);
}

TEST_F(FlightFormTest, AircraftWindowAndCustomisationReturnToTheForm) {
  SeedFlights({{Day(3, 1, 2026), "KAAA", "KBBB", "N1", ""}});
  // F7: Enter past the time format and the default aircraft to the first heading.
  Run({"F6", "Esc", "F7", "Enter", "Enter", "'MULTI", "Esc", "Esc"});
  EXPECT_GT(patient_.CountShowing("Aircraft Records"), 0);
  std::string screen = Screen();
  EXPECT_EQ(platform::ScreenAt(14, 45, 5), "MULTI");
  EXPECT_EQ(List(screen), (std::vector<std::string>{"03/01/26|N1|KAAA|KBBB"}));
  EXPECT_EQ(Marked(screen), 1);
  EXPECT_EQ(platform::ScreenAt(4, 7, 8), "03/01/26");
  EXPECT_NE(platform::ScreenAt(24, 0, 80).find("F2 Edit"), std::string::npos);
}

TEST_F(FlightFormTest, FormInColourAndBlackAndWhite) {
  SeedFlights({{Day(3, 1, 2026), "KAAA", "KBBB", "N1", ""}});
  Run({"Esc"});
  std::string colour = Screen();
  EXPECT_NE(colour.find("Day           \xB3"), std::string::npos);
  EXPECT_NE(colour.find("Simulated"), std::string::npos);
  EXPECT_NE(colour.find("PIC    SIC   DUAL   SOLO"), std::string::npos);
  EXPECT_EQ(platform::AttrAt(0, 1), 0x70);

  ui::ResetScreenLibraries();
  ui::OpenScreenLibrary(1, "FNSCRN.BW", true);
  services::BlackAndWhite = true;
  services::SetBlackAndWhiteColours();
  services::UseColourSet(3);
  Run({"Esc"});
  EXPECT_EQ(Screen(), colour);
  for (int row = 0; row < 25; ++row) {
    for (int col = 0; col < 80; ++col) {
      unsigned char a = platform::AttrAt(row, col);
      EXPECT_TRUE(a == 0x07 || a == 0x0F || a == 0x70 || a == 0x01 || a == 0x00 || a == 0xF0)
          << row << "," << col << " " << int(a);
      if (a != 0x07 && a != 0x0F && a != 0x70 && a != 0x01 && a != 0x00 && a != 0xF0) return;
    }
  }
}

TEST_F(FlightFormTest, AirlineModeShowsTheTimesAndTheirLabels) {
  SeedFlights({});
  services::AtpMode = true;
  Run({"F3", "Enter", "'3/1/26", "Enter", "Enter", "Enter", "Enter", "'23:30", "Enter", "'00:45",
       "Enter", "Esc", "Esc", "Esc"});
  std::vector<logbook::FlightRecord> flights = FlightsOnFile();
  ASSERT_EQ(flights.size(), 1u);
  EXPECT_EQ(Int(flights[0].FlightTime), 75);
  EXPECT_EQ(patient_.CountShowing("CHECK  -"), 0) << "past midnight at night is no problem";
  EXPECT_NE(Screen().find(" Departure"), std::string::npos);
  services::AtpMode = false;
  Run({"Esc"});
  EXPECT_EQ(Screen().find(" Departure"), std::string::npos);
  EXPECT_EQ(Screen().find("Scheduled"), std::string::npos);
}

}  // namespace

namespace {

const std::vector<Seed> kThreeFlights = {{Day(3, 1, 2026), "KAAA", "KBBB", "N1", ""},
                                         {Day(3, 2, 2026), "KBBB", "KCCC", "N1", ""},
                                         {Day(3, 3, 2026), "KCCC", "KDDD", "N1", ""}};

// A new flight left at once, by the pilot's Esc or by a signal or closed terminal (which
// walk out of the program with Esc), is not filed: neither in an empty logbook nor after
// other flights.
TEST_F(FlightFormTest, NewFlightOnWhichNothingWasTypedIsNotFiled) {
  for (std::size_t seeded : {std::size_t{0}, std::size_t{3}}) {
    SCOPED_TRACE(seeded);
    std::filesystem::remove("FLIGHT.TBL");
    std::filesystem::remove("FLIGHT.IND");
    SeedFlights(std::vector<Seed>(kThreeFlights.begin(), kThreeFlights.begin() + seeded));
    Run({"F3", "Enter", "Esc", "Esc"});
    EXPECT_EQ(FlightsOnFile().size(), seeded);
    EXPECT_EQ(patient_.CountShowing("ERROR"), 0);
    // One key typed is a flight (kept in the box that says it has no flight time).
    Run({"F3", "Enter", "'3/9/26", "Esc", "'K", "Esc", "Esc"});
    EXPECT_EQ(FlightsOnFile().size(), seeded + 1);
  }
}

// A logbook entered flight by flight in date order leaves FLIGHT.IND one long chain;
// leaving the form builds it balanced, as a fresh build writes it, with every flight kept.
TEST_F(FlightFormTest, LeavingTheFormBuildsAChainedIndexBalanced) {
  std::vector<Seed> seeds;
  for (int i = 0; i < 1100; ++i) seeds.push_back({Day(1, 1, 2020) + i, "KBOS", "KLGA", "N1", ""});
  SeedFlights(seeds);
  ASSERT_FALSE(logbook::OpenLogbookTables()) << store::ErrorText;
  store::Select(logbook::kFlightArea);
  EXPECT_TRUE(store::IndexLopsided());
  store::CloseDatabases();
  Run({"Esc"});
  const std::string left = logbooktest::ReadBytes("FLIGHT.IND");
  ASSERT_FALSE(logbook::OpenLogbookTables()) << store::ErrorText;
  store::Select(logbook::kFlightArea);
  EXPECT_FALSE(store::IndexLopsided());
  store::Index_On(logbook::FlightKey, "FLIGHT.IND");
  ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
  store::CloseDatabases();
  EXPECT_EQ(left, logbooktest::ReadBytes("FLIGHT.IND"));
  std::vector<logbook::FlightRecord> flights = FlightsOnFile();
  ASSERT_EQ(flights.size(), seeds.size());
  EXPECT_EQ(Int(flights.back().Date), Day(1, 1, 2020) + 1099);
}

// The disk fills as the new flight is saved: the box says so, the table is as it was, and
// after RETRY the flight is still on the screen and is saved once.
TEST_F(FlightFormTest, FullDiskKeepsTheNewFlightOnTheScreenToSaveAgain) {
  SeedFlights(kThreeFlights);
  const std::string table = logbooktest::ReadBytes("FLIGHT.TBL");
  bool filled = false;
  std::string boxScreen, afterRetry;
  // F3, Enter, six keys of the date, Esc at wait 9, KEEP at wait 10 with the disk full; the
  // box waits at 11.
  patient_.armedWait = 10;
  patient_.action = [&] {
    if (!filled) {
      filled = true;
      platform::SetDiskFullAfter(0);
      patient_.armedWait = 11;
    } else {
      boxScreen = platform::ScreenText();
      EXPECT_EQ(logbooktest::ReadBytes("FLIGHT.TBL"), table);
      platform::SetDiskFullAfter(-1);
      patient_.armedWait = -1;
    }
  };
  Run({"F3", "Enter", "'3/9/26", "Esc", "'K", "Enter", "Esc", "'K", "Esc", "Esc"});
  patient_.action = nullptr;
  platform::SetDiskFullAfter(-1);
  EXPECT_NE(boxScreen.find("The disk is full"), std::string::npos) << boxScreen;
  EXPECT_NE(boxScreen.find("RETRY"), std::string::npos) << boxScreen;
  std::vector<logbook::FlightRecord> flights = FlightsOnFile();
  ASSERT_EQ(flights.size(), 4u);
  EXPECT_EQ(Int(flights[3].Date), Day(3, 9, 2026));
}

// The disk fills at points across an erase (the table's copy in the pack, the index build
// after it, or a pack that only cuts the table's end and needs no room): what the box says
// is what is on disk. A flight kept is there unmarked and the form goes on; a flight erased
// is gone and the index is whole once the logbook opens again.
TEST_F(FlightFormTest, FullDiskDuringAnEraseSaysWhatIsOnDisk) {
  const std::vector<Seed> seeds = {{Day(3, 1, 2026), "KAAA", "KBBB", "N1", ""},
                                   {Day(3, 2, 2026), "KBBB", "KCCC", "N2", ""},
                                   {Day(3, 3, 2026), "KCCC", "KDDD", "N3", ""},
                                   {Day(3, 4, 2026), "KDDD", "KEEE", "N4", ""}};
  SeedFlights(seeds);
  ASSERT_FALSE(logbook::OpenLogbookTables()) << store::ErrorText;
  const std::int64_t copy = store::HeaderLength() + 3 * store::RecordLength() + 1;  // packed
  store::CloseDatabases();
  constexpr const char* kNotErased =
      "The disk is full and the flight was not erased. Free some space, then choose RETRY to "
      "erase it again.";
  constexpr const char* kErased =
      "The flight was erased, but the disk is full and FLIGHT.IND was not rebuilt. Free some "
      "space: the index is rebuilt when the logbook is next opened.";
  struct Case {
    const char* name;
    const char* goTo;  // the flight to erase: "PgDn" the second, "Ctrl-End" the last
    std::int64_t room;
    std::vector<std::string> answer;  // the keys after PROCEED
    bool freeOnRetry;
    const char* box;  // nullptr: no box
    bool erased;
  };
  const Case cases[] = {
      {"no room for the copy", "PgDn", 0, {"Esc", "Esc"}, false, kNotErased, false},
      {"copy cut one byte short",
       "PgDn",
       copy - 1,
       {"Right", "Enter", "Esc"},
       false,
       kNotErased,
       false},
      {"retry after space was freed", "PgDn", 0, {"Enter", "Esc"}, true, kNotErased, true},
      {"no room for the index", "PgDn", copy, {"Enter"}, false, kErased, true},
      {"last flight cut off, no room for the index",
       "Ctrl-End",
       0,
       {"Enter"},
       false,
       kErased,
       true},
      {"room enough", "PgDn", 1 << 20, {"Esc"}, false, nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* name : {"FLIGHT.TBL", "FLIGHT.IND", "AIRCRAFT.TBL", "AIRCRAFT.IND"})
      std::filesystem::remove(name);
    SeedFlights(seeds);
    std::vector<std::string> keys = {"Ctrl-Home", c.goTo, "F4", "Left", "Enter"};
    keys.insert(keys.end(), c.answer.begin(), c.answer.end());
    // The disk fills from the Enter on PROCEED (wait 5); RETRY is wait 6.
    patient_.armedWait = 5;
    patient_.action = [&] {
      if (patient_.armedWait == 5) {
        platform::SetDiskFullAfter(c.room);
        patient_.armedWait = c.freeOnRetry ? 6 : -1;
      } else {
        platform::SetDiskFullAfter(-1);
      }
    };
    Run(keys);
    patient_.action = nullptr;
    platform::SetDiskFullAfter(-1);

    std::vector<std::string> boxes;
    for (const std::string& screen : patient_.screens) {
      std::string text = flynotetest::BoxMessage(screen);
      if (!text.empty() && text.find("permanently erased") == std::string::npos)
        boxes.push_back(text);
    }
    if (c.box == nullptr) {
      EXPECT_TRUE(boxes.empty()) << boxes.front();
    } else {
      ASSERT_FALSE(boxes.empty());
      EXPECT_EQ(boxes.front(), c.box);
    }
    std::vector<std::int32_t> onFile;
    for (const logbook::FlightRecord& f : FlightsOnFile()) {
      EXPECT_FALSE(f.Deleted) << Int(f.Date);
      onFile.push_back(Int(f.Date));
    }
    std::vector<std::int32_t> want;
    std::size_t erased = std::string(c.goTo) == "PgDn" ? 1 : 3;
    for (std::size_t i = 0; i < seeds.size(); ++i)
      if (!c.erased || i != erased) want.push_back(seeds[i].date);
    EXPECT_EQ(onFile, want);
    if (!c.erased) {
      // The form went on with the flight kept: the pilot's Esc left it.
      EXPECT_EQ(List(patient_.screens.back()).size(), 4u);
    }
    ASSERT_FALSE(logbook::OpenLogbookTables()) << store::ErrorText;
    store::CloseDatabases();
    EXPECT_EQ(DatesInIndexOrder(), want);
  }
}

// An index that cannot be opened or walked, or that a crash left marked as being changed,
// is built again when the form opens: no error box, every flight in the list, and a sound
// index on disk afterwards.
TEST_F(FlightFormTest, DamagedIndexIsRebuiltWhenTheFormOpens) {
  struct Damage {
    const char* what;
    void (*apply)(std::string* b);
  };
  const Damage damages[] = {
      {"cut to 29 bytes", [](std::string* b) { b->resize(29); }},
      {"empty", [](std::string* b) { b->clear(); }},
      {"another signature", [](std::string* b) { (*b)[0] = 'X'; }},
      {"key length 0", [](std::string* b) { (*b)[10] = 0; }},
      {"marked as being changed",
       [](std::string* b) { (*b)[13] = (*b)[14] = (*b)[15] = (*b)[16] = '\xFF'; }},
      {"root link outside the file", [](std::string* b) { (*b)[29 + 8] = 0x7F; }},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    std::filesystem::remove("FLIGHT.TBL");
    std::filesystem::remove("FLIGHT.IND");
    SeedFlights(kThreeFlights);
    std::string index = logbooktest::ReadBytes("FLIGHT.IND");
    d.apply(&index);
    logbooktest::WriteBytes("FLIGHT.IND", index);
    Run({"Ctrl-Home", "Esc"});
    EXPECT_EQ(patient_.CountShowing("ERROR"), 0);
    EXPECT_EQ(patient_.CountShowing("Zerur"), 0);
    EXPECT_EQ(patient_.CountShowing("03/03/26"), patient_.screens.size());
    EXPECT_EQ(DatesInIndexOrder(),
              (std::vector<std::int32_t>{Day(3, 1, 2026), Day(3, 2, 2026), Day(3, 3, 2026)}));
  }
}

// A second copy of the program holds the logbook: the form says so and changes nothing.
TEST_F(FlightFormTest, LogbookOpenInAnotherProgramIsRefusedWithABox) {
  SeedFlights(kThreeFlights);
  const std::string table = logbooktest::ReadBytes("FLIGHT.TBL");
  int other = -1;
  ASSERT_EQ(platform::FileOpen("FLIGHT.TBL", platform::OpenMode::ReadWrite, &other), 0);
  ASSERT_EQ(platform::FileLockExclusive(other), 0);
  Run({"Enter"});
  platform::FileClose(other);
  EXPECT_GT(patient_.CountShowing("open in another FLYNOTE"), 0);
  EXPECT_EQ(logbooktest::ReadBytes("FLIGHT.TBL"), table);
}

// Read-only data: the form opens and lists the flights; saving a new one gives a box that
// says the file is read-only, and nothing on disk changes.
TEST_F(FlightFormTest, ReadOnlyLogbookCanBeViewedAndOnlyAWriteIsRefused) {
  SeedFlights(kThreeFlights);
  const std::string table = logbooktest::ReadBytes("FLIGHT.TBL");
  const std::string index = logbooktest::ReadBytes("FLIGHT.IND");
  platform::SetReadOnlyFiles(true);
  Run({"Ctrl-Home", "PgDn", "F3", "Enter", "'3/9/26", "Esc", "'K", "Enter"});
  platform::SetReadOnlyFiles(false);
  EXPECT_GT(patient_.CountShowing("03/02/26"), 0);
  EXPECT_GT(patient_.CountShowing("read-only"), 0);
  EXPECT_EQ(logbooktest::ReadBytes("FLIGHT.TBL"), table);
  EXPECT_EQ(logbooktest::ReadBytes("FLIGHT.IND"), index);
}

}  // namespace

namespace {

// The keys of a new flight typed in a hurry: date, flight time and grid cells, on a logbook
// whose default aircraft is on file (Enter on it jumps to Tags), then Esc.
struct TypedCell {
  int field;
  const char* text;
};

std::vector<std::string> HurriedFlight(const char* date, const char* time,
                                       const std::vector<TypedCell>& cells) {
  std::vector<std::string> keys = {"F3", "Enter"};
  if (*date != '\0') keys.push_back(std::string("'") + date);
  keys.insert(keys.end(), {"Enter", "Enter", "Enter", "Enter"});
  if (*time != '\0') keys.push_back(std::string("'") + time);
  // Flight time, the aircraft (which jumps past Tags), Remarks: the cursor is on day
  // landings.
  keys.insert(keys.end(), {"Enter", "Enter", "Enter"});
  int at = logbook::kFieldLandingsDay;
  for (const TypedCell& cell : cells) {
    for (; at < cell.field; ++at) keys.push_back("Enter");
    keys.push_back(std::string("'") + cell.text);
  }
  keys.push_back("Esc");
  return keys;
}

// Key waits the keys take: a typed text one per character.
int Waits(const std::vector<std::string>& keys) {
  int n = 0;
  for (const std::string& k : keys) n += !k.empty() && k[0] == '\'' ? int(k.size()) - 1 : 1;
  return n;
}

class HurriedFlightTest : public FlightFormTest {
 protected:
  void SetUp() override {
    FlightFormTest::SetUp();
    SeedFlights({});
    ASSERT_FALSE(logbook::OpenLogbookTables());
    logbooktest::AppendAircraft("N1", "C172", "AIR", "SEL", "");
    store::Select(logbook::kPilotArea);
    logbook::Pilot.DefaultAircraftId = "N1";
    store::Replace();
    ASSERT_EQ(store::ErrorCode, 0);
    store::CloseDatabases();
    emptyTable_ = logbooktest::ReadBytes("FLIGHT.TBL");
  }

  std::string emptyTable_;
};

struct Implausible {
  const char* name;
  const char* date;
  const char* time;
  std::vector<TypedCell> cells;
  const char* problem;  // the box's first sentence
  int field;            // the field the box names, where CORRECT puts the cursor
  int row, col;         // its place on the form
  std::vector<std::string> correction;
  std::function<void(const logbook::FlightRecord&)> kept;       // as typed
  std::function<void(const logbook::FlightRecord&)> corrected;  // after the correction
};

// Each implausible flight, typed into the form: the box names the problem and the field.
// KEEP files it as typed; CORRECT files nothing, puts the cursor in the field, and the
// flight is filed once corrected, without a second box.
TEST_F(HurriedFlightTest, ImplausibleFlightAsksToKeepOrCorrect) {
  using logbook::FlightRecord;
  const std::vector<Implausible> cases = {
      {"no date",
       "",
       "1.5",
       {{logbook::kFieldPicDay, "1.5"}},
       "The flight has no date.",
       logbook::kFieldDate,
       4,
       7,
       {"'3/10/26"},
       [](const FlightRecord& f) { EXPECT_EQ(Int(f.Date), -1); },
       [](const FlightRecord& f) { EXPECT_EQ(Int(f.Date), Day(3, 10, 2026)); }},
      {"12/27 is in the future",
       "12/27",
       "1.5",
       {{logbook::kFieldPicDay, "1.5"}},
       "The date of the flight is after today.",
       logbook::kFieldDate,
       4,
       7,
       {"Ctrl-Y", "'12/27/25"},
       [](const FlightRecord& f) { EXPECT_EQ(Int(f.Date), Day(12, 1, 2027)); },
       [](const FlightRecord& f) { EXPECT_EQ(Int(f.Date), Day(12, 27, 2025)); }},
      {"before 1900",
       "12/31/1899",
       "1.5",
       {{logbook::kFieldPicDay, "1.5"}},
       "The date of the flight is before 1900.",
       logbook::kFieldDate,
       4,
       7,
       {"Ctrl-Y", "'12/31/99"},
       [](const FlightRecord& f) { EXPECT_EQ(Int(f.Date), Day(12, 31, 1899)); },
       [](const FlightRecord& f) { EXPECT_EQ(Int(f.Date), Day(12, 31, 1999)); }},
      {"no flight time",
       "3/10/26",
       "",
       {},
       "The flight has no flight time.",
       logbook::kFieldFlightTime,
       10,
       11,
       {"'1.2"},
       [](const FlightRecord& f) { EXPECT_EQ(Int(f.FlightTime), 0); },
       [](const FlightRecord& f) { EXPECT_EQ(Int(f.FlightTime), 72); }},
      {"15 over 2.0 gives 150 hours",
       "3/10/26",
       "150",
       {{logbook::kFieldPicDay, "1.5"}},
       "The flight time is over 24 hours.",
       logbook::kFieldFlightTime,
       10,
       11,
       {"Ctrl-Y", "'1.5"},
       [](const FlightRecord& f) { EXPECT_EQ(Int(f.FlightTime), 9000); },
       [](const FlightRecord& f) { EXPECT_EQ(Int(f.FlightTime), 90); }},
      {"night over the flight",
       "3/10/26",
       "1.5",
       {{logbook::kFieldPicNight, "2.0"}},
       "PIC-Night is more than the flight time.",
       logbook::kFieldPicNight,
       17,
       16,
       {"Ctrl-Y", "'1.5"},
       [](const FlightRecord& f) { EXPECT_EQ(Int(f.PicNight), 120); },
       [](const FlightRecord& f) { EXPECT_EQ(Int(f.PicNight), 90); }},
      {"actual over the flight",
       "3/10/26",
       "1.0",
       {{logbook::kFieldPicDay, "1.0"}, {logbook::kFieldPicActual, "1.3"}},
       "PIC-Actual is more than the flight time.",
       logbook::kFieldPicActual,
       19,
       16,
       {"Ctrl-Y", "'.3"},
       [](const FlightRecord& f) { EXPECT_EQ(Int(f.PicActual), 78); },
       [](const FlightRecord& f) { EXPECT_EQ(Int(f.PicActual), 18); }},
      {"simulated over the flight",
       "3/10/26",
       "1.0",
       {{logbook::kFieldDualDay, "1.0"}, {logbook::kFieldDualSimulated, "1.1"}},
       "DUAL-Simulated is more than the flight time.",
       logbook::kFieldDualSimulated,
       20,
       30,
       {"Ctrl-Y", "'.8"},
       [](const FlightRecord& f) { EXPECT_EQ(Int(f.DualSimulated), 66); },
       [](const FlightRecord& f) { EXPECT_EQ(Int(f.DualSimulated), 48); }},
      {"cross-country over the flight",
       "3/10/26",
       "1.0",
       {{logbook::kFieldSoloDay, "1.0"}, {logbook::kFieldSoloXCountry, "9.9"}},
       "SOLO-X Country is more than the flight time.",
       logbook::kFieldSoloXCountry,
       18,
       37,
       {"Ctrl-Y", "'1"},
       [](const FlightRecord& f) { EXPECT_EQ(Int(f.SoloXCountry), 594); },
       [](const FlightRecord& f) { EXPECT_EQ(Int(f.SoloXCountry), 60); }},
      {"40 landings in 0.4 hours",
       "3/10/26",
       "0.4",
       {{logbook::kFieldLandingsDay, "40"}, {logbook::kFieldPicDay, ".4"}},
       "More landings than the flight time can hold (one per six minutes).",
       logbook::kFieldLandingsDay,
       16,
       7,
       {"Ctrl-Y", "'4"},
       [](const FlightRecord& f) { EXPECT_EQ(Int(f.LandingsDay), 40); },
       [](const FlightRecord& f) { EXPECT_EQ(Int(f.LandingsDay), 4); }},
  };
  for (const Implausible& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool keep : {true, false}) {
      SCOPED_TRACE(keep ? "KEEP" : "CORRECT");
      logbooktest::WriteBytes("FLIGHT.TBL", emptyTable_);
      std::filesystem::remove("FLIGHT.IND");
      std::vector<std::string> keys = HurriedFlight(c.date, c.time, c.cells);
      std::string boxScreen;
      int row = -1, col = -1;
      std::string tableAtCorrect;
      if (keep) {
        keys.insert(keys.end(), {"'K", "Esc", "Esc"});
      } else {
        keys.push_back("'C");
        patient_.armedWait = Waits(keys) + 1;
        patient_.action = [&] {
          row = patient_.cursorRow;
          col = patient_.cursorCol;
          tableAtCorrect = logbooktest::ReadBytes("FLIGHT.TBL");
        };
        keys.insert(keys.end(), c.correction.begin(), c.correction.end());
        keys.insert(keys.end(), {"Esc", "Esc", "Esc"});
      }
      Run(keys);
      patient_.action = nullptr;
      EXPECT_EQ(patient_.CountShowing("CHECK  -"), 1);
      std::string box;
      for (const std::string& screen : patient_.screens) {
        if (screen.find("CHECK  -") != std::string::npos) box = flynotetest::BoxMessage(screen);
      }
      EXPECT_NE(box.find(c.problem), std::string::npos) << box;
      EXPECT_NE(box.find("or correct " + logbook::FieldNameForProblem(c.field)), std::string::npos)
          << box;
      std::vector<logbook::FlightRecord> flights = FlightsOnFile();
      ASSERT_EQ(flights.size(), 1u);
      if (keep) {
        c.kept(flights[0]);
      } else {
        EXPECT_EQ(tableAtCorrect, emptyTable_) << "filed before the pilot said so";
        EXPECT_EQ(row, c.row);
        EXPECT_EQ(col, c.col);
        c.corrected(flights[0]);
      }
    }
  }
}

// PIC and dual on one flight may be right: the box offers KEEP first, and Enter keeps it.
// Esc in the box goes back to the field, like CORRECT.
TEST_F(HurriedFlightTest, RolesTogetherOnlyWarnAndEscGoesBack) {
  std::vector<std::string> keys = HurriedFlight(
      "3/10/26", "1.5", {{logbook::kFieldPicDay, "1.5"}, {logbook::kFieldDualDay, "1.5"}});
  keys.insert(keys.end(), {"Enter", "Esc", "Esc"});
  Run(keys);
  std::vector<logbook::FlightRecord> flights = FlightsOnFile();
  ASSERT_EQ(flights.size(), 1u);
  EXPECT_EQ(Int(flights[0].DualDay), 90);
  EXPECT_EQ(patient_.CountShowing("PIC, SIC, DUAL and SOLO together"), 1);

  logbooktest::WriteBytes("FLIGHT.TBL", emptyTable_);
  std::filesystem::remove("FLIGHT.IND");
  keys = HurriedFlight("3/10/26", "", {});
  keys.insert(keys.end(), {"Esc", "'1", "Esc", "Esc", "Esc"});
  Run(keys);
  flights = FlightsOnFile();
  ASSERT_EQ(flights.size(), 1u);
  EXPECT_EQ(Int(flights[0].FlightTime), 60);
}

// Moving away from an edited flight with PgUp checks it too; CORRECT stays on it.
TEST_F(HurriedFlightTest, MovingAwayFromAnEditedFlightChecksIt) {
  SeedFlights(
      {{Day(3, 1, 2026), "KAAA", "KBBB", "N1", ""}, {Day(3, 2, 2026), "KBBB", "KCCC", "N1", ""}});
  // F2 on the last flight, Enter to its flight time, 150 hours, PgUp, CORRECT, 1.0, PgUp.
  Run({"F2", "Enter", "Enter", "Enter", "Enter", "Ctrl-Y", "'150", "PgUp", "'C", "Ctrl-Y", "'1.0",
       "PgUp", "Esc", "Esc"});
  std::vector<logbook::FlightRecord> flights = FlightsOnFile();
  ASSERT_EQ(flights.size(), 2u);
  EXPECT_EQ(Int(flights[1].FlightTime), 60);
  EXPECT_EQ(patient_.CountShowing("The flight time is over 24 hours."), 1);
  EXPECT_EQ(Marked(Screen()), 1);
}

// A flight on file left unchanged is not checked again: paging through an imported logbook
// in the edit brings no box. Changed, it is; and CORRECT then Esc without a change asks again.
TEST_F(HurriedFlightTest, UnchangedFlightIsNotCheckedAgain) {
  SeedFlights(
      {{Day(3, 1, 2026), "KAAA", "KBBB", "N1", ""}, {Day(3, 2, 2026), "KBBB", "KCCC", "N1", ""}});
  ASSERT_FALSE(logbook::OpenLogbookTables());
  store::GoTop();
  Flight.FlightTime = 0;  // implausible, as an import may bring it
  store::Replace();
  store::CloseDatabases();
  Run({"Ctrl-Home", "F2", "PgDn", "PgUp", "Esc", "Esc"});
  EXPECT_EQ(patient_.CountShowing("CHECK  -"), 0);
  Run({"Ctrl-Home", "F2", "Enter", "'kzzz", "Esc", "'C", "Esc", "'K", "Esc"});
  EXPECT_EQ(patient_.CountShowing("The flight has no flight time."), 2);
  std::vector<logbook::FlightRecord> flights = FlightsOnFile();
  ASSERT_EQ(flights.size(), 2u);
  EXPECT_EQ(Trim(flights[0].From.view()), "KZZZ");
}

// A signal walks the program out with Esc: the flight being typed is kept as it stands, with
// no box that nobody would answer.
TEST_F(HurriedFlightTest, AFlightTypedWhenASignalEndsTheProgramIsKept) {
  std::vector<std::string> keys = {"F3", "Enter", "'3/10/26"};
  patient_.armedWait = Waits(keys) + 1;  // the Esc
  patient_.action = [] { platform::RequestEnd(SIGTERM); };
  keys.insert(keys.end(), {"Esc", "Esc", "Esc"});
  Run(keys);
  patient_.action = nullptr;
  platform::RequestEnd(0);
  EXPECT_EQ(patient_.CountShowing("CHECK  -"), 0);
  std::vector<logbook::FlightRecord> flights = FlightsOnFile();
  ASSERT_EQ(flights.size(), 1u);
  EXPECT_EQ(Int(flights[0].FlightTime), 0);
}

// Airline mode: landing before take-off without a night entry is a slip of the clock.
TEST_F(HurriedFlightTest, ArrivalBeforeDepartureIsNamed) {
  services::AtpMode = true;
  Run({"F3", "Enter", "'3/10/26", "Enter", "Enter", "Enter", "Enter", "'14:30", "Enter", "'13:45",
       "Enter", "Esc", "'C", "Ctrl-Y", "'15:15", "Enter", "Esc", "Esc", "Esc"});
  services::AtpMode = false;
  EXPECT_EQ(patient_.CountShowing("Arr. Time is before Dep. Time"), 1);
  std::vector<logbook::FlightRecord> flights = FlightsOnFile();
  ASSERT_EQ(flights.size(), 1u);
  EXPECT_EQ(Int(flights[0].ArrivalTime), 15 * 3600 + 15 * 60);
  EXPECT_EQ(Int(flights[0].FlightTime), 45);

  // KEEP files the times as typed, the flight time across midnight with them.
  logbooktest::WriteBytes("FLIGHT.TBL", emptyTable_);
  std::filesystem::remove("FLIGHT.IND");
  services::AtpMode = true;
  Run({"F3", "Enter", "'3/10/26", "Enter", "Enter", "Enter", "Enter", "'14:30", "Enter", "'13:45",
       "Enter", "Esc", "'K", "Esc", "Esc"});
  services::AtpMode = false;
  flights = FlightsOnFile();
  ASSERT_EQ(flights.size(), 1u);
  EXPECT_EQ(Int(flights[0].ArrivalTime), 13 * 3600 + 45 * 60);
  EXPECT_EQ(Int(flights[0].FlightTime), 23 * 60 + 15);
}

}  // namespace

namespace {

// With A1 (day landings) and C1 (PIC by day) on the automatic fill, a night flight costs
// the keys of a day flight and the night entry alone: the day cell gives up what the night
// takes, and a flight wholly at night takes its landing to the night as well.
TEST_F(HurriedFlightTest, NightFlightTakesTheDayFlightsKeysAndTheNightEntry) {
  Run({"F10", "F2", "Enter", "'A", "Enter", "Right", "Enter", "'A", "Enter", "Esc", "Esc", "Esc"});
  const std::vector<std::string> day = {"F3",    "Enter", "'3/10/26", "Enter", "Enter", "Enter",
                                        "Enter", "'1.4",  "Enter",    "Esc",   "Esc",   "Esc"};
  // From the aircraft: Remarks, day landings, ten cells on to PIC by night, and the time.
  std::vector<std::string> nightEntry = {"Enter", "Enter"};
  for (int f = logbook::kFieldLandingsDay; f < logbook::kFieldPicNight; ++f) {
    nightEntry.push_back("Enter");
  }
  struct Flown {
    const char* name;
    std::vector<std::string> entry;
    std::int32_t picDay, picNight, landingsDay, landingsNight;
  };
  std::vector<std::string> partNight = nightEntry;
  nightEntry.push_back("'1.4");
  partNight.push_back("'.5");
  // Up from PIC by night to the flight time (PIC day, Remarks, Tags, Class, Category, Make,
  // Aircraft, flight time), and Enter through it: the automatic fill runs again.
  std::vector<std::string> nightAndBack = nightEntry;
  for (int i = 0; i < 8; ++i) nightAndBack.push_back("Up");
  nightAndBack.push_back("Enter");
  const std::vector<Flown> flights = {
      {"day", {}, 84, 0, 1, 0},
      {"wholly at night", nightEntry, 0, 84, 0, 1},
      {"partly at night", partNight, 54, 30, 1, 0},
      {"wholly at night, then through the flight time again", nightAndBack, 0, 84, 0, 1},
  };
  for (const Flown& flown : flights) {
    SCOPED_TRACE(flown.name);
    logbooktest::WriteBytes("FLIGHT.TBL", emptyTable_);
    std::filesystem::remove("FLIGHT.IND");
    std::vector<std::string> keys = day;
    keys.insert(keys.begin() + 9, flown.entry.begin(), flown.entry.end());
    if (flown.entry.size() <= nightEntry.size()) {
      EXPECT_EQ(Waits(keys), Waits(day) + Waits(flown.entry));
    }
    Run(keys);
    EXPECT_EQ(patient_.CountShowing("CHECK  -"), 0);
    std::vector<logbook::FlightRecord> filed = FlightsOnFile();
    ASSERT_EQ(filed.size(), 1u);
    EXPECT_EQ(Int(filed[0].FlightTime), 84);
    EXPECT_EQ(Int(filed[0].PicDay), flown.picDay);
    EXPECT_EQ(Int(filed[0].PicNight), flown.picNight);
    EXPECT_EQ(Int(filed[0].LandingsDay), flown.landingsDay);
    EXPECT_EQ(Int(filed[0].LandingsNight), flown.landingsNight);
  }
}

}  // namespace

namespace {

// A date the field refuses says why on the status line; the cursor stays in the date, and
// the date corrected goes through.
TEST_F(HurriedFlightTest, RefusedDateSaysWhyOnTheStatusLine) {
  std::string status;
  int row = -1;
  std::vector<std::string> keys = {"F3", "Enter", "'02/29/23", "Enter"};
  patient_.armedWait = Waits(keys) + 1;
  patient_.action = [&] {
    status = platform::ScreenRow(24);
    row = patient_.cursorRow;
  };
  keys.insert(keys.end(), {"Ctrl-Y", "'02/28/23", "Enter", "Enter", "Enter", "Enter", "'1.0",
                           "Enter", "Esc", "Esc", "Esc"});
  Run(keys);
  patient_.action = nullptr;
  EXPECT_NE(status.find("Not a date: February 2023 has 28 days."), std::string::npos) << status;
  EXPECT_EQ(row, 4);
  EXPECT_NE(Screen().find("F2 Edit"), std::string::npos) << "the status line is put back";
  std::vector<logbook::FlightRecord> flights = FlightsOnFile();
  ASSERT_EQ(flights.size(), 1u);
  EXPECT_EQ(Int(flights[0].Date), Day(2, 28, 2023));
}

}  // namespace
