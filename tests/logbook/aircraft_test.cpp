// The aircraft records window driven by keys through the memory console. The screen is
// looked at while the window waits for a key; the records are read back from AIRCRAFT.TBL
// through the engine after the window has closed.
#include "logbook/aircraft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "logbook/tables.h"
#include "platform/files.h"
#include "platform/keys.h"
#include "platform/memconsole.h"
#include "platform/video.h"
#include "services/config.h"
#include "store/core.h"
#include "store/index.h"
#include "store/table.h"
#include "tests/logbook/logbook_test_support.h"
#include "ui/console.h"
#include "ui/console_internal.h"
#include "ui/fields.h"
#include "ui/screenlib.h"
#include "ui/windows.h"
#include "ui/windows_internal.h"

namespace {

using logbook::Aircraft;
using platform::PressKey;
using platform::PressKeys;
using platform::TypeText;

// The window's interior: top row 4, left column 4; line i of the list is on row 5 + i.
constexpr int kTop = 4;
constexpr int kLeft = 4;
int RowOfLine(int line) { return kTop + line + 1; }

struct Shot {
  std::vector<std::string> rows;
  std::vector<std::vector<unsigned char>> attrs;
  int bells = 0;

  std::string At(int row, int col, int length) const { return rows[row].substr(col, length); }
  // The whole screen, a line each.
  std::string Text() const {
    std::string all;
    for (const std::string& row : rows) all += row + "\n";
    return all;
  }
  // The identification shown on list line i, trimmed.
  std::string Id(int line) const { return ui::TrimRight(At(RowOfLine(line), kLeft, 8)); }
  std::vector<std::string> Ids() const {
    std::vector<std::string> ids;
    for (int i = 1; i <= 10; ++i) ids.push_back(Id(i));
    return ids;
  }
  // The line whose identification cell is in the edit colour (the highlighted line).
  int Highlighted() const {
    int found = 0;
    for (int i = 1; i <= 10; ++i) {
      const services::ColourSet& boxes = services::GetColourSet(1);
      unsigned char edit = static_cast<unsigned char>(boxes.enhancedFg + 16 * boxes.enhancedBg);
      if (attrs[RowOfLine(i)][kLeft] == edit) found = found == 0 ? i : -1;
    }
    return found;
  }
};

// The memory console with a look at the screen each time the program waits for the key
// after a marked point of the queue.
class LookingConsole final : public platform::ConsoleBackend {
 public:
  void Present(const platform::Cell* cells, int row, int col, unsigned short shape) override {
    Memory().Present(cells, row, col, shape);
  }
  platform::KeyEvent WaitKey() override {
    while (!marks_.empty() && marks_.front().at == consumed_) {
      shots_[marks_.front().name] = Look();
      if (marks_.front().then) marks_.front().then();
      marks_.pop_front();
    }
    ++consumed_;
    return Memory().WaitKey();
  }
  // Keys arrive one by one as the window waits for them, as a user types; none is typed
  // ahead for the pack's Esc poll to take.
  bool KeyWaiting() override { return false; }
  bool Monochrome() override { return Memory().Monochrome(); }
  void Bell() override { Memory().Bell(); }

  // The screen as it is when the keys queued so far have been read; `then` runs there.
  void Mark(const std::string& name, std::function<void()> then = nullptr) {
    marks_.push_back({consumed_ + platform::PendingKeys(), name, std::move(then)});
  }
  const Shot& shot(const std::string& name) {
    EXPECT_TRUE(shots_.count(name)) << "no look at " << name;
    return shots_[name];
  }

 private:
  static platform::ConsoleBackend& Memory() { return platform::MemoryConsoleBackend(); }
  static Shot Look() {
    Shot s;
    for (int r = 0; r < platform::kScreenRows; ++r) {
      s.rows.push_back(platform::ScreenRow(r));
      std::vector<unsigned char> a;
      for (int c = 0; c < platform::kScreenCols; ++c) a.push_back(platform::AttrAt(r, c));
      s.attrs.push_back(a);
    }
    s.bells = platform::BellCount();
    return s;
  }

  struct MarkAt {
    long at;
    std::string name;
    std::function<void()> then;
  };
  long consumed_ = 0;
  std::deque<MarkAt> marks_;
  std::map<std::string, Shot> shots_;
};

struct Plane {
  std::string id, makeModel, category, cls, tags;
  bool typeRating = false;
  bool operator==(const Plane&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Plane& p) {
  return os << "{" << p.id << "|" << p.makeModel << "|" << p.category << "|" << p.cls << "|"
            << (p.typeRating ? "Y" : "N") << "|" << p.tags << "}";
}

class AircraftTest : public logbooktest::LogbookTest {
 protected:
  void SetUp() override {
    LogbookTest::SetUp();
    ui::SetBeep(770, 1, 100);
    platform::SetConsoleBackend(&console_);
    if (logbooktest::Exists("FNSCRN.COL")) ui::OpenScreenLibrary(1, "FNSCRN.COL", true);
    OpenTables();
  }
  void TearDown() override {
    platform::SetConsoleBackend(nullptr);
    LogbookTest::TearDown();
  }

  static void OpenTables() {
    ASSERT_FALSE(logbook::OpenLogbookTables()) << store::ErrorText;
    store::Select(logbook::kAircraftArea);
  }

  // Puts aircraft straight into the table, as another session would have left them.
  static void Seed(const std::vector<std::string>& ids) {
    for (const std::string& id : ids) {
      store::ClearRecord();
      Aircraft.AircraftId = id;
      Aircraft.MakeModel = "MM " + id;
      Aircraft.Category = "AIR ";
      Aircraft.Class = "SEL ";
      store::Append();
      ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
    }
  }

  void Run(int mode = logbook::kAircraftListMode, std::string_view id = "") {
    store::ClearError();
    logbook::AircraftRecords(mode, id);
    EXPECT_EQ(ui::WindowStackDepth(), 0);
    EXPECT_EQ(ui::ColorStackDepth(), 0);
  }

  // The records as the file holds them, in record order and in index order, from a fresh
  // opening of the tables.
  static std::vector<Plane> FileOrder() { return ReadBack(false); }
  static std::vector<Plane> IndexOrder() { return ReadBack(true); }
  static std::vector<Plane> ReadBack(bool indexed) {
    store::CloseDatabases();
    store::Select(logbook::kAircraftArea);
    store::USE("AIRCRAFT.TBL", &Aircraft, logbook::kAircraftVarsSize);
    EXPECT_EQ(store::ErrorCode, 0) << store::ErrorText;
    if (indexed) {
      store::SET_INDEX_TO(logbook::AircraftKey, "AIRCRAFT.IND", 1);
      EXPECT_EQ(store::ErrorCode, 0) << store::ErrorText;
    }
    std::vector<Plane> planes;
    for (store::GoTop(); !store::Eof(); store::SKIP(1)) {
      planes.push_back(
          {ui::TrimRight(Aircraft.AircraftId.view()), ui::TrimRight(Aircraft.MakeModel.view()),
           ui::TrimRight(Aircraft.Category.view()), ui::TrimRight(Aircraft.Class.view()),
           ui::TrimRight(Aircraft.Tags.view()), Aircraft.TypeRating});
    }
    store::CloseDatabases();
    return planes;
  }

  static std::vector<std::string> Ids(const std::vector<Plane>& planes) {
    std::vector<std::string> ids;
    for (const Plane& p : planes) ids.push_back(p.id);
    return ids;
  }

  // Fills the open line field by field.
  static void TypeLine(const Plane& p) {
    TypeText(p.id);
    PressKey("Tab");
    TypeText(p.makeModel);
    PressKey("Tab");
    TypeText(p.category);
    PressKey("Tab");
    TypeText(p.cls);
    PressKey("Tab");
    TypeText(p.typeRating ? "Y" : "N");
    PressKey("Tab");
    TypeText(p.tags);
  }

  LookingConsole console_;
};

std::vector<std::string> Padded(std::vector<std::string> ids) {
  ids.resize(10);
  return ids;
}

TEST_F(AircraftTest, ElevenAircraftAddedThroughTheWindowScrollPastLineTen) {
  // Typed out of order and partly in lower case: the list and the index sort them, the
  // pictures upper-case them.
  const std::vector<Plane> typed = {
      {"N105", "C172", "AIR", "SEL", "IFR", false},    {"N111", "PA28", "air", "sel", "", false},
      {"N101", "B737", "AIR", "MEL", "JET TWO", true}, {"N108", "R22", "ROT", "HLC", "", false},
      {"N103", "C150", "AIR", "SEL", "", false},       {"N110", "PA18", "AIR", "SES", "TW", false},
      {"N102", "C182", "AIR", "SEL", "", false},       {"N109", "BE58", "AIR", "MEL", "", false},
      {"N104", "ASK21", "GLI", "N/A", "", false},      {"N107", "J3", "AIR", "SEL", "TW", false},
      {"N106", "SR22", "AIR", "SEL", "", false},
  };
  for (const Plane& p : typed) {
    PressKey("F3");
    TypeLine(p);
  }
  PressKey("Ctrl-Home");
  console_.Mark("top");
  for (int i = 0; i < 9; ++i) PressKey("PgDn");
  console_.Mark("line ten");
  PressKey("PgDn");
  console_.Mark("scrolled");
  PressKey("PgDn");
  console_.Mark("past the end");
  PressKey("PgUp");
  console_.Mark("back up");
  for (int i = 0; i < 9; ++i) PressKey("PgUp");
  console_.Mark("scrolled back");
  PressKey("Esc");
  Run();

  const std::vector<std::string> sorted = {"N101", "N102", "N103", "N104", "N105", "N106",
                                           "N107", "N108", "N109", "N110", "N111"};
  const Shot& top = console_.shot("top");
  EXPECT_EQ(top.Ids(), std::vector<std::string>(sorted.begin(), sorted.begin() + 10));
  EXPECT_EQ(top.Highlighted(), 1);
  EXPECT_EQ(ui::TrimRight(top.At(RowOfLine(1), kLeft, 71)),
            "N101     B737         AIR  MEL   Yes JET TWO");
  EXPECT_EQ(ui::TrimRight(top.At(RowOfLine(2), kLeft, 71)), "N102     C182         AIR  SEL   No");
  EXPECT_EQ(console_.shot("line ten").Highlighted(), 10);
  EXPECT_EQ(console_.shot("line ten").Id(1), "N101");

  const Shot& scrolled = console_.shot("scrolled");
  EXPECT_EQ(scrolled.Ids(), std::vector<std::string>(sorted.begin() + 1, sorted.end()));
  EXPECT_EQ(scrolled.Highlighted(), 10);
  EXPECT_EQ(scrolled.At(RowOfLine(10), kLeft, 25), "N111     PA28         AIR");

  const Shot& end = console_.shot("past the end");
  EXPECT_EQ(end.Ids(), scrolled.Ids());
  EXPECT_EQ(end.Highlighted(), 10);
  EXPECT_EQ(end.bells, scrolled.bells + 1);

  EXPECT_EQ(console_.shot("back up").Highlighted(), 9);
  const Shot& back = console_.shot("scrolled back");
  EXPECT_EQ(back.Ids(), std::vector<std::string>(sorted.begin(), sorted.begin() + 10));
  EXPECT_EQ(back.Highlighted(), 1);

  std::vector<Plane> expected = typed;
  for (Plane& p : expected) {
    p.category = ui::UpperCase(p.category);
    p.cls = ui::UpperCase(p.cls);
  }
  EXPECT_EQ(FileOrder(), expected);
  EXPECT_EQ(Ids(IndexOrder()), sorted);
}

TEST_F(AircraftTest, TenAircraftBackAndForwardAndToEitherEnd) {
  std::vector<std::string> ids;
  for (int i = 0; i < 25; ++i) ids.push_back("A" + std::to_string(100 + i));
  Seed(ids);
  PressKeys({"PgDn", "PgDn"});  // line 3, A102
  PressKey("Ctrl-PgDn");
  console_.Mark("forward ten");
  PressKey("Ctrl-End");
  console_.Mark("last");
  PressKey("Ctrl-PgUp");
  console_.Mark("back ten");
  PressKey("Ctrl-Home");
  console_.Mark("first");
  PressKey("Ctrl-PgUp");
  console_.Mark("back ten at the top");
  PressKey("Esc");
  Run();

  const Shot& forward = console_.shot("forward ten");
  EXPECT_EQ(forward.Highlighted(), 3);
  EXPECT_EQ(forward.Id(3), "A112");
  EXPECT_EQ(forward.Id(1), "A110");
  const Shot& last = console_.shot("last");
  EXPECT_EQ(last.Ids(), std::vector<std::string>(ids.begin() + 15, ids.end()));
  EXPECT_EQ(last.Highlighted(), 10);
  const Shot& back = console_.shot("back ten");
  EXPECT_EQ(back.Highlighted(), 10);
  EXPECT_EQ(back.Id(10), "A114");
  const Shot& first = console_.shot("first");
  EXPECT_EQ(first.Id(1), "A100");
  EXPECT_EQ(first.Highlighted(), 1);
  const Shot& top = console_.shot("back ten at the top");
  EXPECT_EQ(top.Id(1), "A100");
  EXPECT_EQ(top.Highlighted(), 1);
  // Moving around wrote every line back unchanged.
  EXPECT_EQ(Ids(FileOrder()), ids);
}

TEST_F(AircraftTest, ChangedIdentificationMovesTheAircraftInTheList) {
  Seed({"N100", "N101", "N102", "N103", "N200"});
  TypeText("N300");  // over N100 on line 1
  PressKey("PgUp");
  console_.Mark("moved");
  PressKey("Ctrl-Home");
  console_.Mark("from the top");
  PressKey("PgDn");
  TypeText("N050");  // over N102
  PressKeys({"Tab", "Tab", "Tab", "Tab", "Y"});
  PressKey("PgDn");
  console_.Mark("moved up");
  PressKey("Esc");
  Run();

  // The list is redrawn around the aircraft where it now sorts; the line above it is the
  // one PgUp went to.
  const Shot& moved = console_.shot("moved");
  EXPECT_EQ(moved.Id(1), "N200");
  EXPECT_EQ(moved.Id(2), "N300");
  EXPECT_EQ(moved.Highlighted(), 1);
  EXPECT_EQ(console_.shot("from the top").Ids(), Padded({"N101", "N102", "N103", "N200", "N300"}));
  const Shot& up = console_.shot("moved up");
  EXPECT_EQ(up.Ids(), Padded({"N050", "N101", "N103", "N200", "N300"}));
  EXPECT_EQ(up.Highlighted(), 2);

  std::vector<Plane> file = FileOrder();
  ASSERT_EQ(file.size(), 5u);
  EXPECT_EQ(file[0], (Plane{"N300", "MM N100", "AIR", "SEL", "", false}));
  EXPECT_EQ(file[2], (Plane{"N050", "MM N102", "AIR", "SEL", "", true}));
  EXPECT_EQ(Ids(IndexOrder()), (std::vector<std::string>{"N050", "N101", "N103", "N200", "N300"}));
}

TEST_F(AircraftTest, EraseAsksPacksAndRebuildsTheIndex) {
  Seed({"N3", "N1", "N2"});
  PressKey("PgDn");            // N2 on line 2
  PressKeys({"F4", "Enter"});  // the warning starts on CANCEL
  console_.Mark("refused");
  PressKey("PgDn");
  console_.Mark("still open");
  PressKeys({"PgUp", "F4", "Left", "Enter"});
  console_.Mark("erased");
  PressKey("Esc");
  Run();

  EXPECT_EQ(console_.shot("refused").Ids(), Padded({"N1", "N2", "N3"}));
  EXPECT_EQ(console_.shot("refused").Highlighted(), 2);
  EXPECT_EQ(console_.shot("still open").Highlighted(), 3);
  const Shot& erased = console_.shot("erased");
  EXPECT_EQ(erased.Ids(), Padded({"N1", "N3"}));
  EXPECT_EQ(erased.Highlighted(), 1);

  EXPECT_EQ(Ids(FileOrder()), (std::vector<std::string>{"N3", "N1"}));
  // The rebuilt index covers exactly the two left and finds them.
  EXPECT_EQ(Ids(IndexOrder()), (std::vector<std::string>{"N1", "N3"}));
  store::Select(logbook::kAircraftArea);
  store::USE("AIRCRAFT.TBL", &Aircraft, logbook::kAircraftVarsSize);
  store::SET_INDEX_TO(logbook::AircraftKey, "AIRCRAFT.IND", 1);
  ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
  EXPECT_EQ(store::RecCount(), 2);
  store::FIND("N2      ");
  EXPECT_FALSE(store::Found);
  store::FIND("N3      ");
  EXPECT_TRUE(store::Found);
  EXPECT_EQ(store::RecNo(), 1);
}

// Each file call of the erase fails in turn, until one run meets no failure. Whatever
// failed, no other aircraft is lost and the index left behind matches the table (or is gone
// and built again on the next opening).
TEST_F(AircraftTest, EraseWithEachFileCallFailingLeavesTableAndIndexAgreeing) {
  bool completed = false;
  for (long n = 1; n <= 400 && !completed; ++n) {
    SCOPED_TRACE("file call " + std::to_string(n));
    store::CloseDatabases();
    std::filesystem::remove("AIRCRAFT.TBL");
    std::filesystem::remove("AIRCRAFT.IND");
    OpenTables();
    Seed({"N3", "N1", "N2"});
    LookingConsole console;
    platform::SetConsoleBackend(&console);
    platform::ResetMemoryConsole();
    PressKeys({"PgDn", "F4", "Left"});
    console.Mark("proceed", [n] { platform::FailFileCallAt(n); });
    PressKeys({"Enter", "Enter", "Esc"});
    Run();
    completed = platform::FileFaultPending();
    platform::FailFileCallAt(0);
    platform::SetConsoleBackend(&console_);

    std::vector<std::string> kept = Ids(FileOrder());
    if (kept.size() == 3) {
      EXPECT_EQ(kept, (std::vector<std::string>{"N3", "N1", "N2"}));
    } else {
      EXPECT_EQ(kept, (std::vector<std::string>{"N3", "N1"}));
    }
    if (completed) {
      EXPECT_EQ(kept.size(), 2u);
    }
    store::ClearError();
    ASSERT_FALSE(logbook::OpenLogbookTables()) << store::ErrorText;
    std::vector<std::string> sorted = kept;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(Ids(IndexOrder()), sorted);
    OpenTables();
  }
  EXPECT_TRUE(completed);
}

// The disk is full as an aircraft is erased: the pack leaves the table as it was, so the
// aircraft keeps its record, unmarked, and the box says it was not erased; after RETRY with
// room again it is erased once.
TEST_F(AircraftTest, FullDiskDuringAnEraseSaysWhatIsOnDisk) {
  Seed({"N3", "N1", "N2"});
  const std::string table = logbooktest::ReadBytes("AIRCRAFT.TBL");
  PressKeys({"F4", "Left"});  // N1, in the middle of the file: the pack needs a copy
  console_.Mark("before the erase", [] { platform::SetDiskFullAfter(0); });
  PressKey("Enter");
  console_.Mark("full disk box", [&] {
    EXPECT_EQ(logbooktest::ReadBytes("AIRCRAFT.TBL"), table) << "the aircraft is not marked";
    platform::SetDiskFullAfter(-1);
  });
  PressKey("Enter");  // RETRY
  console_.Mark("erased");
  PressKey("Esc");
  Run();
  platform::SetDiskFullAfter(-1);
  const Shot& box = console_.shot("full disk box");
  const std::string all = box.Text();
  EXPECT_NE(all.find("The disk is full and the aircraft was"), std::string::npos) << all;
  EXPECT_NE(all.find("not erased"), std::string::npos) << all;
  EXPECT_EQ(console_.shot("erased").Ids(), Padded({"N2", "N3"}));
  EXPECT_EQ(Ids(FileOrder()), (std::vector<std::string>{"N3", "N2"}));
  EXPECT_EQ(Ids(IndexOrder()), (std::vector<std::string>{"N2", "N3"}));
}

TEST_F(AircraftTest, ErasingTheLastAircraftLeavesAWindowWhereOnlyAddActs) {
  Seed({"N1"});
  PressKeys({"F4", "Left", "Enter"});
  console_.Mark("empty");
  PressKeys({"PgDn", "PgUp", "Ctrl-End", "F4"});
  console_.Mark("keys ignored");
  PressKey("F3");
  TypeLine({"N9", "C140", "AIR", "SEL", "", false});
  PressKey("Esc");
  Run();

  EXPECT_EQ(console_.shot("empty").Ids(), Padded({}));
  EXPECT_EQ(console_.shot("keys ignored").Ids(), Padded({}));
  EXPECT_EQ(FileOrder(), (std::vector<Plane>{{"N9", "C140", "AIR", "SEL", "", false}}));
  EXPECT_EQ(Ids(IndexOrder()), (std::vector<std::string>{"N9"}));
}

TEST_F(AircraftTest, WrongCategoryOrClassOpensItsPickList) {
  Seed({"N1"});
  PressKey("F3");
  TypeText("N2");
  PressKey("Tab");
  TypeText("C152");
  PressKey("Tab");
  TypeText("XX");
  PressKey("Tab");
  console_.Mark("category list");
  PressKeys({"Down", "Enter"});  // ROT
  console_.Mark("picked");
  // The choice is shown in its own field, which keeps the cursor: Tab goes on to the class.
  PressKey("Tab");
  TypeText("ZZ");
  PressKey("Tab");
  console_.Mark("class list");
  PressKey("Esc");  // refused: the cursor stays in the class
  console_.Mark("refused");
  TypeText("MEL");
  PressKey("Esc");
  Run();

  // The list lies under the category column of the new line (line 2).
  const Shot& list = console_.shot("category list");
  const int frameTop = kTop + 2;
  EXPECT_EQ(list.At(frameTop + 1, kLeft + 21, 6), " AIR  ");
  EXPECT_EQ(list.At(frameTop + 2, kLeft + 21, 6), " ROT  ");
  EXPECT_EQ(list.At(frameTop, kLeft + 20, 1), "\xDA");  // single frame corner
  const Shot& picked = console_.shot("picked");
  EXPECT_EQ(picked.At(RowOfLine(2), kLeft + 22, 4), "ROT ");
  EXPECT_NE(picked.At(frameTop, kLeft + 20, 1), "\xDA");  // the screen is back
  const Shot& classes = console_.shot("class list");
  EXPECT_EQ(classes.At(frameTop + 1, kLeft + 26, 6), " SEL  ");
  const Shot& refused = console_.shot("refused");
  EXPECT_EQ(refused.At(RowOfLine(2), kLeft + 27, 4), "ZZ  ");
  EXPECT_NE(refused.At(frameTop, kLeft + 25, 1), "\xDA");

  EXPECT_EQ(FileOrder(), (std::vector<Plane>{{"N1", "MM N1", "AIR", "SEL", "", false},
                                             {"N2", "C152", "ROT", "MEL", "", false}}));
}

// Up and Down move by line and keep the column; the line moved from is saved as with PgUp
// and PgDn, and a move past either end stays with a tone.
TEST_F(AircraftTest, UpAndDownMoveByLineInTheSameColumn) {
  Seed({"N1", "N2", "N3"});
  PressKeys({"Tab", "Tab"});  // line 1, the category
  PressKey("Down");
  console_.Mark("down");
  TypeText("ROT");
  PressKeys({"Down", "Down"});  // the second Down is past the last line
  console_.Mark("last");
  PressKeys({"Up", "Up"});
  console_.Mark("up");
  TypeText("GLI");
  PressKey("Esc");
  int bells = platform::BellCount();
  Run();
  EXPECT_EQ(console_.shot("down").Highlighted(), 2);
  EXPECT_EQ(console_.shot("last").Highlighted(), 3);
  EXPECT_EQ(console_.shot("up").Highlighted(), 1);
  EXPECT_EQ(platform::BellCount() - bells, 1);
  EXPECT_EQ(FileOrder(), (std::vector<Plane>{{"N1", "MM N1", "GLI", "SEL", "", false},
                                             {"N2", "MM N2", "ROT", "SEL", "", false},
                                             {"N3", "MM N3", "AIR", "SEL", "", false}}));
}

// Left and Right walk along the line: at a field's last position Right goes on to the next
// column, at its first Left goes back to the end of the one before, and both stop at the
// ends of the line. Up and Down then keep the column reached, and a column's check runs as
// it is left.
TEST_F(AircraftTest, LeftAndRightMoveByColumnAlongTheLine) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, int>> keys;  // a key pressed so many times
    const char* typed;                              // then typed, then Esc
    std::vector<Plane> planes;
  };
  const Case cases[] = {
      {"Right past the identification enters the make and model",
       {{"Right", 8}},
       "X",
       {{"N1", "XM N1", "AIR", "SEL", "", false}, {"N2", "MM N2", "AIR", "SEL", "", false}}},
      {"Left from the make and model enters the identification at its end",
       {{"Tab", 1}, {"Left", 1}},
       "Z",
       {{"N1     Z", "MM N1", "AIR", "SEL", "", false}, {"N2", "MM N2", "AIR", "SEL", "", false}}},
      {"Left stops at the identification",
       {{"Left", 3}},
       "Q",
       {{"Q1", "MM N1", "AIR", "SEL", "", false}, {"N2", "MM N2", "AIR", "SEL", "", false}}},
      {"Right crosses every column to the tags and stops at their end",
       {{"Right", 31 + 40}},
       "E",
       {{"N1", "MM N1", "AIR", "SEL", std::string(33, ' ') + "E", false},
        {"N2", "MM N2", "AIR", "SEL", "", false}}},
      {"Right into the type rating sets it",
       {{"Right", 28}},
       "Y",
       {{"N1", "MM N1", "AIR", "SEL", "", true}, {"N2", "MM N2", "AIR", "SEL", "", false}}},
      {"Down keeps the column Right reached",
       {{"Right", 8}, {"Down", 1}},
       "CESSNA",
       {{"N1", "MM N1", "AIR", "SEL", "", false}, {"N2", "CESSNA", "AIR", "SEL", "", false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store::CloseDatabases();
    std::filesystem::remove("AIRCRAFT.TBL");
    std::filesystem::remove("AIRCRAFT.IND");
    OpenTables();
    Seed({"N1", "N2"});
    for (const auto& [key, times] : c.keys) {
      for (int i = 0; i < times; ++i) PressKey(key);
    }
    TypeText(c.typed);
    PressKey("Esc");
    Run();
    EXPECT_EQ(FileOrder(), c.planes);
  }
}

// A code refused as Right leaves its column keeps the cursor there; the code typed then is
// the one stored.
TEST_F(AircraftTest, RightOutOfAWrongCategoryOpensItsPickList) {
  Seed({"N1"});
  for (int i = 0; i < 20; ++i) PressKey("Right");  // the category
  TypeText("XX");
  PressKeys({"Right", "Right"});  // the last position, then out
  console_.Mark("category list");
  PressKey("Esc");  // nothing picked: the cursor stays in the category
  TypeText("ROT");
  PressKey("Esc");
  Run();
  EXPECT_EQ(console_.shot("category list").At(kTop + 3, kLeft + 21, 6), " ROT  ");
  EXPECT_EQ(FileOrder(), (std::vector<Plane>{{"N1", "MM N1", "ROT", "SEL", "", false}}));
}

TEST_F(AircraftTest, AddModeAppendsOrOffersTheIdentification) {
  struct Case {
    const char* name;
    std::vector<std::string> seeded;
    std::vector<const char*> keys;
    std::vector<Plane> expected;
  };
  const std::vector<Case> cases = {
      // On an empty table the aircraft is on file before the window shows.
      {"empty table, Esc at once", {}, {"Esc"}, {{"N77", "", "", "", "", false}}},
      {"empty table, completed on line 1",
       {},
       {"Tab", "C", "1", "5", "0", "Tab", "A", "I", "R", "Tab", "S", "E", "L", "Esc"},
       {{"N77", "C150", "AIR", "SEL", "", false}}},
      // With aircraft on file the window opens on a new line already holding it; what is
      // typed there belongs to the new aircraft, never to the one on file.
      {"aircraft on file, completed on its own line",
       {"N1"},
       {"Tab", "C", "1", "5", "0", "Tab", "A", "I", "R", "Tab", "S", "E", "L", "Esc"},
       {{"N1", "MM N1", "AIR", "SEL", "", false}, {"N77", "C150", "AIR", "SEL", "", false}}},
      {"aircraft on file, Esc at once",
       {"N1"},
       {"Esc"},
       {{"N1", "MM N1", "AIR", "SEL", "", false}, {"N77", "", "", "", "", false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store::CloseDatabases();
    std::filesystem::remove("AIRCRAFT.TBL");
    std::filesystem::remove("AIRCRAFT.IND");
    OpenTables();
    Seed(c.seeded);
    for (const char* key : c.keys) PressKey(key);
    Run(logbook::kAircraftAddMode, "N77");
    EXPECT_EQ(FileOrder(), c.expected);
    OpenTables();
  }
}

TEST_F(AircraftTest, ListModeF3ThenEscAppendsABlankAircraftAndGivesBackTheCallersKeys) {
  Seed({"N1"});
  // The flight form calls the window from inside its own edit.
  ui::ExitKeys.reset();
  ui::ExitKeys.set(platform::kKeyF2);
  PressKeys({"F3", "Esc"});
  Run();
  EXPECT_TRUE(ui::ExitKeys.test(platform::kKeyF2));
  EXPECT_FALSE(ui::ExitKeys.test(platform::kKeyPgDn));
  EXPECT_EQ(FileOrder(), (std::vector<Plane>{{"N1", "MM N1", "AIR", "SEL", "", false},
                                             {"", "", "", "", "", false}}));
}

// The window reads the same in both screen libraries; black and white uses only white,
// grey and black, with the open line in reverse.
TEST_F(AircraftTest, SameLookInColourAndInBlackAndWhite) {
  ASSERT_TRUE(logbooktest::Exists("FNSCRN.COL") && logbooktest::Exists("FNSCRN.BW"));
  Seed({"N1", "N2"});
  std::map<std::string, Shot> looks;
  for (bool mono : {false, true}) {
    services::BlackAndWhite = mono;
    services::ResetColourSets();
    services::SetBlackAndWhiteColours();
    ui::OpenScreenLibrary(1, mono ? "FNSCRN.BW" : "FNSCRN.COL", true);
    LookingConsole console;
    platform::SetConsoleBackend(&console);
    console.Mark("window");
    PressKey("Esc");
    Run();
    platform::SetConsoleBackend(&console_);
    looks[mono ? "bw" : "colour"] = console.shot("window");
  }
  const Shot& colour = looks["colour"];
  const Shot& bw = looks["bw"];
  for (int row = 3; row <= 20; ++row) {
    EXPECT_EQ(colour.At(row, 2, 75), bw.At(row, 2, 75)) << "row " << row;
  }
  EXPECT_NE(colour.At(3, 2, 75).find("Aircraft Records"), std::string::npos);
  // Each column heading starts at the column of its field.
  const struct {
    const char* label;
    int column;
  } headings[] = {{"Aircraft", 0}, {"Make/Model", 9}, {"Cat.", 22},
                  {"Class", 27},   {"T/R", 33},       {"Tags", 37}};
  for (const auto& h : headings) {
    EXPECT_EQ(colour.At(4, kLeft + h.column, std::string(h.label).size()), h.label) << h.label;
  }
  std::string keys = colour.At(17, 4, 71) + colour.At(18, 4, 71) + colour.At(19, 4, 71);
  for (const char* key : {"PgUp/PgDn", "Ctrl-PgUp/PgDn", "Ctrl-Home/End", "F3", "F4", "Esc"}) {
    EXPECT_NE(keys.find(key), std::string::npos) << key;
  }
  EXPECT_EQ(colour.Highlighted(), 1);
  EXPECT_EQ(bw.attrs[RowOfLine(1)][kLeft], 0x70);
  EXPECT_EQ(bw.attrs[RowOfLine(2)][kLeft], 0x0F);
  for (int row = 3; row <= 20; ++row) {
    for (int col = 2; col <= 76; ++col) {
      unsigned char a = bw.attrs[row][col];
      EXPECT_TRUE(a == 0x07 || a == 0x0F || a == 0x70) << row << "," << col << " " << int(a);
    }
  }
  services::BlackAndWhite = false;
  services::ResetColourSets();
}

TEST_F(AircraftTest, AWriteThatFailsIsReportedAndEndsTheWindow) {
  Seed({"N1", "N2"});
  TypeText("N5");
  // While the window waits for PgDn: the next file call is the write of the line.
  console_.Mark("before the write", [] { platform::FailFileCallAt(1); });
  PressKey("PgDn");
  console_.Mark("error box");
  PressKey("Enter");
  Run();
  platform::FailFileCallAt(0);
  const Shot& box = console_.shot("error box");
  const std::string all = box.Text();
  EXPECT_NE(all.find("ERROR  -"), std::string::npos) << all;
  EXPECT_NE(all.find("occured while"), std::string::npos) << all;
  EXPECT_NE(all.find("AIRCRAFT.TBL"), std::string::npos) << all;
  // Nothing half-written: the file holds the two aircraft as they were.
  EXPECT_EQ(Ids(FileOrder()), (std::vector<std::string>{"N1", "N2"}));
}

// The disk fills as a new aircraft is saved: the box says so and the table is as it was;
// after RETRY the aircraft is still on its line as typed, and the next Esc saves it once.
TEST_F(AircraftTest, FullDiskKeepsTheNewAircraftOnItsLineToSaveAgain) {
  Seed({"N1", "N2"});
  const std::string table = logbooktest::ReadBytes("AIRCRAFT.TBL");
  PressKey("F3");
  TypeLine({"N5", "C172", "AIR", "SEL", "IFR", false});
  console_.Mark("before the save", [] { platform::SetDiskFullAfter(0); });
  PressKey("Esc");
  console_.Mark("full disk box", [&] {
    EXPECT_EQ(logbooktest::ReadBytes("AIRCRAFT.TBL"), table);
    platform::SetDiskFullAfter(-1);
  });
  PressKey("Enter");
  console_.Mark("line again");
  PressKey("Esc");
  Run();
  platform::SetDiskFullAfter(-1);
  const Shot& box = console_.shot("full disk box");
  const std::string all = box.Text();
  EXPECT_NE(all.find("The disk is full and the aircraft was"), std::string::npos) << all;
  EXPECT_NE(all.find("RETRY"), std::string::npos) << all;
  const Shot& again = console_.shot("line again");
  EXPECT_EQ(again.Id(3), "N5");
  EXPECT_EQ(again.Highlighted(), 3);
  EXPECT_EQ(FileOrder(), (std::vector<Plane>{{"N1", "MM N1", "AIR", "SEL", "", false},
                                             {"N2", "MM N2", "AIR", "SEL", "", false},
                                             {"N5", "C172", "AIR", "SEL", "IFR", false}}));
}

}  // namespace
