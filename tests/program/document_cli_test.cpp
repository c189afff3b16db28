// flynote --report, --tally, --aircraft-list and --currency-summary as a script runs them:
// the real program on a logbook of a few pages, its standard output and --output files
// compared byte for byte with the same document sent to FILE from the screens; definitions
// and filters that cannot be read; options that do not go together.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "logbook/catalogue.h"
#include "logbook/opening.h"
#include "logbook/tables.h"
#include "platform/memconsole.h"
#include "reports/aircraftlist.h"
#include "reports/currency.h"
#include "reports/filter.h"
#include "reports/flightreport.h"
#include "reports/tally.h"
#include "services/config.h"
#include "store/core.h"
#include "store/table.h"
#include "tests/logbook/logbook_test_support.h"
#include "ui/dates.h"
#include "ui/format.h"
#include "ui/screenlib.h"
#include "ui/windows.h"
#include "ui/windows_internal.h"

namespace {

namespace fs = std::filesystem;
using logbook::Flight;
using logbooktest::Queue;
using logbooktest::ReadBytes;
using logbooktest::WriteBytes;

// Catalogue field numbers of the definition below.
constexpr std::int16_t kDate = 1, kFrom = 2, kTo = 3, kFltTime = 7, kAcft = 10, kLdgDay = 16,
                       kPicDay = 17;

const char* const kAircraft[] = {"N111AB", "N222CD", "N333EF", "N444GH"};
const char* const kAirports[] = {"KBOS", "KJFK", "KORD"};

class DocumentCommandLineTest : public logbooktest::LogbookTest {
 protected:
  void SetUp() override {
    LogbookTest::SetUp();
    ui::OpenScreenLibrary(1, "FNSCRN.COL", true);
    reports::InitFilters();
    ASSERT_FALSE(logbook::OpenLogbookTables()) << console_.Last();
    store::Select(logbook::kPilotArea);
    logbook::Pilot.PilotName = "JANE Q. AVIATOR";
    logbook::Pilot.FlightReviewDate = ui::DateToDays(6, 1, 2025);
    store::Replace();
    for (int i = 0; i < 4; ++i) {
      logbooktest::AppendAircraft(kAircraft[i], i % 2 ? "PA-28-181" : "C172 SKYHAWK", "AIR ",
                                  i == 3 ? "MEL " : "SEL ", i == 1 ? "IFR GPS" : "");
    }
    // 150 flights over a year and a half up to the day before today: three pages and more
    // of detail lines, every aircraft and airport in several groups.
    store::Select(logbook::kFlightArea);
    std::int32_t first = ui::DateToDays(3, 13, 2026) - 149 * 3;
    for (int n = 0; n < 150; ++n) {
      store::ClearRecord();
      Flight.Date = first + n * 3;
      Flight.AircraftId = kAircraft[(n * 7) % 4];
      Flight.Category = "AIR ";
      Flight.Class = (n * 7) % 4 == 3 ? "MEL " : "SEL ";
      Flight.From = kAirports[n % 3];
      Flight.To = kAirports[(n / 3) % 3];
      Flight.FlightTime = 30 + (n * 13) % 150;
      Flight.PicDay = n % 5 == 0 ? 0 : Flight.FlightTime;
      Flight.LandingsDay = n % 4;
      Flight.LandingsNight = n % 9 == 0 ? 1 : 0;
      Flight.DepartureTime = Flight.ArrivalTime = -1;
      store::Append();
      ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
    }
    store::CloseDatabases();
    SaveDefinition();
  }

  void TearDown() override {
    reports::FreeReportDefinition();
    store::Set_Filter_To(nullptr);
    LogbookTest::TearDown();
  }

  // SORTS.RDF: aircraft (break), departure (break), date; six columns, two totalled; a
  // margin of 2; the flights with flight time over 1.0 hours.
  static void SaveDefinition() {
    ASSERT_TRUE(reports::AllocateReportDefinition());
    reports::UseFlightFieldsInFilter();
    reports::NewReportDefinition();
    reports::ReportDefinition& r = *reports::CurrentReport();
    const std::int16_t print[] = {kAcft, kFrom, kDate, kTo, kLdgDay, kPicDay};
    int width = 0;
    for (int i = 0; i < 6; ++i) {
      bool totalled = print[i] == kLdgDay || print[i] == kPicDay;
      r.Print[i] = {print[i], static_cast<std::uint8_t>(totalled)};
      r.Marks[print[i] - 1].Print = 1;
      r.Marks[print[i] - 1].Totalled = totalled;
      width += logbook::FlightColumnWidth(print[i]);
    }
    r.Width = static_cast<std::int16_t>(width);
    const std::int16_t sort[] = {kAcft, kFrom, kDate};
    for (int j = 0; j < 3; ++j) {
      r.Sort[j] = {sort[j], static_cast<std::uint8_t>(j < 2)};
      r.Marks[sort[j] - 1].Sort = 1;
      r.Marks[sort[j] - 1].Break = j < 2;
    }
    r.Margin = 2;
    r.Title.assign("Time by aircraft and departure");
    reports::FilterRecord& f = r.Filter;
    f.Title.assign("Over an hour");
    f.Conditions[0].Field = kFltTime;
    f.Conditions[0].Operator = reports::kOpGreater;
    f.Conditions[0].Kind = ui::kKindDuration;
    f.Conditions[0].LongValue = 60;
    ASSERT_TRUE(reports::SaveReportDefinition("SORTS.RDF"));
    reports::FreeReportDefinition();
  }

  struct Result {
    std::string out;
    std::string err;
    int rc;
  };

  Result Run(const std::string& args) {
    logbook::CloseLogbook();  // the program under test takes the logbook's lock
    std::string bin = std::string(FLYNOTE_BINARY_DIR) + "/bin/flynote";
    std::string both = flynotetest::RunCommand(bin + " --home " + dir_.string() + " " + args +
                                               " 2>err.txt; echo \"rc=$?\"");
    std::size_t at = both.rfind("rc=");
    return {both.substr(0, at), ReadBytes("err.txt"), std::stoi(both.substr(at + 3))};
  }

  static void ScreenReport() {
    ASSERT_FALSE(logbook::OpenLogbookTables());
    ASSERT_TRUE(reports::AllocateReportDefinition());
    reports::UseFlightFieldsInFilter();
    ASSERT_TRUE(reports::LoadReportDefinition("SORTS.RDF"));
    reports::RunFlightReport();
    store::Select(logbook::kFlightArea);
    store::Set_Filter_To(nullptr);
    store::CloseDatabases();
    reports::FreeReportDefinition();
  }
  static void ScreenCurrency() {
    store::CloseDatabases();
    reports::CurrencySummary();
    store::SetDeletedOn();
  }
};

// The keys that send the document of the screen to FILE under the name.
std::vector<std::string> ToFile(const std::string& name) {
  return {"Right", "Enter", "'" + name, "Enter"};
}

std::vector<std::string> Keys(std::vector<std::string> before, const std::string& name,
                              std::vector<std::string> after = {}) {
  for (const std::string& k : ToFile(name)) before.push_back(k);
  for (const std::string& k : after) before.push_back(k);
  return before;
}

// The tally sheet's filter chosen in its editor (aircraft N111AB, titled), Calculate and
// Print.
const std::vector<std::string> kTallyFilter = {
    "F",     "E",    "Down",         "Down",  "Down",  "Down",  "Down",
    "Down",  "Down", "Down",         "Down",  "Enter", "Enter", "'n111ab",
    "Enter", "Esc",  "'N111AB only", "Enter", "Esc",   "C",     "P"};

TEST_F(DocumentCommandLineTest, EachDocumentHasTheBytesTheScreenSendsToFile) {
  struct Case {
    const char* name;
    void (*screen)();
    std::vector<std::string> keys;
    const char* screenFile;  // as the screen names it in the home
    const char* args;
    const char* filterFile;  // the screen's filter saved here for the command line
    const char* shows;       // a text the screen's document has
  };
  const Case cases[] = {
      {"report with sorts, breaks and a filter", ScreenReport, ToFile("REPORT"), "REPORT.TXT",
       "--report SORTS.RDF", nullptr, "Page:        3"},
      {"tally of all flights", reports::TallySheet, Keys({"C", "P"}, "sheet", {"Esc"}), "SHEET.TXT",
       "--tally", nullptr, "(All Flights)"},
      {"filtered tally", reports::TallySheet, Keys(kTallyFilter, "sheet", {"Esc"}), "SHEET.TXT",
       "--tally --filter N111.FLF", "N111.FLF", "Filter: N111AB only"},
      {"aircraft listing", reports::AircraftListing, ToFile("list"), "LIST.TXT", "--aircraft-list",
       nullptr, "N444GH"},
      {"currency summary", ScreenCurrency, Keys({"'P"}, "summary", {"Esc"}), "SUMMARY.TXT",
       "--currency-summary", nullptr, "NON-SPECIFIC"},
      {"tally as a PDF", reports::TallySheet, Keys({"C", "P"}, "sheet.pdf", {"Esc"}), "SHEET.PDF",
       "--tally --output out.pdf", nullptr, "%PDF-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Queue(c.keys);
    c.screen();
    EXPECT_EQ(platform::PendingKeys(), 0);
    EXPECT_EQ(ui::WindowStackDepth(), 0);
    std::string screen = ReadBytes(c.screenFile);
    ASSERT_NE(screen.find(c.shows), std::string::npos) << screen << console_.Last();
    if (c.filterFile != nullptr) {
      ASSERT_TRUE(reports::SaveFilter(c.filterFile));
    }

    bool pdf = std::strstr(c.args, ".pdf") != nullptr;
    if (!pdf) {
      Result out = Run(c.args);
      EXPECT_EQ(out.rc, 0) << out.err;
      EXPECT_EQ(out.err, "");
      EXPECT_EQ(out.out, screen);
    }
    Result file = Run(std::string(c.args) + (pdf ? "" : " --output out.doc"));
    EXPECT_EQ(file.rc, 0) << file.err;
    EXPECT_EQ(file.out, "");
    EXPECT_EQ(ReadBytes(pdf ? "out.pdf" : "out.doc"), screen);
    fs::remove(c.screenFile);
    fs::remove(pdf ? "out.pdf" : "out.doc");
  }
  // The documents read the logbook only: the flights are as they were.
  EXPECT_EQ(FlightsOnFile().size(), 150u);
}

TEST_F(DocumentCommandLineTest, DefinitionsAndFiltersThatCannotBeReadExitOne) {
  WriteBytes("SHORT.RDF", std::string(100, 'x'));
  // A whole block whose title claims 200 characters.
  std::string damaged = ReadBytes("SORTS.RDF");
  ASSERT_EQ(damaged.size(), static_cast<std::size_t>(reports::kReportDefinitionSize));
  damaged[offsetof(reports::ReportDefinition, Title)] = static_cast<char>(200);
  WriteBytes("DAMAGED.RDF", damaged);
  WriteBytes("BAD.FLF", "not a filter");
  struct Case {
    const char* args;
    const char* says;
  };
  const Case cases[] = {
      {"--report MISSING.RDF", "MISSING.RDF: No such file or directory"},
      {"--report SHORT.RDF", "SHORT.RDF: not a report definition (.RDF) of this program"},
      {"--report DAMAGED.RDF", "DAMAGED.RDF: not a report definition (.RDF) of this program"},
      {"--report .", "Is a directory"},
      {"--tally --filter BAD.FLF", "BAD.FLF: not a filter file (.FLF) of this program"},
      {"--tally --filter MISSING.FLF", "MISSING.FLF: No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    Result r = Run(std::string(c.args) + " --output out.doc");
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_FALSE(logbooktest::Exists("out.doc"));
  }
}

TEST_F(DocumentCommandLineTest, NothingToReportAndUnwritableOutputsAreSaid) {
  // A filter no flight passes.
  std::string none = ReadBytes("SORTS.RDF");
  reports::ReportDefinition def;
  std::memcpy(&def, none.data(), sizeof def);
  def.Filter.Conditions[0].LongValue = 6000;
  WriteBytes("NONE.RDF", std::string(reinterpret_cast<const char*>(&def), sizeof def));
  Result r = Run("--report NONE.RDF");
  EXPECT_EQ(r.rc, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("No flight records pass the filter: no report written"), std::string::npos)
      << r.err;

  // A folder is no document; a folder that does not exist neither. The old file stays.
  fs::create_directory("folder");
  for (const char* output : {"folder", "nowhere/out.txt"}) {
    SCOPED_TRACE(output);
    for (const char* doc : {"--report SORTS.RDF", "--tally", "--aircraft-list"}) {
      SCOPED_TRACE(doc);
      Result bad = Run(std::string(doc) + " --output " + output);
      EXPECT_EQ(bad.rc, 2);
      EXPECT_NE(bad.err.find("flynote: the document was not written to "), std::string::npos)
          << bad.err;
      EXPECT_NE(bad.err.find(output), std::string::npos) << bad.err;
    }
  }

  // An empty logbook has no flight report and no aircraft listing; its tally is all zero.
  // The forms make the missing tables anew, empty; a document itself creates nothing.
  for (const char* table : {"FLIGHT.TBL", "FLIGHT.IND", "AIRCRAFT.TBL", "AIRCRAFT.IND"})
    fs::remove(table);
  Result missing = Run("--tally");
  EXPECT_EQ(missing.rc, 2);
  EXPECT_NE(missing.err.find("AIRCRAFT.TBL"), std::string::npos) << missing.err;
  EXPECT_FALSE(fs::exists("FLIGHT.TBL"));
  ASSERT_FALSE(logbook::OpenLogbookTables());
  Result report = Run("--report SORTS.RDF");
  EXPECT_EQ(report.rc, 1);
  EXPECT_NE(report.err.find("There are no flight records on file"), std::string::npos);
  Result list = Run("--aircraft-list");
  EXPECT_EQ(list.rc, 1);
  EXPECT_NE(list.err.find("There are no aircraft records on file"), std::string::npos);
  Result tally = Run("--tally");
  EXPECT_EQ(tally.rc, 0) << tally.err;
  EXPECT_NE(tally.out.find("0 FLIGHTS"), std::string::npos) << tally.out;
}

TEST_F(DocumentCommandLineTest, OptionsThatDoNotGoTogetherAreRefused) {
  const char* misuses[] = {
      "--report",
      "--report SORTS.RDF --tally",
      "--output x.txt",
      "--tally --output",
      "--aircraft-list=yes",
      "--report SORTS.RDF --filter A.FLF",
      "--tally --currency",
      "--tally --export-csv x.csv",
      "--tally --output a --output b",
      "--aircraft-list --filter A.FLF",
  };
  for (const char* args : misuses) {
    SCOPED_TRACE(args);
    Result r = Run(args);
    EXPECT_EQ(r.rc, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("flynote: "), std::string::npos);
  }
}

}  // namespace
