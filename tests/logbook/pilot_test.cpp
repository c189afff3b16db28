#include "logbook/pilot.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "logbook/tables.h"
#include "platform/memconsole.h"
#include "tests/logbook/logbook_test_support.h"
#include "ui/dates.h"
#include "ui/format.h"

namespace {

using namespace logbooktest;
using logbook::Pilot;
using platform::PressKeys;
using platform::TypeText;

class PilotFormTest : public LogbookTest {
 protected:
  void SetUp() override {
    LogbookTest::SetUp();
    ui::OpenScreenLibrary(1, "FNSCRN.COL", true);
  }

  // A fresh home in one look: the black-and-white colours and library when mono, else the
  // colour ones.
  void StartAfresh(bool mono) {
    TearDown();
    SetUp();
    services::BlackAndWhite = mono;
    services::SetBlackAndWhiteColours();
    services::UseColourSet(3);
    ui::OpenScreenLibrary(1, mono ? "FNSCRN.BW" : "FNSCRN.COL", true);
  }

  // The pilot record as PILOT.TBL holds it after the form.
  void ReadBack() {
    ASSERT_FALSE(logbook::OpenLogbookTables()) << console_.Last();
    store::CloseDatabases();
  }
};

// The text fields of the form by field number.
std::vector<std::pair<int, std::string>> TextFields() {
  std::vector<std::pair<int, std::string>> fields = {{1, Pilot.PilotName.str()},
                                                     {2, Pilot.PilotDetails.str()}};
  for (int i = 1; i <= 8; ++i) {
    fields.push_back({3 * i, Pilot.Certificates[i - 1].CertText.str()});
    fields.push_back({3 * i + 1, Pilot.Certificates[i - 1].CertNumber.str()});
    fields.push_back({25 + 2 * i, Pilot.Notes[i - 1].NoteText.str()});
  }
  return fields;
}

std::string EmptyDate() {
  std::int32_t none = -1;
  std::string text = ui::FormatValue(&none, ui::kKindDate, 8, 0, 0, "", false);
  text.resize(8, ' ');
  return text;
}

TEST_F(PilotFormTest, FirstStartShowsBlankTextsAndEmptyDates) {
  PressKeys({"Esc"});
  logbook::PilotInformationForm();
  ASSERT_FALSE(console_.screens.empty());
  std::string first = console_.screens.front();
  auto at = [&](int row, int col, int n) { return first.substr(row * 81 + col, n); };
  EXPECT_EQ(at(2, 7, 30), std::string(30, ' '));
  EXPECT_EQ(at(4, 10, 68), std::string(68, ' '));
  for (int row = 9; row <= 16; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(at(row, 36, 8), EmptyDate());
    EXPECT_EQ(at(row, 70, 8), EmptyDate());
  }
  ReadBack();
  EXPECT_EQ(Int(Pilot.Certificates[0].CertDate), -1);
  EXPECT_EQ(Int(Pilot.Notes[7].NoteDate), -1);
}

TEST_F(PilotFormTest, EscSavesWhatWasTypedAndTStoresTodaysDayNumber) {
  TypeText("Jane Q. Pilot");
  PressKeys({"Enter"});
  TypeText("ATP #998877, Anytown");
  PressKeys({"Enter"});
  TypeText("Commercial ASEL");
  PressKeys({"Enter"});
  TypeText("CPL-1234");
  PressKeys({"Enter"});
  TypeText("t");
  PressKeys({"Enter"});
  // On to the dated line of line 1: its text, then its date.
  PressKeys({"Up", "Ctrl-Right", "Ctrl-Right", "Ctrl-Right"});
  TypeText("Biennial review");
  PressKeys({"Ctrl-Right"});
  TypeText("03/01/26");
  PressKeys({"Enter", "Esc"});
  logbook::PilotInformationForm();
  EXPECT_EQ(platform::PendingKeys(), 0);

  ReadBack();
  EXPECT_EQ(ui::TrimRight(Pilot.PilotName.view()), "Jane Q. Pilot");
  EXPECT_EQ(ui::TrimRight(Pilot.PilotDetails.view()), "ATP #998877, Anytown");
  EXPECT_EQ(ui::TrimRight(Pilot.Certificates[0].CertText.view()), "Commercial ASEL");
  EXPECT_EQ(ui::TrimRight(Pilot.Certificates[0].CertNumber.view()), "CPL-1234");
  EXPECT_EQ(Int(Pilot.Certificates[0].CertDate), ui::DateToDays(3, 14, 2026));
  EXPECT_EQ(ui::TrimRight(Pilot.Notes[0].NoteText.view()), "Biennial review");
  EXPECT_EQ(Int(Pilot.Notes[0].NoteDate), ui::DateToDays(3, 1, 2026));
  // What the form does not show stays as it was.
  EXPECT_EQ(Int(Pilot.LandingPeriod), 90);
  EXPECT_EQ(Pilot.TimeFormat.view(), "T");
  EXPECT_EQ(Int(Pilot.Certificates[1].CertDate), -1);

  if (!PythonHasDbfread()) return;
  std::string out = RunPython(R"(
from dbfread import DBF
rows = list(DBF('PILOT.TBL', encoding='cp437'))
v = list(rows[0].values())
print(len(rows), repr(v[0]), v[10], v[33])
)");
  EXPECT_EQ(out, "1 'Jane Q. Pilot' " + std::to_string(ui::DateToDays(3, 14, 2026)) + " " +
                     std::to_string(ui::DateToDays(3, 1, 2026)) + "\n");
}

// Both date columns take a four-digit year as typed. While a date is edited it shows all
// ten characters over the blanks after its column; the form's picture is back once it is
// left, and the form shows the two-digit year.
TEST_F(PilotFormTest, DatesTakeFourDigitYearsInBothColumns) {
  PressKeys({"Down", "Down", "Ctrl-Right", "Ctrl-Right"});
  TypeText("12/31/1999");
  PressKeys({"Ctrl-Right", "Ctrl-Right"});
  TypeText("1/15/1938");
  PressKeys({"Up", "Esc"});
  logbook::PilotInformationForm();
  EXPECT_EQ(platform::PendingKeys(), 0);
  ASSERT_GE(console_.screens.size(), 27u);
  auto at = [&](std::size_t screen, int row, int col, int n) {
    return console_.screens[screen].substr(static_cast<std::size_t>(row * 81 + col),
                                           static_cast<std::size_t>(n));
  };
  // Before the first Ctrl-Right: the certificate date as typed, up to the column's rule.
  EXPECT_EQ(at(14, 9, 36, 11), "12/31/1999\xB3");  // B3h: the rule at column 46
  // Before Up: the note date as typed up to the screen edge; the certificate date shown.
  EXPECT_EQ(at(25, 9, 70, 10), "1/15/1938 ");
  EXPECT_EQ(at(25, 9, 36, 11), "12/31/99  \xB3");
  // Up left it: the two cells after its column are blank again.
  EXPECT_EQ(at(26, 9, 70, 10), "01/15/38  ");

  ReadBack();
  EXPECT_EQ(Int(Pilot.Certificates[0].CertDate), ui::DateToDays(12, 31, 1999));
  EXPECT_EQ(Int(Pilot.Notes[0].NoteDate), ui::DateToDays(1, 15, 1938));
}

TEST_F(PilotFormTest, CursorKeysMoveByColumnAndAlongTheLine) {
  struct Case {
    std::vector<std::string_view> keys;
    int field;  // the field that receives the typed "X"
  };
  const std::vector<Case> cases = {
      {{}, 1},
      {{"Down"}, 2},
      {{"Down", "Up"}, 1},
      {{"Down", "Down"}, 3},
      {{"Down", "Down", "Down"}, 6},
      {{"Down", "Down", "Up"}, 2},
      {{"Down", "Down", "Ctrl-Right"}, 4},
      {{"Down", "Down", "Ctrl-Right", "Up"}, 2},
      {{"Down", "Down", "Down", "Ctrl-Right", "Up"}, 4},
      {{"Down", "Down", "Ctrl-Right", "Ctrl-Right", "Ctrl-Right"}, 27},
      {{"Down", "Down", "Ctrl-Right", "Ctrl-Right", "Ctrl-Right", "Down"}, 29},
      {{"Down", "Down", "Ctrl-Right", "Ctrl-Right", "Ctrl-Right", "Down", "Ctrl-Left", "Ctrl-Left",
        "Ctrl-Left"},
       6},
      {{"Down", "Down", "Ctrl-Right", "Ctrl-Right", "Ctrl-Right", "Up"}, 2},
      // Down through all eight lines, then along line 8 and Enter into the dated lines.
      {{"Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Ctrl-Right",
        "Ctrl-Right", "Enter"},
       27},
      {{"Down", "Down", "Enter"}, 4},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (std::string_view k : c.keys) trace += std::string(k) + " ";
    SCOPED_TRACE(trace);
    TearDown();
    SetUp();
    for (std::string_view k : c.keys) platform::PressKey(k);
    TypeText("X");
    PressKeys({"Esc"});
    logbook::PilotInformationForm();
    ReadBack();
    for (const auto& [field, text] : TextFields()) {
      bool typed = !text.empty() && text[0] == 'X';
      EXPECT_EQ(typed, field == c.field) << "field " << field << " holds \"" << text << "\"";
    }
  }
}

// Any file call of the form may fail, the save among them: each run either ends cleanly or
// shows its error, and PILOT.TBL is left readable with its one record, old or new.
TEST_F(PilotFormTest, AFailingFileCallIsReportedAndNeverDamagesThePilotRecord) {
  bool completed = false;
  int reports = 0;
  for (long n = 1; n < 300 && !completed; ++n) {
    SCOPED_TRACE(n);
    TearDown();
    SetUp();
    ASSERT_FALSE(logbook::OpenLogbookTables());
    store::CloseDatabases();
    TypeText("New Name");
    PressKeys({"Esc"});
    platform::FailFileCallAt(n, 101);
    logbook::PilotInformationForm();
    // The run got past every file call when the failure is still waiting.
    completed = platform::FileFaultPending();
    platform::FailFileCallAt(0);
    store::CloseDatabases();
    // "occured" and "while" may fall on two lines of the box.
    bool reported = console_.CountShowing("occured") > 0;
    reports += reported ? 1 : 0;

    console_.screens.clear();
    ASSERT_FALSE(logbook::OpenLogbookTables()) << console_.Last();
    store::Select(logbook::kPilotArea);
    EXPECT_EQ(store::RecCount(), 1);
    std::string name = ui::TrimRight(Pilot.PilotName.view());
    EXPECT_TRUE(name.empty() || name == "New Name") << name;
    if (!reported) {
      EXPECT_EQ(name, "New Name");  // a failure healed without a word lost nothing
    }
    EXPECT_EQ(Int(Pilot.LandingPeriod), 90);
    store::CloseDatabases();
  }
  EXPECT_TRUE(completed);
  EXPECT_GT(reports, 10);  // the opening's calls and the save's
}

}  // namespace

namespace {

// The form as a pilot reads it, in the colour and in the black-and-white library: a label
// beside every field, the column headings over the lines, the keys that work, and the same
// texts in both.
TEST_F(PilotFormTest, TheFormShowsItsLabelsAndKeysInColourAndInBlackAndWhite) {
  std::string texts[2];
  for (bool mono : {false, true}) {
    SCOPED_TRACE(mono ? "FNSCRN.BW" : "FNSCRN.COL");
    StartAfresh(mono);
    PressKeys({"Esc"});
    logbook::PilotInformationForm();
    ASSERT_FALSE(console_.screens.empty());
    const std::string& screen = console_.screens.front();
    auto at = [&](int row, int col, std::size_t n) { return screen.substr(row * 81 + col, n); };
    EXPECT_EQ(screen.find("ERROR"), std::string::npos) << screen;
    EXPECT_EQ(at(2, 1, 5), "Name:");
    EXPECT_EQ(at(4, 1, 8), "Details:");
    EXPECT_NE(at(7, 2, 20).find("Certificate"), std::string::npos);
    EXPECT_EQ(at(7, 23, 6), "Number");
    EXPECT_EQ(at(7, 36, 4), "Date");
    EXPECT_EQ(at(7, 70, 4), "Date");
    for (int i = 1; i <= 8; ++i) EXPECT_EQ(at(8 + i, 0, 1), std::to_string(i));
    EXPECT_NE(at(23, 0, 80).find("Esc: Save & Exit"), std::string::npos);
    EXPECT_NE(screen.find("T for today"), std::string::npos);
    texts[mono ? 1 : 0] = screen;
  }
  EXPECT_EQ(texts[0], texts[1]);
}

TEST_F(PilotFormTest, FieldsStandOutFromTheFormInBothLooks) {
  for (bool mono : {false, true}) {
    SCOPED_TRACE(mono ? "FNSCRN.BW" : "FNSCRN.COL");
    StartAfresh(mono);
    logbook::PilotInformationForm();
    unsigned char label = platform::AttrAt(2, 1);
    unsigned char background = platform::AttrAt(2, 60);
    for (auto [row, col] :
         {std::pair{2, 7}, {4, 10}, {9, 2}, {9, 23}, {9, 36}, {16, 49}, {16, 70}}) {
      SCOPED_TRACE(std::to_string(row) + "," + std::to_string(col));
      EXPECT_NE(platform::AttrAt(row, col), label);
      EXPECT_NE(platform::AttrAt(row, col), background);
    }
    if (mono) {
      for (int row = 0; row < 25; ++row) {
        for (int col = 0; col < 80; ++col) {
          unsigned char a = platform::AttrAt(row, col);
          EXPECT_TRUE(a == 0x07 || a == 0x0F || a == 0x70 || a == 0x00)
              << std::hex << int(a) << " at " << std::dec << row << "," << col;
        }
      }
    }
  }
}

}  // namespace
