// Flight reports: the printout of definitions over small logbooks, line by line as a pilot
// reads it (a table of definitions, the faults the report once had, a golden file with two
// sort levels), the report form driven by keys through the memory console, and .RDF files
// written, read back and damaged.
#include "reports/flightreport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "logbook/catalogue.h"
#include "logbook/tables.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/memconsole.h"
#include "platform/video.h"
#include "reports/filter.h"
#include "reports/flightreport_internal.h"
#include "reports/pagewriter.h"
#include "services/config.h"
#include "services/destination.h"
#include "store/core.h"
#include "store/table.h"
#include "tests/logbook/logbook_test_support.h"
#include "ui/console.h"
#include "ui/dates.h"
#include "ui/screenlib.h"
#include "ui/screenlib_internal.h"
#include "ui/windows.h"

namespace {

namespace fs = std::filesystem;
using logbook::Flight;
using logbooktest::Queue;
using logbooktest::ReadBytes;
using logbooktest::WriteBytes;
using reports::ReportDefinition;

// Field numbers of the catalogue used below.
constexpr int kDate = 1, kFrom = 2, kTo = 3, kDep = 5, kFltTime = 7, kSchTime = 8, kFlightNo = 9,
              kAcft = 10, kRemarks = 15, kLdgDay = 16, kPicDay = 17, kLdgNight = 26;

struct Leg {
  const char* date;  // MM/DD/YY, 20YY
  const char* acft;
  const char* from;
  const char* to;
  int minutes;
  const char* remarks = "";
  int dep = -1;  // seconds after midnight, -1 none
  int landings = 0;
};

// The small logbook most cases print: three aircraft, flights in date order.
const std::vector<Leg> kSmallLogbook = {
    {"03/01/25", "N111", "KBOS", "KJFK", 60},  {"03/02/25", "N222", "KJFK", "KBOS", 90},
    {"03/03/25", "N111", "KJFK", "KORD", 120}, {"03/04/25", "N333", "KORD", "KBOS", 30},
    {"03/05/25", "N222", "KBOS", "KBOS", 48},  {"03/06/25", "N111", "KORD", "KJFK", 72},
};

std::int32_t Day(const char* date) {
  int m = 0, d = 0, y = 0;
  std::sscanf(date, "%d/%d/%d", &m, &d, &y);
  return ui::DateToDays(m, d, 2000 + y);
}

// Texts at columns, as one printed line without trailing blanks.
std::string L(const std::vector<std::pair<int, std::string>>& parts) {
  std::string line;
  for (const auto& [col, text] : parts) {
    if (line.size() < col + text.size()) line.resize(col + text.size(), ' ');
    line.replace(static_cast<std::size_t>(col), text.size(), text);
  }
  return ui::TrimRight(line);
}

std::string Rule(char c, int n = 61) { return std::string(static_cast<std::size_t>(n), c); }

// Hours as a duration column shows them: right-aligned in 10.
std::string H(const char* hours) {
  std::string s(hours);
  return std::string(10 - s.size(), ' ') + s;
}

std::vector<std::string> Lines(const std::string& text) { return flynotetest::SplitLines(text); }

// The page heading of a 61-wide report without a filter, and its two column headings.
std::vector<std::string> Heading(int page, const std::string& columns, const std::string& rules,
                                 const char* title = "Flight Report") {
  return {Rule('='),
          L({{0, title}, {47, "Page:"}, {53, "       " + std::to_string(page)}}),
          L({{0, "JANE PILOT"}, {47, "Date:"}, {53, "03/14/26"}}),
          Rule('='),
          columns,
          rules};
}

std::vector<std::string> Join(std::vector<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The pages of a report file: each begins at a "=" rule followed by a "Page:" line.
std::vector<std::vector<std::string>> Pages(const std::vector<std::string>& lines) {
  std::vector<std::vector<std::string>> pages;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    bool heading = i + 1 < lines.size() && lines[i].find_first_not_of('=') == std::string::npos &&
                   !lines[i].empty() && lines[i + 1].find("Page:") != std::string::npos;
    if (heading || pages.empty()) pages.emplace_back();
    pages.back().push_back(lines[i]);
  }
  return pages;
}

using Recorder = logbooktest::RecordingConsole;

struct Slot {
  int field;
  bool flag;  // totalled / break
};

// A definition as the form leaves it.
struct Design {
  std::vector<Slot> print;
  std::vector<Slot> sort;
  bool totalsOnly = false;
  int pageBreak = 0;
  int margin = 0;
  const char* title = "Flight Report";
};

class FlightReportTest : public logbooktest::LogbookTest {
 protected:
  void SetUp() override {
    LogbookTest::SetUp();
    for (const char* name : {"PILOT.GEN", "AIRCRAFT.GEN", "FLIGHT.GEN", "FNSCRN.COL"})
      ASSERT_TRUE(fs::exists(name)) << name << " is built with the program's support files";
    platform::SetConsoleBackend(&recorder_);
    ui::OpenScreenLibrary(1, "FNSCRN.COL", true);
    ASSERT_TRUE(ui::ScreenLibraryOpen(1));
    ui::SetBeep(770, 1, 100);
    reports::InitFilters();
  }

  void TearDown() override {
    reports::FreeReportDefinition();
    store::Set_Filter_To(nullptr);
    LogbookTest::TearDown();
  }

  // Opens the tables and appends the flights (for the report tests that run without the
  // form: the tables stay open, the pilot named).
  void OpenWith(const std::vector<Leg>& legs) {
    ASSERT_FALSE(logbook::OpenLogbookTables());
    logbook::Pilot.PilotName.assign("JANE PILOT");
    Append(legs);
  }

  static void Append(const std::vector<Leg>& legs) {
    store::Select(logbook::kFlightArea);
    for (const Leg& leg : legs) {
      store::ClearRecord();
      Flight.Date = Day(leg.date);
      Flight.AircraftId.assign(leg.acft);
      Flight.From.assign(leg.from);
      Flight.To.assign(leg.to);
      Flight.FlightTime = leg.minutes;
      Flight.PicDay = leg.minutes;
      Flight.Remarks.assign(leg.remarks);
      Flight.DepartureTime = leg.dep;
      Flight.ArrivalTime = -1;
      Flight.LandingsDay = leg.landings;
      store::Append();
      ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
    }
  }

  static void Define(const Design& d) {
    ASSERT_TRUE(reports::AllocateReportDefinition());
    ReportDefinition& r = *reports::CurrentReport();
    int width = 0;
    for (std::size_t i = 0; i < d.print.size(); ++i) {
      auto f = static_cast<std::int16_t>(d.print[i].field);
      r.Print[i] = {f, static_cast<std::uint8_t>(d.print[i].flag)};
      r.Marks[f - 1].Print = 1;
      r.Marks[f - 1].Totalled = d.print[i].flag;
      width += logbook::FlightColumnWidth(f);
    }
    r.Width = static_cast<std::int16_t>(width);
    for (std::size_t j = 0; j < d.sort.size(); ++j) {
      auto f = static_cast<std::int16_t>(d.sort[j].field);
      r.Sort[j] = {f, static_cast<std::uint8_t>(d.sort[j].flag)};
      r.Marks[f - 1].Sort = 1;
      r.Marks[f - 1].Break = d.sort[j].flag;
    }
    r.TotalsOnly = d.totalsOnly;
    r.PageBreakLevel = static_cast<std::int16_t>(d.pageBreak);
    r.Margin = static_cast<std::int16_t>(d.margin);
    r.Title.assign(d.title);
  }

  // Runs the current definition to the file NAME.TXT, chosen in the destination dialogue.
  std::vector<std::string> RunToFile(const std::vector<std::string>& after = {}) {
    fs::remove("OUT.TXT");
    Queue({"Right", "Enter", "'OUT", "Enter"});
    Queue(after);
    reports::RunFlightReport();
    EXPECT_EQ(platform::PendingKeys(), 0) << "keys left unread";
    return Lines(ReadBytes("OUT.TXT"));
  }

  std::vector<std::string> Print(const std::vector<Leg>& legs, const Design& d) {
    OpenWith(legs);
    Define(d);
    return RunToFile();
  }

  Recorder recorder_;
};

const std::string kDateAcftTime = "DATE     ACFT ID  FLITE TIME";
const std::string kDateAcftTimeRules = "-------- -------- ----------";

std::string Detail(const char* date, const char* acft, const char* hours) {
  return L({{0, date}, {9, acft}, {18, H(hours)}});
}

std::vector<std::string> Subtotal(const char* hours) {
  return {Rule('-'), L({{18, H(hours)}}), ""};
}

std::vector<std::string> GrandTotal(const char* hours, int col = 18) {
  return {Rule('='), L({{col, H(hours)}}), Rule('=')};
}

// The definitions of the report's edge cases over the small logbook, each with the whole
// printout a pilot would check it against.
TEST_F(FlightReportTest, DefinitionsPrintTheirLines) {
  struct Case {
    const char* what;
    Design design;
    std::vector<std::string> expected;
  };
  const std::vector<Slot> dateAcftTime = {{kDate, false}, {kAcft, false}, {kFltTime, true}};
  const std::vector<std::string> page1 = Heading(1, kDateAcftTime, kDateAcftTimeRules);
  const std::vector<Case> cases = {
      {"no sort field: record order",
       {dateAcftTime, {}},
       Join({page1,
             {Detail("03/01/25", "N111", "1.0"), Detail("03/02/25", "N222", "1.5"),
              Detail("03/03/25", "N111", "2.0"), Detail("03/04/25", "N333", "0.5"),
              Detail("03/05/25", "N222", "0.8"), Detail("03/06/25", "N111", "1.2")},
             GrandTotal("7.0")})},
      {"break on aircraft with totals",
       {dateAcftTime, {{kAcft, true}}},
       Join({page1,
             {Detail("03/01/25", "N111", "1.0"), Detail("03/03/25", "N111", "2.0"),
              Detail("03/06/25", "N111", "1.2")},
             Subtotal("4.2"),
             {Detail("03/02/25", "N222", "1.5"), Detail("03/05/25", "N222", "0.8")},
             Subtotal("2.3"),
             {Detail("03/04/25", "N333", "0.5")},
             Subtotal("0.5"),
             GrandTotal("7.0")})},
      {"totals only: each aircraft named from its last flight, no rules",
       {dateAcftTime, {{kAcft, true}}, true},
       Join({page1,
             {L({{9, "N111"}, {18, H("4.2")}}), L({{9, "N222"}, {18, H("2.3")}}),
              L({{9, "N333"}, {18, H("0.5")}})},
             GrandTotal("7.0")})},
      {"page-break level 1: every group ends its page",
       {dateAcftTime, {{kAcft, true}}, false, 1},
       Join({page1,
             {Detail("03/01/25", "N111", "1.0"), Detail("03/03/25", "N111", "2.0"),
              Detail("03/06/25", "N111", "1.2"), Rule('-'), L({{18, H("4.2")}}), Rule('-'), "", ""},
             Heading(2, kDateAcftTime, kDateAcftTimeRules),
             {Detail("03/02/25", "N222", "1.5"), Detail("03/05/25", "N222", "0.8"), Rule('-'),
              L({{18, H("2.3")}}), Rule('-'), "", ""},
             Heading(3, kDateAcftTime, kDateAcftTimeRules),
             {Detail("03/04/25", "N333", "0.5"), Rule('-'), L({{18, H("0.5")}}), Rule('-'), "", ""},
             Heading(4, kDateAcftTime, kDateAcftTimeRules),
             GrandTotal("7.0")})},
      {"margin and title: every line shifted, the width as before",
       {{{kDate, false}, {kFltTime, true}}, {}, false, 0, 3, "Hours"},
       [] {
         std::vector<std::string> lines =
             Join({Heading(1, "DATE     FLITE TIME", "-------- ----------", "Hours"),
                   {L({{0, "03/01/25"}, {9, H("1.0")}}), L({{0, "03/02/25"}, {9, H("1.5")}}),
                    L({{0, "03/03/25"}, {9, H("2.0")}}), L({{0, "03/04/25"}, {9, H("0.5")}}),
                    L({{0, "03/05/25"}, {9, H("0.8")}}), L({{0, "03/06/25"}, {9, H("1.2")}})},
                   GrandTotal("7.0", 9)});
         for (std::string& line : lines)
           if (!line.empty()) line = "   " + line;
         return lines;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> lines = Print(kSmallLogbook, c.design);
    EXPECT_EQ(lines, c.expected);
    store::CloseDatabases();
    reports::FreeReportDefinition();
    fs::remove("FLIGHT.TBL");
    fs::remove("FLIGHT.IND");
  }
}

// Pages hold 54 detail lines without a filter and 52 with one; the grand total goes on the
// page only while its three lines fit in the 60.
TEST_F(FlightReportTest, PagesHoldTheirLinesAndTheTotalOnlyWhereItFits) {
  struct Case {
    const char* what;
    int flights;
    bool filtered;
    bool totalled;
    std::vector<int> pageLines;  // lines of each page, without the two between pages
    int totalPage;               // the page with the grand total, 0 none
  };
  const std::vector<Case> cases = {
      {"55 flights, no filter", 55, false, false, {60, 7}, 0},
      {"53 flights, filtered", 53, true, false, {60, 9}, 0},
      {"51 flights: the total fits", 51, false, true, {60}, 1},
      {"52 flights: the total on the next page", 52, false, true, {58, 9}, 2},
      {"53 flights: the total on the next page", 53, false, true, {59, 9}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Leg> legs;
    for (int i = 0; i < c.flights; ++i) legs.push_back({"05/01/25", "N111", "KBOS", "KJFK", 60});
    OpenWith(legs);
    Define({{{kDate, false}, {kFltTime, c.totalled}}, {}});
    if (c.filtered) {
      reports::CurrentFilter.Conditions[0].Field = kFltTime;
      reports::CurrentFilter.Conditions[0].Operator = reports::kOpGreater;
      reports::CurrentFilter.Conditions[0].Kind = ui::kKindDuration;
      reports::CurrentFilter.Conditions[0].LongValue = 0;
    }
    std::vector<std::vector<std::string>> pages = Pages(RunToFile());
    ASSERT_EQ(pages.size(), c.pageLines.size());
    for (std::size_t p = 0; p < pages.size(); ++p) {
      std::size_t n = pages[p].size() - (p + 1 < pages.size() ? 2 : 0);
      EXPECT_EQ(n, static_cast<std::size_t>(c.pageLines[p])) << "page " << p + 1;
      EXPECT_EQ(pages[p][c.filtered ? 4 : 3], c.filtered ? "Filter: Untitled" : Rule('='))
          << "page " << p + 1;
      bool hasTotal = pages[p][n - 1] == Rule('=') && pages[p][n - 3] == Rule('=') && n > 8;
      EXPECT_EQ(hasTotal, c.totalPage == static_cast<int>(p) + 1) << "page " << p + 1;
    }
    store::CloseDatabases();
    reports::FreeReportDefinition();
    reports::ResetFilter();
    fs::remove("FLIGHT.TBL");
    fs::remove("FLIGHT.IND");
  }
}

// A level breaks when its own field or the field of an outer sort slot changes: the last
// From of one aircraft equals the first From of the next, and each aircraft's KJFK flights
// are still a group of their own.
TEST_F(FlightReportTest, InnerLevelBreaksWhenAnOuterSortFieldChanges) {
  std::vector<std::string> lines =
      Print({{"04/01/25", "N111", "KBOS", "KJFK", 60},
             {"04/02/25", "N111", "KJFK", "KBOS", 90},
             {"04/03/25", "N222", "KJFK", "KORD", 30},
             {"04/04/25", "N222", "KORD", "KJFK", 42}},
            {{{kAcft, false}, {kFrom, false}, {kFltTime, true}}, {{kAcft, true}, {kFrom, true}}});
  auto row = [](const char* acft, const char* from, const char* hours) {
    return L({{0, acft}, {9, from}, {16, H(hours)}});
  };
  auto sub = [](const char* hours) {
    return std::vector<std::string>{Rule('-'), L({{16, H(hours)}}), ""};
  };
  EXPECT_EQ(lines, Join({Heading(1, "ACFT ID  FROM   FLITE TIME", "-------- ------ ----------"),
                         {row("N111", "KBOS", "1.0")},
                         sub("1.0"),
                         {row("N111", "KJFK", "1.5")},
                         sub("1.5"),
                         sub("2.5"),
                         {row("N222", "KJFK", "0.5")},
                         sub("0.5"),
                         {row("N222", "KORD", "0.7")},
                         sub("0.7"),
                         sub("1.2"),
                         {Rule('='), L({{16, H("3.7")}}), Rule('=')}}));
}

// At the end of the table every breaking level closes its group, whatever its value: a
// blank text or a zero count is a group like any other.
TEST_F(FlightReportTest, LastGroupWithBlankOrZeroValueGetsItsSubtotal) {
  for (int field : {kFlightNo, kLdgNight}) {
    SCOPED_TRACE(field);
    std::vector<std::string> lines =
        Print(kSmallLogbook, {{{kDate, false}, {kFltTime, true}}, {{field, true}}});
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(lines.end() - 6, lines.end()),
              Join({{Rule('-'), L({{9, H("7.0")}}), ""}, GrandTotal("7.0", 9)}));
    store::CloseDatabases();
    reports::FreeReportDefinition();
    fs::remove("FLIGHT.TBL");
    fs::remove("FLIGHT.IND");
  }
}

// A text sort field orders by its first 30 characters, and its breaks compare the same 30:
// remarks that agree in them are one group, printed together in record order with one
// subtotal, and no subtotal stands before the first flight.
TEST_F(FlightReportTest, TextBreaksCompareWhatTheSortOrdersBy) {
  const char* a = "Instrument approaches at KBOS, ILS 4R twice";
  const char* b = "Instrument approaches at KBOS, VOR 22 once";
  std::vector<std::string> lines =
      Print({{"06/01/25", "N111", "KBOS", "KBOS", 60, a},
             {"06/02/25", "N111", "KBOS", "KBOS", 30, b},
             {"06/03/25", "N111", "KBOS", "KBOS", 90, "Crosswind landings"},
             {"06/04/25", "N111", "KBOS", "KBOS", 42, a}},
            {{{kDate, false}, {kFltTime, true}}, {{kRemarks, true}}});
  auto row = [](const char* date, const char* hours) { return L({{0, date}, {9, H(hours)}}); };
  auto sub = [](const char* hours) {
    return std::vector<std::string>{Rule('-'), L({{9, H(hours)}}), ""};
  };
  EXPECT_EQ(lines, Join({Heading(1, "DATE     FLITE TIME", "-------- ----------"),
                         {row("06/03/25", "1.5")},
                         sub("1.5"),
                         {row("06/01/25", "1.0"), row("06/02/25", "0.5"), row("06/04/25", "0.7")},
                         sub("2.2"),
                         GrandTotal("3.7", 9)}));
}

// A long key (30 characters of remarks, the departure, the date) orders by every part of
// it: the remarks first, to their thirtieth character, then the later parts.
TEST_F(FlightReportTest, LongKeysOrderByEveryPart) {
  const char* a = "Night cross-country, full stop landings";
  const char* b = "Night cross-country, full stopXlater text";  // differs at character 31
  std::vector<std::string> lines =
      Print({{"05/04/25", "N111", "KJFK", "KBOS", 60, a},
             {"05/03/25", "N111", "KBOS", "KBOS", 60, b},
             {"05/02/25", "N111", "KBOS", "KBOS", 60, a},
             {"05/01/25", "N111", "KBOS", "KBOS", 60, "Air work"}},
            {{{kDate, false}}, {{kRemarks, false}, {kFrom, false}, {kDate, false}}});
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 6, lines.end()),
            (std::vector<std::string>{"05/01/25", "05/02/25", "05/03/25", "05/04/25"}));
}

// Times of day sort as numbers: "no time" (-1) comes before midnight.
TEST_F(FlightReportTest, NegativeValuesSortBeforeTheSmallNumbers) {
  std::vector<std::string> lines = Print({{"07/01/25", "N111", "KBOS", "KJFK", 60, "", 540},
                                          {"07/02/25", "N111", "KBOS", "KJFK", 60, "", -1},
                                          {"07/03/25", "N111", "KBOS", "KJFK", 60, "", 36000},
                                          {"07/04/25", "N111", "KBOS", "KJFK", 60, "", 0}},
                                         {{{kDate, false}}, {{kDep, false}}});
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 6, lines.end()),
            (std::vector<std::string>{"07/02/25", "07/04/25", "07/01/25", "07/03/25"}));
}

// Totals only with breaks on sort slots 2 and 3 alone: slot 3 is the deepest level (no rule,
// no empty line), slot 2 is not.
TEST_F(FlightReportTest, TotalsOnlyLaysOutByTheDeepestBreakingSlot) {
  std::vector<std::string> lines =
      Print({{"08/01/25", "N111", "KBOS", "KJFK", 60}, {"08/02/25", "N111", "KBOS", "KORD", 30}},
            {{{kAcft, false}, {kFrom, false}, {kTo, false}, {kFltTime, true}},
             {{kAcft, false}, {kFrom, true}, {kTo, true}},
             true});
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 6, lines.end()),
            (std::vector<std::string>{L({{0, "N111"}, {9, "KBOS"}, {16, "KJFK"}, {23, H("1.0")}}),
                                      L({{0, "N111"}, {9, "KBOS"}, {16, "KORD"}, {23, H("0.5")}}),
                                      Rule('-'), L({{0, "N111"}, {9, "KBOS"}, {23, H("1.5")}}), "",
                                      Rule('='), L({{23, H("1.5")}}), Rule('=')}));
}

// A Remarks column prints all 65 characters; the page is as wide as the column.
TEST_F(FlightReportTest, RemarksColumnShowsAll65Characters) {
  std::string remarks;
  for (int i = 0; remarks.size() < 65; ++i) remarks += static_cast<char>('A' + i % 26);
  std::vector<std::string> lines =
      Print({{"09/01/25", "N111", "KBOS", "KJFK", 60, remarks.c_str()}}, {{{kRemarks, false}}, {}});
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], Rule('=', 65));
  EXPECT_EQ(lines[1], L({{0, "Flight Report"}, {51, "Page:"}, {57, "       1"}}));
  EXPECT_EQ(lines[5], Rule('-', 65));
  EXPECT_EQ(lines[6], remarks);
}

// Two sort levels with breaks, a filter, a margin and two totalled columns, against the
// printout kept in tests/reports/golden.
TEST_F(FlightReportTest, TwoSortLevelsMatchTheGoldenFile) {
  OpenWith({{"01/05/25", "N111", "KBOS", "KJFK", 66, "", -1, 2},
            {"01/06/25", "N222", "KJFK", "KBOS", 90, "", -1, 1},
            {"01/09/25", "N111", "KJFK", "KBOS", 72, "", -1, 1},
            {"01/12/25", "N111", "KBOS", "KORD", 150, "", -1, 3},
            {"01/15/25", "N333", "KORD", "KBOS", 0, "", -1, 0},
            {"01/17/25", "N222", "KBOS", "KJFK", 48, "", -1, 2},
            {"01/20/25", "N222", "KJFK", "KJFK", 54, "", -1, 1},
            {"01/22/25", "N111", "KBOS", "KJFK", 84, "", -1, 1},
            {"01/25/25", "N333", "KBOS", "KORD", 36, "", -1, 1}});
  Define({{{kAcft, false},
           {kFrom, false},
           {kDate, false},
           {kTo, false},
           {kLdgDay, true},
           {kPicDay, true}},
          {{kAcft, true}, {kFrom, true}, {kDate, false}},
          false,
          0,
          2,
          "Time by aircraft and departure"});
  reports::CurrentFilter.Title.assign("Flights with time");
  reports::CurrentFilter.Conditions[0].Field = kFltTime;
  reports::CurrentFilter.Conditions[0].Operator = reports::kOpGreater;
  reports::CurrentFilter.Conditions[0].Kind = ui::kKindDuration;
  reports::CurrentFilter.Conditions[0].LongValue = 0;
  RunToFile();
  std::string printed = ReadBytes("OUT.TXT");
  std::string golden = ReadBytes(std::string(FLYNOTE_SOURCE_DIR) +
                                 "/tests/reports/golden/flightreport_two_levels.txt");
  EXPECT_EQ(printed, golden);
  if (printed != golden)
    WriteBytes(std::string(FLYNOTE_BINARY_DIR) + "/flightreport_two_levels.txt", printed);
}

// Esc stops the report after the line it is at; nothing of the run is left behind.
TEST_F(FlightReportTest, EscStopsTheReportAndNoIndexIsLeft) {
  OpenWith(kSmallLogbook);
  Define({{{kDate, false}, {kFltTime, true}}, {{kAcft, true}}});
  std::vector<std::string> lines = RunToFile({"Esc"});
  EXPECT_EQ(lines.size(), 6u) << "the heading, then the stop";
  EXPECT_EQ(reports::ReportDoneText().rfind("Report stopped: only its first 6 lines went to ", 0),
            0u)
      << reports::ReportDoneText();
  EXPECT_FALSE(fs::exists("REPORT.IND"));
  // The flight table is as it was; the next run prints the whole report.
  EXPECT_EQ(RunToFile().size(), 6u + 6u + 9u + 3u);
}

// A console that counts the looks for a key while the report is being built, shows what
// the progress box says at each, and makes Esc waiting from look `escAt` on.
class LookCountingConsole : public logbooktest::RecordingConsole {
 public:
  bool KeyWaiting() override {
    platform::PresentScreen();
    std::string screen = platform::ScreenText();
    if (screen.find("Building Report...") != std::string::npos) {
      ++looks;
      progress = screen.substr(screen.find("Building Report...") + 18, 22);
      if (looks == escAt) platform::PressKey("Esc");
    }
    return RecordingConsole::KeyWaiting();
  }
  int looks = 0;
  int escAt = 0;  // 0: never
  std::string progress;
};

// A long report looks for Esc every few hundred lines (or milliseconds), not at every line,
// shows how far it got at each look, and Esc stops it within one such stretch.
TEST_F(FlightReportTest, EscIsLookedForEveryFewLinesAndStopsWithinThem) {
  constexpr int kFlights = 2000;
  constexpr int kLookLines = 200;  // the report looks at least this often
  std::vector<Leg> legs(kFlights, {"01/01/25", "N111", "KBOS", "KJFK", 60});
  OpenWith(legs);
  Define({{{kDate, false}, {kFltTime, true}}, {}});
  LookCountingConsole console;
  platform::SetConsoleBackend(&console);
  long long start = platform::MonotonicMillis();
  std::vector<std::string> whole = RunToFile();
  long long elapsed = platform::MonotonicMillis() - start;
  // 2000 detail lines on 38 pages (6 heading lines each, 2 empty lines between two) and the
  // grand total.
  ASSERT_EQ(whole.size(), 2000u + 38u * 6u + 2u * 37u + 3u);
  EXPECT_GE(console.looks, kFlights / kLookLines);
  EXPECT_LE(console.looks, kFlights / kLookLines + elapsed / 5 + 2) << elapsed << " ms";
  EXPECT_NE(console.progress.find(" of 2000"), std::string::npos) << console.progress;

  // Esc made waiting at the third look: the report ends within two stretches of lines.
  console.looks = 0;
  console.escAt = 3;
  std::vector<std::string> stopped = RunToFile();
  EXPECT_EQ(console.looks, 3);
  std::size_t details = 0;
  for (const std::string& line : stopped) details += line.rfind("01/01/25", 0) == 0 ? 1 : 0;
  EXPECT_GT(details, 0u);
  EXPECT_LE(details, 2u * kLookLines);
  EXPECT_EQ(stopped, std::vector<std::string>(whole.begin(), whole.begin() + stopped.size()))
      << "what was printed before the stop is the report's beginning";
  platform::SetConsoleBackend(&recorder_);
}

// A logbook of many flights on few days and aircraft, far from date order: equal sort keys
// galore, each flight told apart by its remarks.
std::vector<Leg> ManyFlights(int count) {
  static std::vector<std::string> texts;
  texts.clear();
  texts.reserve(static_cast<std::size_t>(count) * 2);
  const char* const acft[] = {"N111", "N222", "N333", "N4", "N55555"};
  std::vector<Leg> legs;
  for (int i = 0; i < count; ++i) {
    texts.push_back("03/" + std::to_string(1 + (i * 7919) % 28) + "/25");
    texts.push_back("flight " + std::to_string(i));
    legs.push_back({nullptr, acft[(i * 31) % 5], "KBOS", "KJFK", 1 + (i * 13) % 300});
  }
  for (int i = 0; i < count; ++i) {
    legs[static_cast<std::size_t>(i)].date = texts[static_cast<std::size_t>(2 * i)].c_str();
    legs[static_cast<std::size_t>(i)].remarks = texts[static_cast<std::size_t>(2 * i + 1)].c_str();
  }
  return legs;
}

// Flights that do not fit in one run are sorted a run at a time through a temporary file and
// merged as the pages are written: the pages are those of the one stable sort, for sorts
// with breaks and totals, a long text key, no sort at all and totals only.
TEST_F(FlightReportTest, RunsMergedFromATemporaryFileGiveThePagesOfOneSort) {
  OpenWith(ManyFlights(2500));
  const Design designs[] = {
      {{{kDate, false}, {kAcft, false}, {kFltTime, true}, {kRemarks, false}},
       {{kAcft, true}, {kDate, false}}},
      {{{kDate, false}, {kFltTime, true}, {kRemarks, false}}, {}},
      {{{kRemarks, false}, {kFltTime, true}}, {{kRemarks, false}, {kDate, true}}},
      {{{kAcft, false}, {kDate, false}, {kFltTime, true}}, {{kAcft, true}, {kDate, true}}, true, 1},
  };
  for (const Design& d : designs) {
    SCOPED_TRACE(d.print.size() * 10 + d.sort.size());
    reports::FreeReportDefinition();
    Define(d);
    reports::SetReportRunBytes(0);
    std::vector<std::string> whole = RunToFile();
    EXPECT_EQ(reports::ReportRunsSpilled(), 0u);
    reports::SetReportRunBytes(4096);
    std::vector<std::string> merged = RunToFile();
    EXPECT_GT(reports::ReportRunsSpilled(), 10u);
    reports::SetReportRunBytes(0);
    ASSERT_GT(whole.size(), 100u);
    EXPECT_TRUE(merged == whole) << merged.size() << " lines against " << whole.size();
  }
}

// Each file call of a report in runs failing in turn: the report is written whole (where
// the temporary file failed, from the flights held in memory), or it fails, says so and
// leaves no file; never a file that is not the report.
TEST_F(FlightReportTest, AFileCallFailingInAReportOfRunsGivesTheWholeReportOrSaysSo) {
  OpenWith(ManyFlights(1500));
  Define({{{kDate, false}, {kAcft, false}, {kFltTime, true}, {kRemarks, false}},
          {{kAcft, true}, {kDate, false}}});
  reports::SetReportRunBytes(8192);
  auto print = [] {
    fs::remove("OUT.TXT");
    reports::SendNextReportTo("OUT.TXT");
    return reports::PrintFlightReport(services::kDestFile);
  };
  platform::ResetFileCallCount();
  ASSERT_EQ(print(), reports::ReportOutcome::Written);
  const long calls = platform::FileCallCount();
  const std::vector<std::string> whole = Lines(ReadBytes("OUT.TXT"));
  ASSERT_GT(reports::ReportRunsSpilled(), 2u);
  int inMemory = 0, readBack = 0;
  for (long n = 1; n <= calls; ++n) {
    SCOPED_TRACE("call " + std::to_string(n) + " of " + std::to_string(calls));
    recorder_.screens.clear();
    store::ClearError();
    platform::FailFileCallAt(n);
    reports::ReportOutcome outcome = print();
    platform::FailFileCallAt(0);
    if (outcome == reports::ReportOutcome::Written) {
      EXPECT_TRUE(Lines(ReadBytes("OUT.TXT")) == whole);
      inMemory += reports::ReportRunsSpilled() == 0 ? 1 : 0;
    } else {
      EXPECT_EQ(outcome, reports::ReportOutcome::Failed);
      EXPECT_FALSE(fs::exists("OUT.TXT"));
      EXPECT_TRUE(recorder_.Saw("ERROR  -")) << "the failure is said";
      readBack +=
          reports::ReportFailureText().rfind("Error reading the report's temporary file: ", 0) == 0
              ? 1
              : 0;
    }
  }
  EXPECT_GT(inMemory, 0) << "the temporary file failing leaves the flights in memory";
  EXPECT_GT(readBack, 0) << "a run that cannot be read back fails the report";
  reports::SetReportRunBytes(0);
}

TEST_F(FlightReportTest, NothingToPrintIsSaidAndNothingWritten) {
  OpenWith({});
  Define({{{kDate, false}}, {}});
  reports::RunFlightReport();
  EXPECT_TRUE(recorder_.Saw("There are no flight records on file."));
  EXPECT_FALSE(recorder_.Saw("Choose destination for report."));
  Append(kSmallLogbook);
  reports::CurrentFilter.Conditions[0].Field = kFltTime;
  reports::CurrentFilter.Conditions[0].Operator = reports::kOpGreater;
  reports::CurrentFilter.Conditions[0].Kind = ui::kKindDuration;
  reports::CurrentFilter.Conditions[0].LongValue = 600;
  Queue({"Right", "Enter", "'OUT", "Enter", "Enter"});
  reports::RunFlightReport();
  EXPECT_TRUE(recorder_.Saw("No flight records pass the filter."));
  EXPECT_FALSE(fs::exists("OUT.TXT"));
  EXPECT_EQ(platform::PendingKeys(), 0);
}

// --- the report form, driven by keys ---

class ReportFormTest : public FlightReportTest {
 protected:
  // Runs the form over the keys; Esc leaves it when they run out.
  void RunForm(const std::vector<std::string>& keys) {
    Queue(keys);
    recorder_.screens.clear();
    reports::FlightReportForm();
    EXPECT_EQ(platform::PendingKeys(), 0) << "the form left keys unread";
  }
  // The screen as it was when the form waited for its last key.
  std::string LastScreen() const {
    return recorder_.screens.empty() ? "" : recorder_.screens.back();
  }
  static std::string At(const std::string& screen, int row, int col, int n) {
    return screen.substr(static_cast<std::size_t>(row) * 81 + col, static_cast<std::size_t>(n));
  }
};

TEST_F(ReportFormTest, NewDefinitionShowsWidthZeroAndAllFlights) {
  RunForm({});
  std::string s = LastScreen();
  EXPECT_EQ(At(s, 2, 75, 3), "  0");
  EXPECT_EQ(At(s, 4, 9, 13), "Flight Report");
  EXPECT_EQ(At(s, 4, 63, 3), "No ");
  EXPECT_EQ(At(s, 21, 10, 35), "(All Flights)" + std::string(22, ' '));
  EXPECT_EQ(At(s, 7, 6, 18), "Date              ");
  EXPECT_EQ(At(s, 19, 6, 5), "Class");
}

TEST_F(ReportFormTest, PrintedWidthIsTheWidthLessOnePlusTheMargin) {
  // Date (9), From (7), To (7) with margin 5: 27.
  RunForm({"F3", "P", "Down", "P", "Down", "P", "Esc", "F2", "Enter", "Enter", "'5", "Enter",
           "Enter", "Esc"});
  std::string s = LastScreen();
  EXPECT_EQ(At(s, 2, 75, 3), " 27");
  EXPECT_EQ(At(s, 4, 76, 2), " 5");
  EXPECT_EQ(At(s, 7, 31, 20), logbook::FlightFieldLabel(kDate));
  EXPECT_EQ(At(s, 9, 31, 20), logbook::FlightFieldLabel(kTo));
  const char print = static_cast<char>(240);
  EXPECT_EQ(At(s, 7, 2, 3), std::string(1, print) + "  ");
}

TEST_F(ReportFormTest, TwentyFirstPrintFieldAndFourthSortFieldBeep) {
  std::vector<std::string> keys = {"F3"};
  for (int i = 0; i < 21; ++i) keys.insert(keys.end(), {"P", "Down"});
  keys.insert(keys.end(), {"PgUp", "PgUp"});
  for (int i = 0; i < 4; ++i) keys.insert(keys.end(), {"S", "Down"});
  int bells = platform::BellCount();
  RunForm(keys);
  EXPECT_EQ(platform::BellCount() - bells, 2);
  std::string s = LastScreen();
  // Fields 1..20 fill the slots; field 21 has no mark; slot 20 (row 12, column 58) holds 20.
  EXPECT_EQ(At(s, 12, 58, 19), logbook::FlightFieldLabel(20).substr(0, 19));
  EXPECT_EQ(At(s, 17, 58, 19), logbook::FlightFieldLabel(3).substr(0, 19));
  const char sortMark = static_cast<char>(18);
  EXPECT_EQ(At(s, 10, 3, 1), " ") << "the fourth sort field got no mark";
  EXPECT_EQ(At(s, 9, 3, 1), std::string(1, sortMark));
}

TEST_F(ReportFormTest, RemovingAPrintFieldClosesTheGapAndTotalsOnlyWhereTheyCan) {
  // Flt. Time totalled, Sch. Time, LDGS-Day totalled; then Sch. Time off; T on Remarks and
  // on From beeps.
  std::vector<std::string> keys = {"F3"};
  int cursor = 1;
  auto go = [&](int field) {
    for (; cursor < field; ++cursor) keys.push_back("Down");
    for (; cursor > field; --cursor) keys.push_back("Up");
  };
  go(kFltTime);
  keys.insert(keys.end(), {"P", "T"});
  go(kSchTime);
  keys.push_back("P");
  go(kLdgDay);
  keys.insert(keys.end(), {"P", "T"});
  go(kSchTime);
  keys.push_back("P");
  go(kRemarks);
  keys.insert(keys.end(), {"P", "T"});
  go(kFrom);
  keys.insert(keys.end(), {"P", "T", "Esc"});
  int bells = platform::BellCount();
  RunForm(keys);
  EXPECT_EQ(platform::BellCount() - bells, 2) << "T on Remarks and on From";
  std::string s = LastScreen();
  const char total = static_cast<char>(228);
  std::string fltTime = logbook::FlightFieldLabel(kFltTime);
  fltTime[19] = total;
  std::string ldg = logbook::FlightFieldLabel(kLdgDay);
  ldg[19] = total;
  EXPECT_EQ(At(s, 7, 31, 20), fltTime);
  EXPECT_EQ(At(s, 8, 31, 20), ldg);
  EXPECT_EQ(At(s, 9, 31, 20), logbook::FlightFieldLabel(kRemarks));
  EXPECT_EQ(At(s, 10, 31, 20), logbook::FlightFieldLabel(kFrom));
  // 11 + 8 + 66 + 7 less one.
  EXPECT_EQ(At(s, 2, 75, 3), " 91");
}

TEST_F(ReportFormTest, SavedDefinitionHasItsBytesAndLoadsInANewRun) {
  // Date, Aircraft ID (sort, break), Flt. Time totalled; title, totals only, margin 4,
  // page-break level 1 (Enter on the last field goes back to the first, Esc ends the edit);
  // saved as HOURS.
  std::vector<std::string> keys = {"F3", "P"};
  for (int i = 1; i < kFltTime; ++i) keys.push_back("Down");
  keys.insert(keys.end(), {"P", "T", "Down", "Down", "Down", "P", "S", "B", "Esc"});
  keys.insert(keys.end(), {"F2", "Ctrl-Y", "'My hours", "Enter", "'Y", "Enter", "'4", "Enter", "'1",
                           "Enter", "Esc", "F6", "'hours", "F1"});
  RunForm(keys);
  std::string bytes = ReadBytes("HOURS.RDF");
  ASSERT_EQ(bytes.size(), 1058u);
  EXPECT_TRUE(recorder_.Saw("Report definition saved in " +
                            (fs::current_path() / "HOURS.RDF").string() + "."));
  auto byte = [&](std::size_t at) { return static_cast<unsigned char>(bytes[at]); };
  auto word = [&](std::size_t at) {
    return static_cast<std::int16_t>(byte(at) | byte(at + 1) << 8);
  };
  // Marks: Date print; Flt. Time print and totalled; Aircraft ID print, sort and break.
  EXPECT_EQ(bytes.substr(0, 4), std::string("\1\0\0\0", 4));
  EXPECT_EQ(bytes.substr(4 * (kFltTime - 1), 4), std::string("\1\1\0\0", 4));
  EXPECT_EQ(bytes.substr(4 * (kAcft - 1), 4), std::string("\1\0\1\1", 4));
  EXPECT_EQ(bytes.substr(4, 4), std::string(4, '\0'));
  // Print slots in the order chosen, sort slot 1.
  EXPECT_EQ(word(232), kDate);
  EXPECT_EQ(byte(234), 0);
  EXPECT_EQ(word(235), kFltTime);
  EXPECT_EQ(byte(237), 1);
  EXPECT_EQ(word(238), kAcft);
  EXPECT_EQ(word(241), 0);
  EXPECT_EQ(word(292), kAcft);
  EXPECT_EQ(byte(294), 1);
  EXPECT_EQ(word(295), 0);
  EXPECT_EQ(word(301), 9 + 11 + 9);
  EXPECT_EQ(word(303), 4);
  EXPECT_EQ(bytes.substr(305, 6), "\5HOURS");
  EXPECT_EQ(byte(314), 45);
  EXPECT_EQ(bytes.substr(315, 45), "My hours" + std::string(37, ' '));
  EXPECT_EQ(bytes.substr(360 + 10, 8), "Untitled");
  EXPECT_EQ(word(1055), 1);
  EXPECT_EQ(byte(1057), 1);

  // A new run of the form loads it and shows it.
  ui::InitWindows();
  RunForm({"F5", "Enter"});
  std::string s = LastScreen();
  EXPECT_EQ(At(s, 4, 9, 8), "My hours");
  EXPECT_EQ(At(s, 4, 63, 3), "Yes");
  EXPECT_EQ(At(s, 4, 76, 2), " 4");
  EXPECT_EQ(At(s, 19, 67, 1), "1");
  EXPECT_EQ(At(s, 2, 75, 3), " 32");
  EXPECT_EQ(At(s, 15, 58, 20),
            logbook::FlightFieldLabel(kAcft).substr(0, 19) + static_cast<char>(225));
}

// A failed save is reported; an existing file keeps its bytes, a new one is not left
// half made; overwriting asks first.
TEST_F(ReportFormTest, SaveFailuresAreReportedAndOverwritingAsks) {
  const std::vector<std::string> define = {"F3", "P", "Esc", "F6", "'hours", "F1"};
  // The write of a new file fails (create, seek, write): no file is left.
  ASSERT_TRUE(reports::AllocateReportDefinition());
  platform::FailFileCallAt(3);
  EXPECT_FALSE(reports::SaveReportDefinition("HOURS.RDF"));
  platform::FailFileCallAt(0);
  EXPECT_TRUE(recorder_.Saw("occured while saving"));
  EXPECT_FALSE(fs::exists("HOURS.RDF"));
  reports::FreeReportDefinition();
  // Saved; then saving over it is refused with CANCEL, and done with PROCEED.
  ui::InitWindows();
  RunForm(define);
  ASSERT_EQ(fs::file_size("HOURS.RDF"), 1058u);
  std::string first = ReadBytes("HOURS.RDF");
  ui::InitWindows();
  std::vector<std::string> again = {"F3",     "Down", "P",     "Esc",  "F6",
                                    "'hours", "F1",   "Right", "Enter"};
  RunForm(again);
  EXPECT_TRUE(recorder_.Saw("Report file HOURS.RDF already"));
  EXPECT_EQ(ReadBytes("HOURS.RDF"), first);
  ui::InitWindows();
  again.back() = "Left";
  again.push_back("Enter");
  RunForm(again);
  EXPECT_NE(ReadBytes("HOURS.RDF"), first);
  EXPECT_EQ(ReadBytes("HOURS.RDF")[232], kFrom);
}

TEST_F(ReportFormTest, SaveAndRunAskFirstWithoutPrintFields) {
  RunForm({"F7", "Enter", "F6", "Right", "Enter"});
  EXPECT_TRUE(recorder_.Saw("No print fields have been chosen."));
  EXPECT_TRUE(recorder_.Saw("You are about to save a report with no"));
  EXPECT_FALSE(recorder_.Saw("Save Report"));
}

// The list scrolls with the cursor, the arrows say where more fields are, and keys that
// do not apply beep.
TEST_F(ReportFormTest, FieldSelectionScrollsAndBeepsAtKeysThatDoNotApply) {
  struct Case {
    const char* what;
    std::vector<std::string> keys;
    int firstShown;  // the field on row 7
    bool up, down;   // the arrows at 6,17 and 6,18
    int bells;
  };
  const std::vector<Case> cases = {
      {"start", {}, 1, false, true, 0},
      {"Up at the first field", {"Up"}, 1, false, true, 0},
      {"Down past the shown fields", {"PgDn", "Down"}, 3, true, true, 0},
      {"PgDn to the last field", {"PgDn", "PgDn", "PgDn", "PgDn", "PgDn"}, 46, true, false, 0},
      {"PgUp back", {"PgDn", "PgDn", "PgUp"}, 14, true, true, 0},
      {"T, B and other keys", {"T", "B", "X", "Enter"}, 1, false, true, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> keys = {"F3"};
    keys.insert(keys.end(), c.keys.begin(), c.keys.end());
    keys.push_back("Esc");
    ui::InitWindows();
    int bells = platform::BellCount();
    Queue(keys);
    recorder_.screens.clear();
    reports::FlightReportForm();
    EXPECT_EQ(platform::PendingKeys(), 0);
    EXPECT_EQ(platform::BellCount() - bells, c.bells);
    // The screen at the Esc that ends the selection.
    ASSERT_GE(recorder_.screens.size(), 2u);
    const std::string& s = recorder_.screens[recorder_.screens.size() - 2];
    EXPECT_EQ(At(s, 7, 6, 18),
              logbook::FlightFieldLabel(static_cast<std::int16_t>(c.firstShown)).substr(0, 18));
    EXPECT_EQ(At(s, 6, 17, 1), c.up ? std::string(1, '\x18') : " ");
    EXPECT_EQ(At(s, 6, 18, 1), c.down ? std::string(1, '\x19') : " ");
  }
}

// F4 edits the current filter (here: loads a filter file); the run prints the passing
// flights under its title, and a save keeps the filter in the definition.
TEST_F(ReportFormTest, FilterFromF4IsPrintedAndSaved) {
  OpenWith(kSmallLogbook);
  store::CloseDatabases();
  reports::UseFlightFieldsInFilter();
  reports::CurrentFilter.Title.assign("Long flights");
  reports::CurrentFilter.Conditions[0].Field = kFltTime;
  reports::CurrentFilter.Conditions[0].Operator = reports::kOpGreater;
  reports::CurrentFilter.Conditions[0].Kind = ui::kKindDuration;
  reports::CurrentFilter.Conditions[0].LongValue = 60;
  ASSERT_TRUE(reports::SaveFilter("LONG.FLF"));
  reports::ResetFilter();
  std::vector<std::string> keys = {"F3", "P", "Down", "Down", "Down", "Down",  "Down", "Down",
                                   "P",  "T", "Esc",  "F4",   "L",    "Enter", "Esc"};
  // The save first: the run reads a key waiting while it prints, to see whether it is Esc.
  keys.insert(keys.end(), {"F6", "'long", "F1", "F7", "Right", "Enter", "'OUT", "Enter"});
  RunForm(keys);
  EXPECT_EQ(At(LastScreen(), 21, 10, 12), "Long flights");
  std::vector<std::string> lines = Lines(ReadBytes("OUT.TXT"));
  ASSERT_EQ(lines.size(), 8u + 3u + 3u);
  EXPECT_EQ(lines[3], Rule('-'));
  // The pilot record of the logbook names no pilot.
  EXPECT_EQ(lines[4], "Filter: Long flights");
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 8, lines.end()),
            (std::vector<std::string>{
                L({{0, "03/02/25"}, {9, H("1.5")}}), L({{0, "03/03/25"}, {9, H("2.0")}}),
                L({{0, "03/06/25"}, {9, H("1.2")}}), Rule('='), L({{9, H("4.7")}}), Rule('=')}));
  EXPECT_EQ(ReadBytes("LONG.RDF").substr(360, 695), ReadBytes("LONG.FLF"));
}

TEST_F(ReportFormTest, ClearMakesANewDefinition) {
  RunForm({"F3", "P", "Esc", "F9", "Left", "Enter"});
  std::string s = LastScreen();
  EXPECT_TRUE(recorder_.Saw("Ready to clear the report."));
  EXPECT_EQ(At(s, 2, 75, 3), "  0");
  EXPECT_EQ(At(s, 7, 31, 20), std::string(20, ' '));
}

// A damaged or short file is refused with the message and changes nothing; slots naming
// fields outside 1..58 are empty.
TEST_F(ReportFormTest, DamagedFilesAreRefusedAndForeignFieldsAreEmptySlots) {
  ASSERT_TRUE(reports::AllocateReportDefinition());
  ReportDefinition block;
  std::memcpy(&block, reports::CurrentReport(), sizeof block);
  reports::FreeReportDefinition();
  block.Print[0] = {99, 1};
  block.Print[1] = {kFltTime, 1};
  block.Print[2] = {-3, 0};
  block.Print[3] = {kDate, 0};
  block.Sort[0] = {200, 1};
  block.Sort[1] = {kAcft, 1};
  block.Title.assign("Foreign");
  // Its filter replaces the current one.
  block.Filter.Title.assign("Long flights");
  block.Filter.Conditions[0].Field = kFltTime;
  block.Filter.Conditions[0].Operator = reports::kOpGreater;
  block.Filter.Conditions[0].Kind = ui::kKindDuration;
  block.Filter.Conditions[0].LongValue = 60;
  std::string good(reinterpret_cast<const char*>(&block), sizeof block);
  WriteBytes("FOREIGN.RDF", good);
  RunForm({"F5", "Enter"});
  std::string s = LastScreen();
  std::string fltTime = logbook::FlightFieldLabel(kFltTime);
  fltTime[19] = static_cast<char>(228);
  EXPECT_EQ(At(s, 7, 31, 20), fltTime);
  EXPECT_EQ(At(s, 8, 31, 20), logbook::FlightFieldLabel(kDate));
  EXPECT_EQ(At(s, 9, 31, 20), std::string(20, ' '));
  EXPECT_EQ(At(s, 15, 58, 19), logbook::FlightFieldLabel(kAcft).substr(0, 19));
  EXPECT_EQ(At(s, 2, 75, 3), " 19");
  EXPECT_EQ(At(s, 21, 10, 12), "Long flights");
  EXPECT_EQ(reports::CurrentFilter.Conditions[0].LongValue, 60);

  struct Damage {
    const char* what;
    std::string bytes;
  };
  std::string longTitle = good;
  longTitle[314] = 46;
  std::string badFilter = good;
  badFilter[360 + 45 + 2] = 77;  // condition 1's field: 77
  badFilter[360 + 45 + 3] = 0;
  const std::vector<Damage> damages = {{"short", good.substr(0, 1000)},
                                       {"title too long", longTitle},
                                       {"filter unsound", badFilter}};
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    fs::remove("FOREIGN.RDF");
    WriteBytes("BAD.RDF", d.bytes);
    ui::InitWindows();
    // Date as a print field, then the load.
    RunForm({"F3", "P", "Esc", "F5", "Enter", "Enter"});
    EXPECT_TRUE(recorder_.Saw("\"Disk Read Error\" occured while loading"));
    std::string after = LastScreen();
    EXPECT_EQ(At(after, 7, 31, 20), logbook::FlightFieldLabel(kDate));
    EXPECT_EQ(At(after, 4, 9, 13), "Flight Report");
    EXPECT_EQ(ReadBytes("BAD.RDF"), d.bytes);
  }
}

}  // namespace
