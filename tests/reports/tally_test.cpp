// The tally sheet as the pilot works it: the form after Calculate in both time formats,
// the empty logbook, airline-pilot mode, a filter chosen in the editor, and the printed
// sheet compared with golden files.
#include "reports/tally.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "logbook/tables.h"
#include "reports/filter.h"
#include "services/config.h"
#include "store/table.h"
#include "tests/logbook/logbook_test_support.h"
#include "ui/dates.h"
#include "ui/screenlib.h"
#include "ui/windows_internal.h"

namespace {

using logbook::Flight;
using logbook::Pilot;
using logbooktest::Queue;
using logbooktest::ReadBytes;

class TallyTest : public logbooktest::LogbookTest {
 protected:
  void SetUp() override {
    LogbookTest::SetUp();
    ui::OpenScreenLibrary(1, "FNSCRN.COL", true);
  }
  void TearDown() override {
    services::AtpMode = false;
    LogbookTest::TearDown();
  }

  // The pilot record and the flights, then the tables closed as the menu leaves them.
  static void Seed(const char* timeFormat, const std::vector<logbook::FlightRecord>& flights) {
    ASSERT_FALSE(logbook::OpenLogbookTables()) << store::ErrorText;
    store::Select(logbook::kPilotArea);
    Pilot.PilotName = "JANE Q. AVIATOR";
    Pilot.TimeFormat = timeFormat;
    Pilot.CustomName1 = "TAIL ";
    Pilot.CustomName3 = "G1   ";
    store::Replace();
    ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
    store::Select(logbook::kFlightArea);
    for (const logbook::FlightRecord& f : flights) {
      store::ClearRecord();
      bool deleted = Flight.Deleted;
      Flight = f;
      Flight.Deleted = deleted;
      store::Append();
      ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
    }
    store::CloseDatabases();
  }

  static std::vector<logbook::FlightRecord> Flights() {
    std::vector<logbook::FlightRecord> v(3);
    for (auto& f : v) {
      f = logbook::FlightRecord{};
      f.DepartureTime = f.ArrivalTime = -1;
    }
    // The flight of the worked example: 1.0 PIC by day, 0.5 by night, 0.3 actual, 0.4
    // cross-country.
    v[0].Date = ui::DateToDays(3, 1, 2026);
    v[0].AircraftId = "N123AB  ";
    v[0].FlightTime = 90;
    v[0].PicDay = 60;
    v[0].PicNight = 30;
    v[0].PicActual = 18;
    v[0].PicXCountry = 24;
    v[0].LandingsDay = 3;
    v[0].LandingsNight = 1;
    v[0].ApproachesActual = 2;
    v[0].ScheduledTime = 95;
    v[1].Date = ui::DateToDays(3, 2, 2026);
    v[1].AircraftId = "N77XY   ";
    v[1].FlightTime = 75;
    v[1].DualDay = 75;
    v[1].DualSimulated = 45;
    v[1].DualXCountry = 75;
    v[1].ApproachesSimulated = 4;
    v[1].LandingsDay = 5;
    v[1].SoloDay = 15;
    v[1].SoloActual = 6;
    v[1].SoloXCountry = 15;
    v[1].Custom1Day = 15;
    v[1].Custom1Simulated = 9;
    v[2].Date = ui::DateToDays(3, 3, 2026);
    v[2].AircraftId = "N123AB  ";
    v[2].FlightTime = 45;
    v[2].SicDay = 45;
    v[2].SicActual = 45;
    v[2].SicSimulated = 3;
    v[2].SicXCountry = 45;
    v[2].Custom3Night = 20;
    v[2].Custom5Day = 1000;
    v[2].Custom5Actual = 600;
    v[2].LandingsNight = 2;
    v[2].ScheduledTime = 50;
    return v;
  }

  // Runs the tally sheet with the keys; the form as it was at the last key wait.
  std::string Run(const std::vector<std::string>& keys) {
    Queue(keys);
    reports::TallySheet();
    EXPECT_EQ(platform::PendingKeys(), 0);
    EXPECT_EQ(ui::WindowStackDepth(), 0);
    return console_.Last();
  }
  static std::string Row(const std::string& screen, int row) {
    return screen.substr(static_cast<std::size_t>(row) * 81, 80);
  }
  // FILE with the name typed, from the command bar.
  static std::vector<std::string> PrintToFile(const std::string& name) {
    return {"P", "Right", "Enter", "'" + name, "Enter"};
  }
  static void ExpectGolden(const std::string& file, const std::string& golden) {
    std::string path = std::string(FLYNOTE_SOURCE_DIR) + "/tests/reports/golden/" + golden;
    // FLYNOTE_UPDATE_GOLDENS=1 writes the files anew, to be read and checked by eye.
    if (getenv("FLYNOTE_UPDATE_GOLDENS") != nullptr) logbooktest::WriteBytes(path, ReadBytes(file));
    std::string want = ReadBytes(path);
    EXPECT_FALSE(want.empty()) << golden;
    EXPECT_EQ(ReadBytes(file), want) << golden;
  }
};

TEST_F(TallyTest, FormAfterCalculateInBothTimeFormats) {
  struct Case {
    const char* format;
    const char* picRow;  // columns 8 to 77 of row 10
    const char* flightTime;
  };
  const Case cases[] = {
      {"T", "      1.0         0.5         0.3                     0.4          1.5", "      1.5"},
      {"M", "     1:00        0:30        0:18                    0:24         1:30", "     1:30"},
  };
  for (const Case& c : cases) {
    std::vector<logbook::FlightRecord> flights = Flights();
    Seed(c.format, {flights[0]});
    std::string form = Run({"C", "Esc"});
    EXPECT_EQ(Row(form, 10).substr(8, 70), c.picRow) << c.format;
    EXPECT_EQ(Row(form, 2).substr(2, 15), "JANE Q. AVIATOR");
    EXPECT_EQ(Row(form, 2).substr(33, 32), std::string(32, ' ')) << "the prompt is gone";
    EXPECT_EQ(Row(form, 8),
              "  LDGS          3           1                                                4  ");
    EXPECT_EQ(Row(form, 9).substr(35, 6), "     2");
    EXPECT_EQ(Row(form, 21).substr(30, 6), "     1");
    EXPECT_EQ(Row(form, 21).substr(69, 9), c.flightTime) << c.format;
    EXPECT_EQ(Row(form, 14).substr(2, 5), "TAIL ");
    EXPECT_EQ(Row(form, 15).substr(2, 5), "CUS#2");
    EXPECT_EQ(Row(form, 4).substr(10, 13), "(All Flights)");
    EXPECT_EQ(Row(form, 4).substr(70, 8), "03/14/26");
    // Airline-pilot mode is off: no scheduled time, not even its label.
    EXPECT_EQ(Row(form, 22).substr(47, 31), std::string(31, ' '));
    std::filesystem::remove("FLIGHT.TBL");
    std::filesystem::remove("FLIGHT.IND");
  }
}

TEST_F(TallyTest, EmptyLogbookShowsOnlyTheCountAndThePromptBeforeCalculating) {
  Seed("T", {});
  std::string before = Run({"Esc"});
  EXPECT_EQ(Row(before, 2).substr(33, 32), "Select Tally To Calculate Totals");
  EXPECT_EQ(Row(before, 21).substr(30, 6), "     0");
  std::string form = Run({"C", "Esc"});
  for (int row = 8; row <= 18; ++row)
    EXPECT_EQ(Row(form, row).substr(8), std::string(72, ' ')) << row;
  EXPECT_EQ(Row(form, 21).substr(30, 6), "     0");
  EXPECT_EQ(Row(form, 21).substr(69, 9), std::string(9, ' '));
}

TEST_F(TallyTest, AtpModeShowsScheduledTime) {
  services::AtpMode = true;
  Seed("T", Flights());
  std::string form = Run({"C", "Esc"});
  EXPECT_EQ(Row(form, 22).substr(47, 31), "TOTAL SCHEDULED TIME:       2.4");
}

TEST_F(TallyTest, PrintedSheetsMatchTheGoldens) {
  struct Case {
    const char* what;
    const char* format;
    bool atp;
    std::vector<std::string> keys;  // before printing
    const char* golden;
  };
  // Filter: Aircraft ID is equal to N123AB, titled; then Calculate.
  const std::vector<std::string> filter = {
      "F",    "E",     "Down",  "Down",    "Down",  "Down", "Down",         "Down",  "Down", "Down",
      "Down", "Enter", "Enter", "'n123ab", "Enter", "Esc",  "'N123AB only", "Enter", "Esc",  "C"};
  const Case cases[] = {
      {"decimal hours", "T", false, {"C"}, "tally_decimal.txt"},
      {"hours and minutes", "M", false, {"C"}, "tally_hmm.txt"},
      {"airline-pilot mode", "T", true, {"C"}, "tally_atp.txt"},
      {"filtered", "T", false, filter, "tally_filter.txt"},
      {"printed before calculating", "T", false, {}, "tally_blank.txt"},
  };
  for (const Case& c : cases) {
    services::AtpMode = c.atp;
    Seed(c.format, Flights());
    std::vector<std::string> keys = c.keys;
    for (const std::string& k : PrintToFile("sheet.txt")) keys.push_back(k);
    keys.push_back("Esc");
    Run(keys);
    ExpectGolden("SHEET.TXT", c.golden);
    std::filesystem::remove("SHEET.TXT");
    std::filesystem::remove("FLIGHT.TBL");
    std::filesystem::remove("FLIGHT.IND");
  }
}

// The lines of a text: CR LF or LF ends, trailing blanks and form feeds dropped.
std::vector<std::string> TextLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    if (c == '\n') {
      lines.push_back(ui::TrimRight(line));
      line.clear();
    } else if (c != '\r' && c != '\f') {
      line += c;
    }
  }
  if (!ui::TrimRight(line).empty()) lines.push_back(ui::TrimRight(line));
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  // Without the blanks that every line starts with (the margin, the PDF page's edge).
  std::size_t indent = std::string::npos;
  for (const std::string& l : lines)
    if (!l.empty()) indent = std::min(indent, l.find_first_not_of(' '));
  for (std::string& l : lines)
    if (!l.empty()) l.erase(0, indent);
  return lines;
}

TEST_F(TallyTest, PdfSheetHoldsTheLinesOfTheTextSheet) {
  Seed("T", Flights());
  std::vector<std::string> keys = {"C"};
  for (const std::string& k : PrintToFile("sheet.pdf")) keys.push_back(k);
  keys.push_back("Esc");
  Run(keys);
  ASSERT_TRUE(logbooktest::Exists("SHEET.PDF"));
  std::string text = flynotetest::RunCommand("pdftotext -layout -fixed 6.75 SHEET.PDF - 2>&1");
  // Read at the font's fixed pitch (Courier at 11.25 points for 80 columns), so that every
  // character keeps its column.
  std::string golden = std::string(FLYNOTE_SOURCE_DIR) + "/tests/reports/golden/tally_decimal.txt";
  EXPECT_EQ(TextLines(text), TextLines(ReadBytes(golden))) << text;
}

TEST_F(TallyTest, AddUpFlightsCountsEveryCell) {
  Seed("T", Flights());
  ASSERT_FALSE(logbook::OpenLogbookTables());
  store::Select(logbook::kFlightArea);
  reports::TallyTotals t;
  ASSERT_TRUE(reports::AddUpFlights(&t));
  EXPECT_EQ(t.flights, 3);
  const std::pair<int, std::int64_t> expect[] = {
      {0, 210}, {1, 145}, {2, 8},   {3, 3},   {4, 11},    {5, 2},    {6, 4},     {7, 6},   {8, 60},
      {9, 30},  {10, 18}, {12, 24}, {13, 90}, {14, 45},   {16, 45},  {17, 3},    {18, 45}, {19, 45},
      {20, 75}, {23, 45}, {24, 75}, {25, 75}, {26, 15},   {28, 6},   {29, 15},   {30, 15}, {31, 15},
      {34, 9},  {35, 15}, {42, 20}, {45, 20}, {51, 1000}, {53, 600}, {55, 1000},
  };
  std::int64_t cells[reports::kTallyCells] = {};
  for (auto [i, v] : expect) cells[i] = v;
  for (int i = 0; i < reports::kTallyCells; ++i) EXPECT_EQ(t.cell[i], cells[i]) << "cell " << i;
}

TEST_F(TallyTest, SumsStraightFromTheTableEqualTheFlightByFlightSums) {
  // Without a filter the tally adds up the stored records; with one it reads flight by
  // flight. A filter that passes every flight must give the same totals: a negative time, a
  // widest one and an erased flight among them.
  std::vector<logbook::FlightRecord> flights = Flights();
  flights[1].PicNight = -45;
  flights[2].FlightTime = 9999999;
  flights.push_back(flights[0]);
  Seed("T", flights);
  ASSERT_FALSE(logbook::OpenLogbookTables());
  store::Select(logbook::kFlightArea);
  store::GO(4);
  store::DeleteRec();
  ASSERT_EQ(store::ErrorCode, 0);
  store::SetDeletedOn();
  reports::TallyTotals stored, walked;
  ASSERT_TRUE(reports::AddUpFlights(&stored));
  store::Set_Filter_To([] { return true; });
  ASSERT_TRUE(reports::AddUpFlights(&walked));
  store::Set_Filter_To(nullptr);
  EXPECT_EQ(stored.flights, 3);
  EXPECT_EQ(walked.flights, 3);
  EXPECT_EQ(stored.cell[reports::kTallyFlightTime], 9999999 + 90 + 75);
  for (int i = 0; i < reports::kTallyCells; ++i)
    EXPECT_EQ(stored.cell[i], walked.cell[i]) << "cell " << i;
}

TEST_F(TallyTest, DeletedFlightsAreNotCountedAndDeletedStaysHidden) {
  Seed("T", Flights());
  // A flight marked deleted but not yet packed away, as an interrupted erase leaves it.
  ASSERT_FALSE(logbook::OpenLogbookTables());
  store::Select(logbook::kFlightArea);
  store::GoTop();
  store::DeleteRec();
  ASSERT_EQ(store::ErrorCode, 0);
  store::CloseDatabases();
  std::string form = Run({"C", "Esc"});
  EXPECT_EQ(Row(form, 21).substr(30, 6), "     2");
  EXPECT_EQ(Row(form, 21).substr(69, 9), "      2.0");  // 75 + 45 minutes
  EXPECT_TRUE(store::DeletedFilterOn);
}

TEST_F(TallyTest, AFailingReadDuringTheScanIsReportedAndTheSheetGoesOn) {
  Seed("T", Flights());
  // File call n fails, for n = 1, 2, ... until one is a read of the scan: the ERROR box shows
  // over the form, and the sheet goes on. No failure may crash, leave a window open or
  // change the flights on file.
  bool reported = false;
  for (long n = 1; n < 200 && !reported; ++n) {
    console_.screens.clear();
    platform::ResetMemoryConsole();
    Queue({"C", "Enter", "Esc", "Enter", "Enter", "Enter"});
    platform::FailFileCallAt(n);
    reports::TallySheet();
    platform::FailFileCallAt(0);
    store::CloseDatabases();
    for (const std::string& s : console_.screens) {
      if (s.find("accessing FLIGHT.TBL") != std::string::npos &&
          s.find("TOTAL FLIGHT TIME") != std::string::npos)
        reported = true;
    }
    EXPECT_EQ(ui::WindowStackDepth(), 0) << n;
  }
  EXPECT_TRUE(reported);
  // The flights are on file as they were.
  EXPECT_EQ(FlightsOnFile().size(), 3u);
}

}  // namespace
