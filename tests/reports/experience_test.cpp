// The experience table: a generated logbook of every category, ground-trainer sessions in
// named custom columns and in the ground-trainer category, added up cell for cell by the
// test; the text and JSON forms; and the table reached from the tally sheet's command bar,
// through its filter, on the screen and printed.
#include "reports/experience.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "logbook/tables.h"
#include "platform/memconsole.h"
#include "reports/tally.h"
#include "store/core.h"
#include "store/table.h"
#include "tests/logbook/logbook_test_support.h"
#include "ui/dates.h"
#include "ui/screenlib.h"
#include "ui/windows.h"
#include "ui/windows_internal.h"

namespace {

using logbook::FlightRecord;
using logbook::PilotRecord;
using logbooktest::Queue;
using logbooktest::ReadBytes;
using reports::ExperienceCells;

// The names vary in padding and case on purpose. Column 1 names FFS and column 4 names FTD, so
// their sessions go straight to those rows. Column 2 says only "sim", so the device has to come
// from the flight's MakeModel. Expected() has these four choices written into its branches, so a
// name changed here needs the same change there.
PilotRecord NamedPilot() {
  PilotRecord p{};
  logbook::SetPilotDefaults(&p);
  p.CustomName1 = "FFS  ";
  p.CustomName2 = "sim  ";
  p.CustomName3 = "TAIL ";  // no ground trainer: its time stays out of the sessions
  p.CustomName4 = " FTD ";
  return p;
}

// Flights of every kind the table knows, with every cell it reads filled at random.
std::vector<FlightRecord> Generated(int n) {
  // The fixed seed gives the same flights on each run with a given standard library. The
  // distribution's results may differ between libraries, so the tests compare with Expected() or
  // ask for counts above zero, never for fixed sums.
  std::mt19937 rng(28);
  // Both ends are included. The draws share one generator, so adding, removing or moving a pick
  // changes the flights that follow.
  auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const char* categories[] = {"AIR ", "ROT ", "GLI ", "LTA ", "GND ", "    ", "XYZ "};
  // The model is drawn independently of the category, so an "AIR " flight can carry "B737 FFS" and
  // must still land in the airplane row. "C-172" and "ELITE" name no device, which is what makes
  // an unknown session possible.
  const char* models[] = {"C-172", "REDBIRD BATD", "FRASCA FTD", "B737 FFS", "ELITE"};
  std::vector<FlightRecord> flights;
  for (int i = 0; i < n; ++i) {
    FlightRecord f{};
    f.Date = ui::DateToDays(1, 1, 2020) + i;
    f.Category = categories[pick(0, 6)];
    f.Class = "SEL ";
    f.MakeModel = models[pick(0, 4)];
    f.FlightTime = pick(0, 300);
    // The 0-or-1 factor zeroes the time in about half the flights. For the night times this
    // matters most: LandingsNight is drawn separately, so many flights have night landings without
    // the night time that lets them count.
    f.PicDay = pick(0, 1) * pick(0, 200);
    f.PicNight = pick(0, 1) * pick(0, 90);
    f.PicActual = pick(0, 60);
    f.PicSimulated = pick(0, 60);
    f.PicXCountry = pick(0, 100);
    f.SicDay = pick(0, 3) == 0 ? pick(0, 100) : 0;
    f.SicNight = pick(0, 3) == 0 ? pick(0, 100) : 0;
    f.SicActual = pick(0, 40);
    f.SicSimulated = pick(0, 40);
    f.DualDay = pick(0, 1) * pick(0, 120);
    f.DualNight = pick(0, 1) * pick(0, 60);
    f.DualActual = pick(0, 30);
    f.DualSimulated = pick(0, 70);
    f.DualXCountry = pick(0, 80);
    f.SoloDay = pick(0, 4) == 0 ? pick(0, 90) : 0;
    f.SoloNight = pick(0, 4) == 0 ? pick(0, 30) : 0;
    f.SoloActual = pick(0, 10);
    f.SoloXCountry = pick(0, 50);
    f.LandingsDay = pick(0, 5);
    f.LandingsNight = pick(0, 3);
    // At most one column is filled per flight, and 0, 5 and 6 fill none. The order in which a
    // flight with two filled columns would be judged is therefore not exercised here.
    int column = pick(0, 6);  // 1..4: a session's time in that custom column
    if (column == 1) {
      f.Custom1Day = pick(1, 120);
      f.Custom1Actual = pick(0, 30);
    } else if (column == 2) {
      f.Custom2Night = pick(1, 90);
      f.Custom2Simulated = pick(0, 30);
    } else if (column == 3) {
      // Column 3 is named "TAIL", so this time must change nothing: the flight is still placed by
      // its category.
      f.Custom3Day = pick(1, 60);
    } else if (column == 4) {
      f.Custom4Day = pick(1, 60);
      f.Custom4Night = pick(0, 60);
      f.Custom4Simulated = pick(0, 20);
    }
    flights.push_back(f);
  }
  return flights;
}

// The list must not be empty, since std::max has no result for an empty list.
int Max(std::initializer_list<int> v) { return std::max(v); }

// The test's own sums, row by row from the rules the table documents.
reports::ExperienceTable Expected(const std::vector<FlightRecord>& flights) {
  reports::ExperienceTable t;
  for (const FlightRecord& f : flights) {
    std::string category = f.Category.str(), model = f.MakeModel.str();
    // A row of -1 means no known category and -2 means a session whose model names no device. Both
    // are kept out of the rows, but they are counted separately.
    int row = -1;
    // A session in a custom column replaces this total with the column's own time, while a "GND "
    // session keeps FlightTime. For example, Custom2Night 45 with FlightTime 200 gives 45.
    std::int64_t total = f.FlightTime, extraInstrument = 0;
    bool session = true;
    // Each constant is turned into an int so that the returns agree with the plain -2, as a
    // deduced lambda return type requires.
    auto modelRow = [&model] {
      if (model.find("BATD") != std::string::npos) return int{reports::kRowAtd};
      if (model.find("FTD") != std::string::npos) return int{reports::kRowFtd};
      if (model.find("FFS") != std::string::npos) return int{reports::kRowFfs};
      return -2;
    };
    // Custom columns are tested before the category, so an "AIR " flight with time in column 1 is
    // an FFS session and adds nothing to the airplane row. Each test sums just the cells
    // Generated() fills for that column; a new cell there must be added here too.
    if (f.Custom1Day + f.Custom1Actual > 0) {
      row = reports::kRowFfs;
      total = f.Custom1Day;
      extraInstrument = f.Custom1Actual;
    } else if (f.Custom4Day + f.Custom4Night + f.Custom4Simulated > 0) {
      row = reports::kRowFtd;
      total = f.Custom4Day + f.Custom4Night;
      extraInstrument = f.Custom4Simulated;
    } else if (f.Custom2Night + f.Custom2Simulated > 0) {
      row = modelRow();
      total = f.Custom2Night;
      extraInstrument = f.Custom2Simulated;
    } else if (category == "GND ") {
      row = modelRow();
    } else {
      session = false;
      const char* codes[] = {"AIR ", "ROT ", "GLI ", "LTA "};
      const int rows[] = {reports::kRowAirplane, reports::kRowRotorcraft, reports::kRowGlider,
                          reports::kRowLighterThanAir};
      // The blank category and "XYZ " match no code and leave the row at -1. Powered-lift has no
      // code here, since the generator never makes one.
      for (int i = 0; i < 4; ++i) {
        if (category == codes[i]) row = rows[i];
      }
    }
    // An unplaced session adds its count and time and nothing else. A "GND " flight on "ELITE"
    // with no custom time and FlightTime 120 adds 1 and 120.
    if (row == -2) {
      ++t.unknownSessions;
      t.unknownSessionTime += total;
      continue;
    }
    if (row == -1) {
      EXPECT_FALSE(session);
      ++t.unknownCategory;
      continue;
    }
    ExperienceCells& c = t.rows[row];
    c.total += total;
    c.instructionReceived += f.DualDay + f.DualNight;
    c.solo += f.SoloDay + f.SoloNight;
    c.pic += f.PicDay + f.PicNight;
    c.sic += f.SicDay + f.SicNight;
    c.xcInstructionReceived += f.DualXCountry;
    c.xcSolo += f.SoloXCountry;
    c.xcPic += f.PicXCountry;
    // The largest actual and the largest simulated time are taken across the roles, so minutes
    // entered under two roles count once; the session column's time is then added. PicActual 20,
    // DualActual 30, DualSimulated 40 and Custom1Actual 10 give 30 + 40 + 10 = 80.
    c.instrument += Max({f.PicActual, f.SicActual, f.DualActual, f.SoloActual}) +
                    Max({f.PicSimulated, f.SicSimulated, f.DualSimulated}) + extraInstrument;
    c.nightInstructionReceived += f.DualNight;
    c.nightPic += f.PicNight;
    // Night landings count for a role only if that role has night time. With DualNight 20,
    // PicNight 0 and LandingsNight 3, the instruction cell gains 3 and the PIC cell nothing; with
    // both times above zero, both cells gain 3.
    if (f.DualNight > 0) c.nightLandings += f.LandingsNight;
    if (f.PicNight > 0) c.nightLandingsPic += f.LandingsNight;
    ++c.flights;
  }
  return t;
}

// Flattening a row lets one EXPECT_EQ compare and print all of it. A cell left out of this list
// would go unchecked in the generated test.
std::vector<std::int64_t> Cells(const ExperienceCells& c) {
  return {c.total,
          c.instructionReceived,
          c.solo,
          c.pic,
          c.sic,
          c.xcInstructionReceived,
          c.xcSolo,
          c.xcPic,
          c.instrument,
          c.nightInstructionReceived,
          c.nightLandings,
          c.nightPic,
          c.nightLandingsPic,
          c.flights};
}

class ExperienceTest : public logbooktest::LogbookTest {};

TEST_F(ExperienceTest, GeneratedLogbookCellForCell) {
  std::vector<FlightRecord> flights = Generated(3000);
  PilotRecord pilot = NamedPilot();
  reports::ExperienceTable got = reports::Experience(flights, pilot);
  reports::ExperienceTable want = Expected(flights);
  for (int r = 0; r < reports::kExperienceRows; ++r) {
    SCOPED_TRACE(reports::ExperienceRowKey(r));
    EXPECT_EQ(Cells(got.rows[r]), Cells(want.rows[r]));
  }
  EXPECT_EQ(got.unknownSessions, want.unknownSessions);
  EXPECT_EQ(got.unknownSessionTime, want.unknownSessionTime);
  EXPECT_EQ(got.unknownCategory, want.unknownCategory);
  // Every kind of row the generator makes is there, and the ones it cannot are empty.
  for (int r :
       {reports::kRowAirplane, reports::kRowRotorcraft, reports::kRowGlider,
        reports::kRowLighterThanAir, reports::kRowFfs, reports::kRowFtd, reports::kRowAtd}) {
    EXPECT_GT(got.rows[r].flights, 0) << reports::ExperienceRowKey(r);
  }
  EXPECT_EQ(Cells(got.rows[reports::kRowPoweredLift]), Cells(ExperienceCells{}));
  // Without these two checks, equal counts of zero would pass the comparisons above and prove
  // nothing.
  EXPECT_GT(got.unknownSessions, 0);
  EXPECT_GT(got.unknownCategory, 0);
}

// Damaged records with negative times add nothing, rather than taking from the sums.
TEST_F(ExperienceTest, NegativeCellsAddNothing) {
  // Expected() does not floor negative cells, so the results are written out by hand. Each cell is
  // floored before adding: PicDay -10 and PicNight 30 give 30, not 20. PicNight is positive so
  // that the negative landings are really reached, and the record still counts as a flight.
  FlightRecord f{};
  f.Category = "AIR ";
  f.FlightTime = -50;
  f.PicDay = -10;
  f.PicNight = 30;
  f.PicActual = -5;
  f.LandingsNight = -2;
  reports::ExperienceTable t = reports::Experience({f}, NamedPilot());
  const ExperienceCells& c = t.rows[reports::kRowAirplane];
  EXPECT_EQ(c.total, 0);
  EXPECT_EQ(c.pic, 30);
  EXPECT_EQ(c.instrument, 0);
  EXPECT_EQ(c.nightLandingsPic, 0);
  EXPECT_EQ(c.flights, 1);
}

TEST_F(ExperienceTest, TextAndJson) {
  FlightRecord f{};
  f.Category = "AIR ";
  f.FlightTime = 90;
  f.PicDay = 60;
  f.PicNight = 30;
  f.LandingsNight = 2;
  PilotRecord pilot = NamedPilot();
  // The same flight is passed twice, so each sum is double: 2 x 90 = 180 minutes, shown as 3.0
  // hours in the text and as 180 in the JSON.
  reports::ExperienceTable t = reports::Experience({f, f}, pilot);
  // The notes under the table, long ones included, are wrapped within the report's width
  // and keep every word.
  t.unknownSessions = 1234;
  // 599994 minutes / 60 = 9999.9 hours, the figure expected in the note. The three counts are set
  // by hand because the two airplane flights leave nothing unplaced.
  t.unknownSessionTime = 599994;
  t.unknownCategory = 56789;
  std::vector<std::string> lines = reports::ExperienceReport(t, pilot, "(All Flights)");
  for (const std::string& line : lines) EXPECT_LE(line.size(), 76u) << line;
  std::string text;  // the lines joined, each run of spaces made one
  for (const std::string& l : lines) {
    // The space put before each line keeps the words on either side of a wrap apart, so a sentence
    // can be found wherever it was broken.
    for (char c : " " + l) {
      if (c != ' ' || text.empty() || text.back() != ' ') text += c;
    }
  }
  for (const char* sentence :
       {"1234 ground-trainer sessions (9999.9) name no FFS, FTD or ATD and are not in the table.",
        "56789 flights have no category code and are not in the table."}) {
    EXPECT_NE(text.find(sentence), std::string::npos) << sentence;
  }
  // Returns the first line that begins with the given text; "(none)" makes a missing line readable
  // in the failure message.
  auto line = [&lines](const std::string& start) {
    for (const std::string& l : lines) {
      if (l.rfind(start, 0) == 0) return l;
    }
    return std::string("(none)");
  };
  EXPECT_EQ(line("Total"),
            "Total            3.0     0.0     0.0     0.0     0.0     0.0     0.0     0.0");
  EXPECT_EQ(line("Nt T/O+L PIC"),
            "Nt T/O+L PIC       4       0       0       0       0       0       0       0");
  // The trailing space in the search text keeps out a heading that begins "Flights:".
  EXPECT_EQ(line("Flights "),
            "Flights            2       0       0       0       0       0       0       0");
  std::string json = reports::ExperienceJson(t);
  EXPECT_NE(json.find("{\"row\": \"airplane\", \"total\": 180, \"instruction_received\": 0, "
                      "\"solo\": 0, \"pic\": 180, \"sic\": 0, \"xc_instruction_received\": 0, "
                      "\"xc_solo\": 0, \"xc_pic\": 0, \"instrument\": 0, "
                      "\"night_instruction_received\": 0, \"night_landings\": 0, "
                      "\"night_pic\": 60, \"night_landings_pic\": 4, \"flights\": 2}"),
            std::string::npos)
      << json;
  // Rows without flights must be in the JSON as well; here only the airplane row has any.
  for (const char* key : {"\"airplane\"", "\"rotorcraft\"", "\"powered-lift\"", "\"glider\"",
                          "\"lighter-than-air\"", "\"ffs\"", "\"ftd\"", "\"atd\""}) {
    EXPECT_NE(json.find(std::string("{\"row\": ") + key), std::string::npos) << key;
  }
}

// From the tally sheet: Experience shows the table of the flights its filter passes (here
// all), and P prints it to a file.
TEST_F(ExperienceTest, FromTheTallySheetOnScreenAndPrinted) {
  ui::OpenScreenLibrary(1, "FNSCRN.COL", true);
  ASSERT_FALSE(logbook::OpenLogbookTables()) << console_.Last();
  store::Select(logbook::kFlightArea);
  for (const char* category : {"AIR ", "ROT ", "AIR "}) {
    store::ClearRecord();
    logbook::Flight.Date = ui::Today();
    logbook::Flight.Category = category;
    logbook::Flight.FlightTime = 60;
    logbook::Flight.PicDay = 60;
    logbook::Flight.DepartureTime = logbook::Flight.ArrivalTime = -1;
    store::Append();
    ASSERT_EQ(store::ErrorCode, 0);
  }
  // The tables are closed before TallySheet() is called, so the sheet is not handed an open work
  // area.
  store::CloseDatabases();

  // A file name longer than the 12 characters LOG.CFG keeps goes out whole.
  Queue({"'E", "'P", "Right", "Enter", "'experiencetable.txt", "Enter", "Esc", "Esc"});
  reports::TallySheet();
  // A key left over would mean that a prompt or screen the script counted on never came up.
  EXPECT_EQ(platform::PendingKeys(), 0);
  EXPECT_EQ(ui::WindowStackDepth(), 0);
  ASSERT_GE(console_.screens.size(), 2u);
  EXPECT_NE(console_.screens[0].find("Print      Experience"), std::string::npos)
      << console_.screens[0];
  EXPECT_NE(console_.screens[0].find("Experience: 8710-1"), std::string::npos);
  const std::string& table = console_.screens[1];
  EXPECT_NE(table.find("EXPERIENCE TABLE"), std::string::npos) << table;
  EXPECT_NE(table.find("Flights: (All Flights)"), std::string::npos) << table;
  EXPECT_NE(table.find("PIC              2.0     1.0     0.0"), std::string::npos) << table;
  // The name was typed in lower case, but the file is looked for in upper case.
  std::string printed = ReadBytes("EXPERIENCETABLE.TXT");
  // The screen says where the table went.
  int lines = 0;
  // The count in the message must equal the number of newlines in the file.
  for (char c : printed) lines += c == '\n' ? 1 : 0;
  EXPECT_TRUE(console_.Saw("Report written to " + (dir_ / "EXPERIENCETABLE.TXT").string() + ": " +
                           std::to_string(lines) + " lines."))
      << console_.Last();
  EXPECT_NE(printed.find("EXPERIENCE TABLE"), std::string::npos) << printed;
  EXPECT_NE(printed.find("PIC              2.0     1.0     0.0"), std::string::npos) << printed;
  EXPECT_NE(printed.find("Flights            2       1       0"), std::string::npos) << printed;
}

// The tally sheet's filter is the flight work area's record filter: the table takes only
// the flights it passes.
bool RotorcraftOnly() { return logbook::Flight.Category.view() == "ROT "; }

TEST_F(ExperienceTest, TheTableTakesTheRecordFilter) {
  ui::OpenScreenLibrary(1, "FNSCRN.COL", true);
  ASSERT_FALSE(logbook::OpenLogbookTables()) << console_.Last();
  store::Select(logbook::kFlightArea);
  for (const char* category : {"AIR ", "ROT ", "AIR "}) {
    store::ClearRecord();
    logbook::Flight.Date = ui::Today();
    logbook::Flight.Category = category;
    logbook::Flight.PicDay = 60;
    logbook::Flight.DepartureTime = logbook::Flight.ArrivalTime = -1;
    store::Append();
    ASSERT_EQ(store::ErrorCode, 0);
  }
  // Here the tables stay open, because the filter belongs to the selected flight area and has to
  // be in force while ExperienceScreen() runs.
  store::Set_Filter_To(RotorcraftOnly);
  Queue({"Esc"});
  // The argument is only the label shown after "Flights:". It selects nothing, so the PIC line
  // below is what proves the filter worked: airplane 0.0 instead of 2.0, rotorcraft 1.0.
  reports::ExperienceScreen("ROT ONLY");
  store::Set_Filter_To(nullptr);
  store::CloseDatabases();
  EXPECT_EQ(ui::WindowStackDepth(), 0);
  ASSERT_FALSE(console_.screens.empty());
  const std::string& table = console_.screens.back();
  EXPECT_NE(table.find("Flights: ROT ONLY"), std::string::npos) << table;
  EXPECT_NE(table.find("PIC              0.0     1.0     0.0"), std::string::npos) << table;
}

}  // namespace
