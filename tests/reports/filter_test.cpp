// Flight filters: evaluation as case tables over the flight field variables (and a small
// catalogue for the value kinds no flight field has), the editor driven by keys through the
// memory console, filter files written and read back, damaged filter files.
#include "reports/filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "logbook/catalogue.h"
#include "logbook/tables.h"
#include "platform/files.h"
#include "platform/memconsole.h"
#include "platform/video.h"
#include "services/config.h"
#include "services/msgbox.h"
#include "store/core.h"
#include "store/index.h"
#include "store/table.h"
#include "tests/logbook/logbook_test_support.h"
#include "ui/console.h"
#include "ui/dates.h"
#include "ui/fields.h"
#include "ui/format.h"
#include "ui/screenlib.h"
#include "ui/screenlib_internal.h"
#include "ui/windows.h"

namespace {

using logbook::Flight;
using logbooktest::ReadBytes;
using logbooktest::WriteBytes;
using platform::PressKey;
using platform::PressKeys;
using platform::TypeText;
using reports::CurrentFilter;
using reports::FilterCondition;
using reports::FilterRecord;

namespace fs = std::filesystem;

// The editor window's interior, as the 71 x 16 centred window gives it.
constexpr int kTop = 4;
constexpr int kLeft = 4;
int ConditionRow(int k) { return kTop + k + 1; }

std::string BlockBytes(const FilterRecord& filter) {
  return std::string(reinterpret_cast<const char*>(&filter), sizeof filter);
}

std::string Padded(std::string text, std::size_t width) {
  text.resize(width, ' ');
  return text;
}

// The memory console that keeps the screen (characters and attributes) at every key wait,
// so that a test can read a window that is gone by the time the routine returns.
class RecordingConsole final : public platform::ConsoleBackend {
 public:
  struct Shot {
    std::string text;
    std::vector<unsigned char> attrs;
    std::string Row(int row) const { return text.substr(static_cast<std::size_t>(row) * 81, 80); }
    std::string At(int row, int col, int n) const { return Row(row).substr(col, n); }
    unsigned char Attr(int row, int col) const { return attrs[row * 80 + col]; }
  };

  void Present(const platform::Cell* cells, int row, int col, unsigned short shape) override {
    platform::MemoryConsoleBackend().Present(cells, row, col, shape);
  }
  platform::KeyEvent WaitKey() override {
    Shot shot;
    shot.text = platform::ScreenText();
    for (int r = 0; r < platform::kScreenRows; ++r)
      for (int c = 0; c < platform::kScreenCols; ++c) shot.attrs.push_back(platform::AttrAt(r, c));
    shots.push_back(std::move(shot));
    return platform::MemoryConsoleBackend().WaitKey();
  }
  bool KeyWaiting() override { return platform::MemoryConsoleBackend().KeyWaiting(); }
  bool Monochrome() override { return platform::MemoryConsoleBackend().Monochrome(); }
  void Bell() override { platform::MemoryConsoleBackend().Bell(); }

  // The first screen seen that shows the text; nullptr when none did.
  const Shot* Showing(const std::string& text) const {
    for (const Shot& s : shots)
      if (s.text.find(text) != std::string::npos) return &s;
    return nullptr;
  }
  bool Saw(const std::string& text) const { return Showing(text) != nullptr; }

  // The message of the first ERROR box seen, its lines joined by blanks; empty when none.
  std::string ErrorMessage() const {
    const Shot* s = Showing("ERROR  -");
    if (s == nullptr) return std::string();
    for (int r = 0; r < platform::kScreenRows; ++r) {
      std::size_t c = s->Row(r).find("ERROR  -");
      if (c == std::string::npos) continue;
      std::string message;
      for (int line = r; line < platform::kScreenRows; ++line) {
        std::string text = ui::TrimRight(s->At(line, static_cast<int>(c) + 9, 40));
        if (text.empty() || static_cast<unsigned char>(text[0]) == 0xC4) break;
        message += (message.empty() ? "" : " ") + text;
      }
      return message;
    }
    return std::string();
  }

  std::vector<Shot> shots;
};

// The logbook tests' scratch home and start settings, with the screen library open, the
// pilot's defaults, a cleared flight and the flight fields in the filter.
class FilterTest : public logbooktest::LogbookTest {
 protected:
  void SetUp() override {
    LogbookTest::SetUp();
    for (const char* name :
         {"PILOT.GEN", "AIRCRAFT.GEN", "FLIGHT.GEN", "FNSCRN.COL", "FNSCRN.BW"}) {
      ASSERT_TRUE(fs::exists(name))
          << fs::path(FLYNOTE_SHARE_DIR) / name << " is built with the program's support files";
    }
    platform::SetConsoleBackend(&recorder_);
    ui::OpenScreenLibrary(1, "FNSCRN.COL", true);
    ASSERT_TRUE(ui::ScreenLibraryOpen(1));
    logbook::SetPilotDefaults(&logbook::Pilot);
    std::memset(&Flight, 0, sizeof Flight);
    reports::InitFilters();
    reports::UseFlightFieldsInFilter();
  }

  void TearDown() override {
    store::Set_Filter_To(nullptr);
    services::BlackAndWhite = false;
    services::ResetColourSets();
    LogbookTest::TearDown();
  }

  // Runs the editor over a cleared screen.
  void RunEditor() {
    ui::InitWindows();
    recorder_.shots.clear();
    reports::FilterForm();
    EXPECT_EQ(platform::PendingKeys(), 0) << "the editor left keys unread";
  }

  RecordingConsole recorder_;
};

// Sets condition k on a catalogue field the way the editor leaves it: the field's kind and,
// for a text, the value padded to the field's width.
void SetCondition(int k, int connector, int field, int op, std::int32_t number = 0,
                  const char* text = "") {
  FilterCondition& c = CurrentFilter.Conditions[k - 1];
  c.Connector = static_cast<std::int16_t>(connector);
  c.Field = static_cast<std::int16_t>(field);
  c.Operator = static_cast<std::int16_t>(op);
  c.Kind = field > 0 ? logbook::FlightFieldKind(static_cast<std::int16_t>(field))
                     : static_cast<std::uint8_t>(ui::kKindText);
  c.LongValue = number;
  int width = field > 0 ? logbook::FlightFieldWidth(static_cast<std::int16_t>(field)) : 40;
  c.TextValue.assign(Padded(text, static_cast<std::size_t>(width)));
}

template <int N>
void SetText(platform::PStr<N>* field, const char* text) {
  field->assign(Padded(text, N));
}

// One flight in the field variables, as the table engine reads it back: texts blank-padded
// to their capacity.
void FixtureFlight() {
  std::memset(&Flight, 0, sizeof Flight);
  Flight.Date = 2460000;
  SetText(&Flight.From, "KBOS");
  SetText(&Flight.To, "KJFK");
  SetText(&Flight.Via, "");
  SetText(&Flight.AircraftId, "N123AB");
  SetText(&Flight.MakeModel, "C172");
  SetText(&Flight.Category, "AIR");
  SetText(&Flight.Class, "SEL");
  SetText(&Flight.Tags, "");
  SetText(&Flight.FlightNumber, "");
  SetText(&Flight.Remarks, "Night IFR to KJFK");
  Flight.FlightTime = 90;
  Flight.LandingsDay = 3;
  Flight.DepartureTime = 36000;
  Flight.ArrivalTime = -1;
}

struct OneCondition {
  const char* name;
  int field;
  int op;
  std::int32_t number;
  const char* text;
  bool holds;
};

// Field numbers of the catalogue used below.
constexpr int kDate = 1, kFrom = 2, kDep = 5, kFltTime = 7, kAcftId = 10, kRemarks = 15,
              kLdgDay = 16;

const OneCondition kOneConditionCases[] = {
    // Dates compare as day numbers; an empty date is -1, so "greater than" it is every date.
    {"date equal", kDate, 1, 2460000, "", true},
    {"date not equal", kDate, 2, 2460000, "", false},
    {"date greater", kDate, 3, 2459999, "", true},
    {"date less", kDate, 4, 2459999, "", false},
    {"date g.t or equal", kDate, 5, 2460000, "", true},
    {"date l.t or equal", kDate, 6, 2459999, "", false},
    {"date greater than no date", kDate, 3, -1, "", true},
    {"text operator on a date holds", kDate, 9, 7, "", true},
    {"begins-with on a date holds", kDate, 7, 2460000, "", true},
    // Counts, durations (minutes) and clock times (seconds) are signed 32-bit numbers.
    {"count greater", kLdgDay, 3, 2, "", true},
    {"count less", kLdgDay, 4, 3, "", false},
    {"count l.t or equal", kLdgDay, 6, 3, "", true},
    {"duration equal", kFltTime, 1, 90, "", true},
    {"duration greater", kFltTime, 3, 90, "", false},
    {"time less", kDep, 4, 36060, "", true},
    {"time g.t or equal", kDep, 5, 36001, "", false},
    // Texts compare by character code over the whole padded field.
    {"text equal padded", kFrom, 1, 0, "KBOS", true},
    {"text equal other", kFrom, 1, 0, "KBO", false},
    {"text not equal", kFrom, 2, 0, "KBOS", false},
    {"text greater", kFrom, 3, 0, "KBOA", true},
    {"text less", kFrom, 4, 0, "KBOT", true},
    {"text g.t or equal", kFrom, 5, 0, "KBOS", true},
    {"text l.t or equal", kFrom, 6, 0, "KBOR", false},
    {"begins with", kFrom, 7, 0, "KB", true},
    {"begins with, not at the start", kFrom, 7, 0, "BO", false},
    {"does not begin with", kFrom, 8, 0, "KB", false},
    {"contains", kFrom, 9, 0, "BO", true},
    {"contains is case-sensitive", kFrom, 9, 0, "bos", false},
    {"does not contain", kFrom, 10, 0, "XX", true},
    {"empty value never begins", kFrom, 7, 0, "", false},
    {"empty value: does not begin", kFrom, 8, 0, "", true},
    {"empty value never contained", kFrom, 9, 0, "", false},
    {"empty value: not contained", kFrom, 10, 0, "", true},
    // Remarks hold 65 characters, a typed value 40: equal never matches, contains does.
    {"remarks equal never", kRemarks, 1, 0, "Night IFR to KJFK", false},
    {"remarks contains", kRemarks, 9, 0, "IFR", true},
    {"remarks contains another", kRemarks, 9, 0, "VFR", false},
    {"remarks does not contain", kRemarks, 10, 0, "IFR", false},
    {"remarks begins with", kRemarks, 7, 0, "Night", true},
    {"aircraft equal", kAcftId, 1, 0, "N123AB", true},
    {"no operator holds", kAcftId, -1, 0, "XXXX", true},
    {"no field holds", -1, 1, 0, "XXXX", true},
};

TEST_F(FilterTest, ConditionOnEachValueKind) {
  FixtureFlight();
  for (const OneCondition& c : kOneConditionCases) {
    reports::ResetFilter();
    SetCondition(1, -1, c.field, c.op, c.number, c.text);
    bool any = reports::PrepareFilter();
    EXPECT_EQ(any, c.field > 0) << c.name;
    EXPECT_EQ(reports::ConditionHolds(1), c.holds) << c.name;
    EXPECT_EQ(reports::FlightPassesFilter(), c.holds) << c.name;
  }
}

TEST_F(FilterTest, TextThatIsAPrefixIsTheSmaller) {
  FixtureFlight();
  // A value shorter than the field: the record's text has it as a prefix, so is greater.
  reports::ResetFilter();
  SetCondition(1, -1, kFrom, 3);
  CurrentFilter.Conditions[0].TextValue.assign("KBOS");
  reports::PrepareFilter();
  EXPECT_TRUE(reports::ConditionHolds(1));
  CurrentFilter.Conditions[0].Operator = 1;
  EXPECT_FALSE(reports::ConditionHolds(1));
  CurrentFilter.Conditions[0].Operator = 4;
  EXPECT_FALSE(reports::ConditionHolds(1));
}

// A tiny catalogue for the kinds no flight field has: 8-bit, 16-bit, logical and real.
#pragma pack(push, 1)
struct Probe {
  std::int8_t Byte;
  std::int16_t Short;
  std::uint8_t Logical;
  store::Real48 Real;
} probe;
#pragma pack(pop)

constexpr std::uint8_t kProbeKinds[] = {ui::kKindByte, ui::kKindShort, ui::kKindLogical,
                                        ui::kKindReal};

reports::FilterFieldCatalogue ProbeCatalogue() {
  reports::FilterFieldCatalogue c;
  c.count = 4;
  c.label = [](std::int16_t f) { return Padded("Probe " + std::to_string(f), 20); };
  c.ref = [](std::int16_t f) -> void* {
    switch (f) {
      case 1:
        return &probe.Byte;
      case 2:
        return &probe.Short;
      case 3:
        return &probe.Logical;
      case 4:
        return &probe.Real;
      default:
        return nullptr;
    }
  };
  c.kind = [](std::int16_t f) -> std::uint8_t { return f >= 1 && f <= 4 ? kProbeKinds[f - 1] : 0; };
  c.picture = [](std::int16_t) { return std::string(); };
  c.width = [](std::int16_t) -> std::int16_t { return 6; };
  c.decimals = [](std::int16_t) -> std::int16_t { return 0; };
  return c;
}

struct ProbeCase {
  const char* name;
  int field;
  int op;
  std::function<void(FilterCondition&)> value;
  bool holds;
};

TEST_F(FilterTest, ConditionOnKindsWithoutFlightField) {
  reports::UseFilterFields(ProbeCatalogue());
  probe.Byte = -5;
  probe.Short = -300;
  probe.Logical = 1;
  probe.Real = store::ToReal48(2.5);
  const ProbeCase cases[] = {
      // 8- and 16-bit values are sign-extended before they are compared.
      {"byte less", 1, 4, [](FilterCondition& c) { c.ByteValue = 3; }, true},
      {"byte greater than negative", 1, 3, [](FilterCondition& c) { c.ByteValue = 0xFA; }, true},
      {"byte equal negative", 1, 1, [](FilterCondition& c) { c.ByteValue = 0xFB; }, true},
      {"short greater", 2, 3, [](FilterCondition& c) { c.ShortValue = 200; }, false},
      {"short l.t or equal", 2, 6, [](FilterCondition& c) { c.ShortValue = -300; }, true},
      // A logical compares for equality whatever the operator.
      {"logical equal", 3, 1, [](FilterCondition& c) { c.ByteValue = 1; }, true},
      {"logical 'not equal' still equality", 3, 2, [](FilterCondition& c) { c.ByteValue = 1; },
       true},
      {"logical differs", 3, 1, [](FilterCondition& c) { c.ByteValue = 0; }, false},
      {"real greater", 4, 3, [](FilterCondition& c) { c.RealValue = store::ToReal48(1.5); }, true},
      {"real less", 4, 4, [](FilterCondition& c) { c.RealValue = store::ToReal48(1.5); }, false},
      {"real text operator holds", 4, 9,
       [](FilterCondition& c) { c.RealValue = store::ToReal48(9); }, true},
  };
  for (const ProbeCase& pc : cases) {
    reports::ResetFilter();
    FilterCondition& c = CurrentFilter.Conditions[0];
    c.Field = static_cast<std::int16_t>(pc.field);
    c.Operator = static_cast<std::int16_t>(pc.op);
    c.Kind = kProbeKinds[pc.field - 1];
    pc.value(c);
    ASSERT_TRUE(reports::PrepareFilter()) << pc.name;
    EXPECT_EQ(reports::FlightPassesFilter(), pc.holds) << pc.name;
  }
}

// Conditions joined left to right: each step is (connector, condition), the condition one
// that holds (T), fails (F) or has no field (-).
struct Chain {
  const char* name;
  std::vector<std::pair<int, char>> steps;
  bool passes;
};

const Chain kChains[] = {
    {"single true", {{-1, 'T'}}, true},
    {"single false", {{-1, 'F'}}, false},
    {"and", {{-1, 'T'}, {1, 'F'}}, false},
    {"or", {{-1, 'F'}, {2, 'T'}}, true},
    {"except a failing one", {{-1, 'T'}, {3, 'F'}}, true},
    {"except a holding one", {{-1, 'T'}, {3, 'T'}}, false},
    // No precedence: T OR F AND F is (T OR F) AND F.
    {"or then and, left to right", {{-1, 'T'}, {2, 'F'}, {1, 'F'}}, false},
    {"and then or, left to right", {{-1, 'F'}, {1, 'F'}, {2, 'T'}}, true},
    {"or then except", {{-1, 'F'}, {2, 'T'}, {3, 'T'}}, false},
    // A condition without connector is skipped, even with a field; the next one counts.
    {"no connector skips", {{-1, 'T'}, {-1, 'F'}}, true},
    {"after a skipped one", {{-1, 'T'}, {-1, 'F'}, {1, 'F'}}, false},
    // A connector with no field: its condition holds.
    {"and no field: first decides", {{-1, 'F'}, {1, '-'}}, false},
    {"or no field: every flight", {{-1, 'F'}, {2, '-'}}, true},
    {"except no field: no flight", {{-1, 'T'}, {3, '-'}}, false},
    {"ten conditions",
     {{-1, 'F'},
      {2, 'T'},
      {1, 'T'},
      {1, 'T'},
      {3, 'F'},
      {1, 'T'},
      {2, 'F'},
      {1, 'T'},
      {1, 'T'},
      {3, 'T'}},
     false},
};

TEST_F(FilterTest, ConditionsJoinLeftToRight) {
  FixtureFlight();
  for (const Chain& chain : kChains) {
    reports::ResetFilter();
    int k = 1;
    for (auto [connector, what] : chain.steps) {
      if (what == '-')
        SetCondition(k, connector, -1, -1);
      else
        SetCondition(k, connector, kFrom, 1, 0, what == 'T' ? "KBOS" : "LFPG");
      ++k;
    }
    reports::PrepareFilter();
    EXPECT_EQ(reports::FlightPassesFilter(), chain.passes) << chain.name;
  }
}

std::int16_t Int16At(const std::string& b, std::size_t at) {
  return static_cast<std::int16_t>(static_cast<unsigned char>(b[at]) |
                                   static_cast<unsigned char>(b[at + 1]) << 8);
}

std::int32_t Int32At(const std::string& b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + i]);
  return static_cast<std::int32_t>(v);
}

// The block at the offsets of docs/filter_file.md.
TEST_F(FilterTest, NewFilterBlockAtItsOffsets) {
  SetCondition(3, 1, kDate, 5, 2460000);
  reports::ResetFilter();
  std::string b = BlockBytes(CurrentFilter);
  ASSERT_EQ(b.size(), 695u);
  EXPECT_EQ(b[0], 0);
  EXPECT_EQ(b.substr(9, 9), std::string("\x08Untitled"));
  EXPECT_EQ(reports::FilterTitle(), "Untitled");
  for (int k = 1; k <= 10; ++k) {
    std::size_t at = 45 + 65 * static_cast<std::size_t>(k - 1);
    EXPECT_EQ(Int16At(b, at), -1) << "connector of " << k;
    EXPECT_EQ(Int16At(b, at + 2), -1) << "field of " << k;
    EXPECT_EQ(Int16At(b, at + 4), -1) << "operator of " << k;
    EXPECT_EQ(Int32At(b, at + 6), 0) << "value reference of " << k;
    EXPECT_EQ(b[at + 10], 5) << "kind of " << k;
    EXPECT_EQ(Int32At(b, at + 11), 0);
    EXPECT_EQ(Int16At(b, at + 15), 0);
    EXPECT_EQ(b[at + 17], 0);
    EXPECT_EQ(b.substr(at + 18, 6), std::string(6, '\0'));
    EXPECT_EQ(b.substr(at + 24, 41), "\x28" + std::string(40, ' '));
  }
  EXPECT_FALSE(reports::PrepareFilter());
  EXPECT_FALSE(reports::InstallFilter());
}

// The flight's number and text sit at the condition's documented offsets.
TEST_F(FilterTest, ConditionValuesAtTheirOffsets) {
  SetCondition(2, 3, kDate, 4, 2451545);
  SetCondition(3, 2, kAcftId, 9, 0, "N12");
  std::string b = BlockBytes(CurrentFilter);
  std::size_t c2 = 45 + 65, c3 = 45 + 130;
  EXPECT_EQ(Int16At(b, c2), 3);
  EXPECT_EQ(Int16At(b, c2 + 2), 1);
  EXPECT_EQ(Int16At(b, c2 + 4), 4);
  EXPECT_EQ(b[c2 + 10], 6);
  EXPECT_EQ(Int32At(b, c2 + 11), 2451545);
  EXPECT_EQ(Int16At(b, c3 + 2), 10);
  EXPECT_EQ(b.substr(c3 + 24, 9), "\x08N12     ");
}

// Flights in FLIGHT.TBL, opened as every form opens the logbook.
struct FlightRow {
  std::int32_t date;
  const char* aircraft;
  const char* from;
  const char* remarks;
};

const FlightRow kLogbook[] = {
    {2460001, "N123AB", "KBOS", "Night IFR to KJFK"},
    {2460002, "N77XY", "KBED", "IFR practice approaches"},
    {2460003, "N123AB", "KBOS", "Pattern work"},
    {2460004, "N123ABC", "KORH", "ifr written lower case"},
    {2460005, "N123AB", "KBOST", "Checkride: IFR"},
};

void OpenLogbookWith(const std::vector<FlightRow>& rows) {
  ASSERT_FALSE(logbook::OpenLogbookTables());
  store::Select(logbook::kFlightArea);
  for (const FlightRow& row : rows) {
    store::ClearRecord();
    Flight.Date = row.date;
    SetText(&Flight.AircraftId, row.aircraft);
    SetText(&Flight.From, row.from);
    SetText(&Flight.Remarks, row.remarks);
    store::Append();
    ASSERT_EQ(store::ErrorCode, 0);
  }
}

// The dates of the flights the installed filter lets through, in date order.
std::vector<std::int32_t> PassingDates() {
  store::Select(logbook::kFlightArea);
  reports::InstallFilter();
  std::vector<std::int32_t> dates;
  for (store::GoTop(); !store::Eof(); store::SKIP(1)) dates.push_back(std::int32_t{Flight.Date});
  return dates;
}

void Down(int n) {
  for (int i = 0; i < n; ++i) PressKey("Down");
}

// Keys of the editor: "E" (Edit); for condition 1 the field (Down n times from Date), the
// operator (Down n times from the first) and the typed value.
void EditFirstCondition(int fieldDowns, int operatorDowns, const char* value) {
  PressKey("E");
  Down(fieldDowns);
  PressKey("Enter");
  Down(operatorDowns);
  PressKey("Enter");
  TypeText(value);
  PressKey("Enter");
}

TEST_F(FilterTest, EditorFiltersByAircraft) {
  OpenLogbookWith({std::begin(kLogbook), std::end(kLogbook)});
  EditFirstCondition(9, 0, "n123ab");  // Aircraft ID, "is equal to"; upper-cased as typed
  PressKey("Esc");                     // no connector for condition 2: the title is next
  TypeText("Aircraft N123AB");
  PressKeys({"Enter", "Esc"});
  RunEditor();

  const FilterCondition& c = CurrentFilter.Conditions[0];
  EXPECT_EQ(+c.Field, kAcftId);
  EXPECT_EQ(+c.Operator, 1);
  EXPECT_EQ(+c.Kind, +ui::kKindText);
  EXPECT_EQ(c.TextValue.str(), "N123AB  ");  // padded to the field's 8 characters
  EXPECT_EQ(+CurrentFilter.Conditions[1].Connector, -1);
  EXPECT_EQ(reports::FilterTitle(), Padded("Aircraft N123AB", 35));

  // The line as the pilot read it when the editor went back to its command bar.
  ASSERT_FALSE(recorder_.shots.empty());
  const RecordingConsole::Shot& last = recorder_.shots.back();
  EXPECT_EQ(last.At(kTop, kLeft, 35), Padded("Aircraft N123AB", 35));
  EXPECT_EQ(last.At(ConditionRow(1), kLeft + 8, 63),
            Padded("Aircraft ID", 22) + Padded("is equal to", 21) + Padded("N123AB", 20));
  EXPECT_EQ(last.At(ConditionRow(2), kLeft, 71), std::string(71, ' '));

  EXPECT_EQ(PassingDates(), (std::vector<std::int32_t>{2460001, 2460003, 2460005}));
}

// The field list shows as many fields as the screen has rows for (21 between its frame
// lines on rows 1 and 23), and PgDn moves by that many. (The letter search is the pick
// list's own: a key already waiting stops it, so it is tested there.)
TEST_F(FilterTest, FieldListShowsAScreenfulAndMovesByPage) {
  PressKey("E");
  PressKeys({"PgDn", "Down"});
  // The field, the first operator, an empty value; no second condition; the title as it is.
  PressKeys({"Enter", "Enter", "Enter", "Esc", "Enter", "Esc"});
  RunEditor();
  auto label = [](int n) { return logbook::FlightFieldLabel(static_cast<std::int16_t>(n)); };
  const RecordingConsole::Shot* list = recorder_.Showing(label(21));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->At(1, kLeft, 1), "\xC9");  // the double frame's corners
  EXPECT_EQ(list->At(23, kLeft, 1), "\xC8");
  for (int item = 1; item <= 21; ++item) {
    EXPECT_EQ(ui::TrimRight(list->At(1 + item, kLeft + 1, 20)), ui::TrimRight(label(item))) << item;
  }
  // PgDn went one screenful on, from field 1 to field 22; Down one more.
  EXPECT_EQ(+CurrentFilter.Conditions[0].Field, 23);
}

TEST_F(FilterTest, EditorFiltersByContainsOnRemarks) {
  OpenLogbookWith({std::begin(kLogbook), std::end(kLogbook)});
  EditFirstCondition(14, 8, "IFR");  // Remarks, "contains"
  PressKeys({"Esc", "Enter", "Esc"});
  RunEditor();

  const FilterCondition& c = CurrentFilter.Conditions[0];
  EXPECT_EQ(+c.Field, kRemarks);
  EXPECT_EQ(+c.Operator, 9);
  EXPECT_EQ(c.TextValue.str(), Padded("IFR", 40));
  EXPECT_EQ(recorder_.shots.back().At(ConditionRow(1), kLeft + 30, 41),
            Padded("contains", 21) + Padded("IFR", 20));
  // Case-sensitive: the lower-case remark stays out.
  EXPECT_EQ(PassingDates(), (std::vector<std::int32_t>{2460001, 2460002, 2460005}));
}

TEST_F(FilterTest, EditorJoinsConditionsWithConnectors) {
  OpenLogbookWith({std::begin(kLogbook), std::end(kLogbook)});
  EditFirstCondition(9, 0, "N123AB");
  Down(2);  // connector of condition 2: EXCEPT
  PressKey("Enter");
  Down(14);  // its field list starts again at Date
  PressKey("Enter");
  Down(8);
  PressKey("Enter");
  TypeText("IFR");
  PressKey("Enter");
  PressKey("Enter");  // condition 3: AND ...
  PressKey("Esc");    // ... and no field: the rest stays as it was
  PressKeys({"Enter", "Esc"});
  RunEditor();

  EXPECT_EQ(+CurrentFilter.Conditions[1].Connector, 3);
  EXPECT_EQ(+CurrentFilter.Conditions[1].Field, kRemarks);
  EXPECT_EQ(+CurrentFilter.Conditions[2].Connector, 1);
  EXPECT_EQ(+CurrentFilter.Conditions[2].Field, -1);
  const RecordingConsole::Shot& last = recorder_.shots.back();
  EXPECT_EQ(last.At(ConditionRow(2), kLeft, 6), "EXCEPT");
  EXPECT_EQ(last.At(ConditionRow(3), kLeft, 6), "AND   ");
  // N123AB EXCEPT remarks containing IFR; condition 3 has no field and holds.
  EXPECT_EQ(PassingDates(), (std::vector<std::int32_t>{2460003}));
}

TEST_F(FilterTest, FourLettersTypedForFromArePaddedToTheField) {
  OpenLogbookWith({std::begin(kLogbook), std::end(kLogbook)});
  EditFirstCondition(1, 0, "kbos");
  PressKeys({"Esc", "Enter", "Esc"});
  RunEditor();
  EXPECT_EQ(CurrentFilter.Conditions[0].TextValue.str(), "KBOS  ");
  EXPECT_EQ(PassingDates(), (std::vector<std::int32_t>{2460001, 2460003}));
}

TEST_F(FilterTest, DateFieldStartsWithNoDate) {
  // Choosing the date field makes the zero value "no date"; an empty date entry keeps it,
  // so "is greater than" passes every dated flight.
  OpenLogbookWith({std::begin(kLogbook), std::end(kLogbook)});
  EditFirstCondition(0, 2, "");
  PressKeys({"Esc", "Enter", "Esc"});
  RunEditor();
  EXPECT_EQ(+CurrentFilter.Conditions[0].Kind, +ui::kKindDate);
  EXPECT_EQ(+CurrentFilter.Conditions[0].LongValue, -1);
  EXPECT_EQ(PassingDates().size(), std::size(kLogbook));
}

TEST_F(FilterTest, DateValueTakesAFourDigitYear) {
  OpenLogbookWith({std::begin(kLogbook), std::end(kLogbook)});
  EditFirstCondition(0, 2, "2/26/2023");  // Date, "is greater than"
  PressKeys({"Esc", "Enter", "Esc"});
  RunEditor();
  EXPECT_EQ(+CurrentFilter.Conditions[0].LongValue, ui::DateToDays(2, 26, 2023));
  EXPECT_EQ(recorder_.shots.back().At(ConditionRow(1), kLeft + 51, 8), "02/26/23");
  EXPECT_EQ(PassingDates(), (std::vector<std::int32_t>{2460003, 2460004, 2460005}));
}

TEST_F(FilterTest, EscAtAStepKeepsTheLaterConditions) {
  SetCondition(1, -1, kAcftId, 1, 0, "N123AB");
  SetCondition(2, 2, kFrom, 1, 0, "KBOS");
  CurrentFilter.Title.assign(Padded("Untitled", 35));  // as the title edit leaves it
  FilterRecord before = CurrentFilter;
  PressKeys({"E", "Esc"});  // field list of condition 1 left without a choice
  PressKeys({"Enter", "Esc"});
  RunEditor();
  EXPECT_EQ(BlockBytes(CurrentFilter), BlockBytes(before));
}

TEST_F(FilterTest, LoadWithoutFilterFilesChangesNothing) {
  SetCondition(1, -1, kAcftId, 1, 0, "N123AB");
  FilterRecord before = CurrentFilter;
  PressKeys({"L", "Esc", "Esc"});  // the "No Files" box, then the editor
  RunEditor();
  EXPECT_TRUE(recorder_.Saw("No Files"));
  EXPECT_EQ(BlockBytes(CurrentFilter), BlockBytes(before));
}

TEST_F(FilterTest, ClearMakesANewFilter) {
  SetCondition(1, -1, kAcftId, 1, 0, "N123AB");
  CurrentFilter.Title.assign("Old one");
  PressKeys({"C", "Esc"});
  RunEditor();
  FilterRecord fresh;
  reports::ResetFilterRecord(&fresh);
  EXPECT_EQ(BlockBytes(CurrentFilter), BlockBytes(fresh));
  EXPECT_EQ(recorder_.shots.back().At(kTop, kLeft, 35), Padded("Untitled", 35));
}

// Keys of the save dialog: "S", the file name, Enter to the title, F1.
void SaveKeys(const char* name) {
  PressKey("S");
  TypeText(name);
  PressKeys({"Enter", "F1"});
}

TEST_F(FilterTest, SavedFilterLoadsInANewRun) {
  SetCondition(1, -1, kAcftId, 1, 0, "N123AB");
  SetCondition(2, 2, kRemarks, 9, 0, "IFR");
  SetCondition(3, 3, kDate, 4, 2460003);
  CurrentFilter.Title.assign(Padded("Instrument flights", 35));
  SaveKeys("ifr");
  PressKey("Esc");
  RunEditor();
  ASSERT_TRUE(fs::exists("IFR.FLF"));
  // The dialog shows the title to save under (row 11, column 32) from the start.
  const RecordingConsole::Shot* dialog = recorder_.Showing("F1: Save the filter");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->At(11, 32, 18), "Instrument flights");
  EXPECT_EQ(CurrentFilter.FileName.str(), "IFR");
  std::string saved = ReadBytes("IFR.FLF");
  ASSERT_EQ(saved.size(), 695u);
  EXPECT_EQ(saved, BlockBytes(CurrentFilter));
  // The next key wait named the file on the bottom row.
  const std::string notice = "Filter saved in " + (fs::current_path() / "IFR.FLF").string() + ".";
  const RecordingConsole::Shot* told = recorder_.Showing(notice);
  ASSERT_NE(told, nullptr);
  EXPECT_EQ(told->At(24, 0, static_cast<int>(notice.size())), notice);

  // A new run: the module starts over, the form installs the catalogue.
  reports::InitFilters();
  reports::UseFlightFieldsInFilter();
  ASSERT_NE(BlockBytes(CurrentFilter), saved);
  PressKeys({"L", "Enter", "Esc"});  // the one file in the list
  RunEditor();
  EXPECT_TRUE(recorder_.Saw("IFR"));
  EXPECT_EQ(BlockBytes(CurrentFilter), saved);
  EXPECT_EQ(recorder_.shots.back().At(kTop, kLeft, 35), Padded("Instrument flights", 35));
  EXPECT_EQ(recorder_.shots.back().At(ConditionRow(3), kLeft, 71),
            "EXCEPT  Date                  is less than         02/27/23" + std::string(12, ' '));

  OpenLogbookWith({std::begin(kLogbook), std::end(kLogbook)});
  // (N123AB OR remarks with IFR) EXCEPT dated before the third flight.
  EXPECT_EQ(PassingDates(), (std::vector<std::int32_t>{2460003, 2460005}));
}

std::vector<std::string> DirectoryEntries() {
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(".")) names.push_back(e.path().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(FilterTest, SaveRefusesAnEmptyOrForeignName) {
  fs::create_directory("A");
  std::vector<std::string> before = DirectoryEntries();
  for (const char* name : {"", "A:B", "A\\B", "A*", "A.B", "A B"}) {
    reports::ResetFilter();
    SaveKeys(name);
    PressKeys({"Esc", "Esc"});  // leaves the refusing dialog, then the editor
    RunEditor();
    EXPECT_TRUE(recorder_.Saw("F1: Save the filter")) << name;
    EXPECT_EQ(DirectoryEntries(), before) << "name \"" << name << "\"";
  }
}

TEST_F(FilterTest, SavingOverAFileAsksFirst) {
  struct Answer {
    const char* name;
    std::vector<std::string_view> keys;
    bool overwritten;
  };
  const Answer answers[] = {
      {"cancel", {"Right", "Enter"}, false},
      // Esc is no permission to overwrite.
      {"esc", {"Esc"}, false},
      {"proceed", {"Enter"}, true},
  };
  for (const Answer& a : answers) {
    std::string old(800, 'x');
    WriteBytes("OLD.FLF", old);
    reports::ResetFilter();
    SetCondition(1, -1, kAcftId, 1, 0, "N123AB");
    SaveKeys("old");
    for (std::string_view key : a.keys) PressKey(key);
    PressKey("Esc");
    RunEditor();
    EXPECT_TRUE(recorder_.Saw("Filter file OLD.FLF already exists.")) << a.name;
    std::string now = ReadBytes("OLD.FLF");
    if (a.overwritten) {
      // The first 695 bytes are the filter, the rest stays.
      EXPECT_EQ(now.substr(0, 695), BlockBytes(CurrentFilter)) << a.name;
      EXPECT_EQ(now.substr(695), old.substr(695)) << a.name;
    } else {
      EXPECT_EQ(now, old) << a.name;
    }
  }
}

TEST_F(FilterTest, SaveFailureIsReported) {
  SetCondition(1, -1, kAcftId, 1, 0, "N123AB");
  // Each file call of the save failing in turn is reported and leaves no file, not even a
  // copy; then none fails.
  bool saved = false;
  for (int n = 1; n <= 20 && !saved; ++n) {
    recorder_.shots.clear();
    platform::FailFileCallAt(n);
    saved = reports::SaveFilter("FAIL.FLF");
    platform::FailFileCallAt(0);
    bool reported =
        recorder_.ErrorMessage().find("occured while saving filter.") != std::string::npos;
    EXPECT_NE(saved, reported) << "call " << n;
    EXPECT_EQ(fs::exists("FAIL.FLF"), saved) << "call " << n;
    EXPECT_FALSE(fs::exists("FAIL.FL~")) << "call " << n;
  }
  ASSERT_TRUE(saved);
  EXPECT_EQ(ReadBytes("FAIL.FLF"), BlockBytes(CurrentFilter));
}

struct Damage {
  const char* name;
  std::function<void(std::string&)> apply;
};

void PutInt16(std::string& b, std::size_t at, std::int16_t v) {
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

TEST_F(FilterTest, DamagedFilterFileLeavesTheFilterAsItWas) {
  SetCondition(1, -1, kAcftId, 1, 0, "N123AB");
  SetCondition(2, 2, kRemarks, 9, 0, "IFR");
  std::string good = BlockBytes(CurrentFilter);
  constexpr std::size_t c1 = 45, c2 = 45 + 65;
  const Damage damages[] = {
      {"empty file", [](std::string& b) { b.clear(); }},
      {"short file", [](std::string& b) { b.resize(100); }},
      {"one byte short", [](std::string& b) { b.resize(694); }},
      {"field beyond the catalogue", [](std::string& b) { PutInt16(b, c1 + 2, 59); }},
      {"field 0", [](std::string& b) { PutInt16(b, c2 + 2, 0); }},
      {"operator 11", [](std::string& b) { PutInt16(b, c1 + 4, 11); }},
      {"connector 4", [](std::string& b) { PutInt16(b, c2, 4); }},
      {"kind not the field's", [](std::string& b) { b[c1 + 10] = ui::kKindDate; }},
      {"value text longer than 40", [](std::string& b) { b[c2 + 24] = 41; }},
      {"title longer than 35", [](std::string& b) { b[9] = 36; }},
      {"file name longer than 8", [](std::string& b) { b[0] = 9; }},
  };
  // The filter being edited when the file is loaded.
  reports::ResetFilter();
  SetCondition(1, -1, kFrom, 1, 0, "KBOS");
  std::string current = BlockBytes(CurrentFilter);
  for (const Damage& d : damages) {
    std::string bytes = good;
    d.apply(bytes);
    WriteBytes("BAD.FLF", bytes);
    recorder_.shots.clear();
    EXPECT_FALSE(reports::LoadFilter("BAD.FLF")) << d.name;
    EXPECT_EQ(recorder_.ErrorMessage(), "\"Disk Read Error\" occured while loading filter.")
        << d.name;
    EXPECT_EQ(BlockBytes(CurrentFilter), current) << d.name;
    EXPECT_EQ(ReadBytes("BAD.FLF"), bytes) << d.name << ": the file is only read";
  }

  recorder_.shots.clear();
  EXPECT_FALSE(reports::LoadFilter("NONE.FLF"));
  EXPECT_EQ(recorder_.ErrorMessage(), "\"File Not Found\" occured while loading filter.");
  EXPECT_EQ(BlockBytes(CurrentFilter), current);

  // What the block leaves open is no damage: the first connector is not used, bytes after
  // the block are not read, and an empty name loads nothing.
  std::string loose = good;
  PutInt16(loose, c1, 77);
  WriteBytes("LOOSE.FLF", loose + std::string(100, '!'));
  EXPECT_TRUE(reports::LoadFilter("LOOSE.FLF"));
  EXPECT_EQ(BlockBytes(CurrentFilter), loose);
  EXPECT_FALSE(reports::LoadFilter(""));
  EXPECT_EQ(BlockBytes(CurrentFilter), loose);
}

TEST_F(FilterTest, ForeignKindIsNeverReadAsTheWrongType) {
  // A block from elsewhere (a report definition) claiming a text on a number field: the
  // condition gets no reference and holds, instead of reading a number as a string.
  FixtureFlight();
  SetCondition(1, -1, kLdgDay, 1, 0, "XYZ");
  CurrentFilter.Conditions[0].Kind = ui::kKindText;
  EXPECT_TRUE(reports::PrepareFilter());
  EXPECT_TRUE(reports::ConditionHolds(1));
}

// The window as the pilot sees it, in colour and in black and white: the frame, the
// headings, a condition line and the command bar with its light bar on "Edit".
TEST_F(FilterTest, WindowInColourAndBlackAndWhite) {
  struct Look {
    const char* library;
    bool blackAndWhite;
    unsigned char frame, heading, line, bar;
  };
  const Look looks[] = {
      {"FNSCRN.COL", false, 0x3F, 0x3E, 0x3F, 0x70},
      {"FNSCRN.BW", true, 0x0F, 0x0F, 0x0F, 0x70},
  };
  for (const Look& look : looks) {
    services::BlackAndWhite = look.blackAndWhite;
    services::ResetColourSets();
    services::SetBlackAndWhiteColours();
    ui::OpenScreenLibrary(1, look.library, true);
    platform::ResetMemoryConsole();
    reports::ResetFilter();
    SetCondition(1, -1, kFltTime, 3, 90);
    PressKey("Esc");
    RunEditor();
    ASSERT_EQ(recorder_.shots.size(), 1u) << look.library;
    const RecordingConsole::Shot& s = recorder_.shots[0];
    EXPECT_NE(s.Row(kTop - 1).find("Flight Filter"), std::string::npos) << look.library;
    EXPECT_EQ(s.At(kTop + 1, kLeft, 56), "Join    Field                 Comparison           Value")
        << look.library;
    EXPECT_EQ(s.At(ConditionRow(1), kLeft, 71),
              Padded("        Flt. Time             is greater than         1.5", 71))
        << look.library;
    EXPECT_EQ(s.At(kTop + 13, kLeft, 35), "Edit      Load      Clear      Save") << look.library;
    EXPECT_EQ(s.Attr(kTop - 1, kLeft - 2), look.frame) << look.library;
    EXPECT_EQ(s.Attr(kTop + 1, kLeft), look.heading) << look.library;
    EXPECT_EQ(s.Attr(ConditionRow(1), kLeft + 8), look.line) << look.library;
    for (int col = kLeft - 1; col <= kLeft + 4; ++col)
      EXPECT_EQ(s.Attr(kTop + 13, col), look.bar) << look.library << " column " << col;
    EXPECT_NE(s.Attr(kTop + 13, kLeft + 10), look.bar) << look.library;
  }
}

}  // namespace
