// The browser of table records over a small table, drawn into the memory console: a list of
// three lines, each showing the NAME of its record ("R1", "R2", ...). Each case makes moves
// and reads the lines off the screen, the current line and the table's current record.
#include "ui/browser.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/memconsole.h"
#include "store/core.h"
#include "store/table.h"
#include "tests/store/table_test_support.h"
#include "tests/ui/ui_test_support.h"
#include "ui/console.h"

namespace {

constexpr int kLines = 3;
constexpr int kTopRow = 5;  // the screen row of line 1
constexpr int kCol = 10;

tabletest::Sample vars;
std::array<std::string, kLines> entries;

void Take(int line) {
  entries[static_cast<std::size_t>(line - 1)] = ui::TrimRight(vars.name.str());
}
void MoveEntry(int to, int from) {
  entries[static_cast<std::size_t>(to - 1)] = entries[static_cast<std::size_t>(from - 1)];
}
void Draw(int line, bool shown) {
  std::string text = shown ? entries[static_cast<std::size_t>(line - 1)] : "";
  text.resize(6, ' ');
  ui::WriteAt(kTopRow + line - 1, kCol, 0x07, text);
}

constexpr ui::BrowserCalls kCalls{Take, MoveEntry, Draw};

// The names the three lines show, "-" for an empty line.
std::vector<std::string> Shown() {
  std::vector<std::string> names;
  for (int i = 0; i < kLines; ++i) {
    std::string s = ui::TrimRight(platform::ScreenAt(kTopRow + i, kCol, 6));
    names.push_back(s.empty() ? "-" : s);
  }
  return names;
}

bool PassesEven() { return vars.count % 2 == 0; }

class BrowserTest : public tabletest::TableTest {
 protected:
  void SetUp() override {
    TableTest::SetUp();
    uitest::ResetConsoleAndWindows();
    ui::SetCoordinateMode(0);
    ui::SetBeep(770, 1, 100);
    entries = {};
  }
  void TearDown() override {
    store::Set_Filter_To(nullptr);
    TableTest::TearDown();
  }
  // A table of n records, on its first, and a browser that has drawn nothing yet.
  void Open(int n) {
    tabletest::MakeSampleTable("T.DBF", n, &vars);
    store::GoTop();
    ASSERT_EQ(store::ErrorCode, 0);
    b_ = ui::MakeBrowser(kLines, kCalls);
  }
  ui::Browser b_;
};

enum Move { kFirst, kLast, kNext, kPrevious, kPageUp, kPageDown, kRefresh };

int Do(ui::Browser* b, Move m) {
  switch (m) {
    case kFirst:
      return ui::BrowseFirst(b);
    case kLast:
      return ui::BrowseLast(b);
    case kNext:
      return ui::BrowseNext(b);
    case kPrevious:
      return ui::BrowsePrevious(b);
    case kPageUp:
      return ui::BrowsePage(b, -1);
    case kPageDown:
      return ui::BrowsePage(b, 1);
    case kRefresh:
      return ui::BrowseRefresh(b);
  }
  return -1;
}

struct MoveCase {
  const char* what;
  int records;
  std::vector<Move> moves;
  std::vector<std::string> shown;  // the lines after the moves
  int current;                     // the current line
  std::int32_t recNo;              // the table's current record
  int bells;                       // bells rung by the moves
};

TEST_F(BrowserTest, MovesShowTheLinesAroundTheCurrentRecord) {
  const MoveCase cases[] = {
      {"empty table, first", 0, {kFirst}, {"-", "-", "-"}, 1, 0, 0},
      {"empty table, last and refresh", 0, {kLast, kRefresh}, {"-", "-", "-"}, 1, 0, 0},
      {"one record", 1, {kFirst}, {"R1", "-", "-"}, 1, 1, 0},
      {"one record, last", 1, {kLast}, {"R1", "-", "-"}, 1, 1, 0},
      {"one record, next and previous ring",
       1,
       {kFirst, kNext, kPrevious},
       {"R1", "-", "-"},
       1,
       1,
       2},
      {"one record, pages stay", 1, {kFirst, kPageDown, kPageUp}, {"R1", "-", "-"}, 1, 1, 0},
      {"first", 7, {kFirst}, {"R1", "R2", "R3"}, 1, 1, 0},
      {"last", 7, {kLast}, {"R5", "R6", "R7"}, 3, 7, 0},
      {"fewer records than lines, last", 2, {kLast}, {"R1", "R2", "-"}, 2, 2, 0},
      {"next down the lines", 7, {kFirst, kNext, kNext}, {"R1", "R2", "R3"}, 3, 3, 0},
      {"next scrolls at the last line",
       7,
       {kFirst, kNext, kNext, kNext},
       {"R2", "R3", "R4"},
       3,
       4,
       0},
      {"previous scrolls at the first line",
       7,
       {kLast, kPrevious, kPrevious, kPrevious},
       {"R4", "R5", "R6"},
       1,
       4,
       0},
      {"next at the end rings and stays", 7, {kLast, kNext}, {"R5", "R6", "R7"}, 3, 7, 1},
      {"previous at the start rings and stays",
       7,
       {kFirst, kPrevious},
       {"R1", "R2", "R3"},
       1,
       1,
       1},
      {"page down", 7, {kFirst, kPageDown}, {"R4", "R5", "R6"}, 1, 4, 0},
      {"page down to the last record",
       7,
       {kFirst, kPageDown, kPageDown},
       {"R7", "-", "-"},
       1,
       7,
       0},
      {"page down past the end stops at the last",
       7,
       {kFirst, kPageDown, kPageDown, kPageDown},
       {"R7", "-", "-"},
       1,
       7,
       0},
      {"page up keeps the current line", 7, {kLast, kPageUp}, {"R2", "R3", "R4"}, 3, 4, 0},
      {"page up past the start stops at the first",
       7,
       {kLast, kPageUp, kPageUp},
       {"R1", "R2", "R3"},
       1,
       1,
       0},
      {"refresh keeps the current line",
       7,
       {kFirst, kNext, kNext, kNext, kRefresh},
       {"R2", "R3", "R4"},
       3,
       4,
       0},
  };
  for (const MoveCase& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    Open(c.records);
    const int bellsBefore = platform::BellCount();
    for (Move m : c.moves) ASSERT_EQ(Do(&b_, m), 0) << store::ErrorText;
    EXPECT_EQ(Shown(), c.shown);
    EXPECT_EQ(b_.current, c.current);
    EXPECT_EQ(store::RecNo(), c.recNo);
    EXPECT_EQ(platform::BellCount() - bellsBefore, c.bells);
    for (int i = 1; i <= kLines; ++i) {
      EXPECT_EQ(ui::LineShown(b_, i), c.shown[static_cast<std::size_t>(i - 1)] != "-");
    }
  }
}

// A refresh after the current record was changed in the table: the current line takes it,
// the others keep what they showed.
TEST_F(BrowserTest, TakeCurrentTakesTheChangedRecordOnItsLine) {
  Open(5);
  ASSERT_EQ(ui::BrowseFirst(&b_), 0);
  ASSERT_EQ(ui::BrowseNext(&b_), 0);
  vars.name = "NEW";
  store::Replace();
  ASSERT_EQ(store::ErrorCode, 0);
  ui::BrowseTakeCurrent(&b_);
  ui::BrowseDraw(b_);
  EXPECT_EQ(Shown(), (std::vector<std::string>{"R1", "NEW", "R3"}));
  EXPECT_EQ(b_.recNo[1], 2);
}

// The moves go through the table as its filter lets them.
TEST_F(BrowserTest, MovesFollowTheFilter) {
  Open(7);
  store::Set_Filter_To(PassesEven);
  ASSERT_EQ(ui::BrowseLast(&b_), 0);
  EXPECT_EQ(Shown(), (std::vector<std::string>{"R2", "R4", "R6"}));
  EXPECT_EQ(store::RecNo(), 6);
  // From R4 on line 2 a page forward stops at R6, which stays on line 2.
  ASSERT_EQ(ui::BrowsePrevious(&b_), 0);
  ASSERT_EQ(ui::BrowsePage(&b_, 1), 0);
  EXPECT_EQ(Shown(), (std::vector<std::string>{"R4", "R6", "-"}));
  EXPECT_EQ(b_.current, 2);
  EXPECT_EQ(store::RecNo(), 6);
}

// A table read that fails in the middle of a move: the move answers the engine's code and
// leaves it standing, the lines on the screen are the old ones or the new ones, never a mix,
// and once the disk reads again a refresh shows the table as it is.
TEST_F(BrowserTest, AFailedReadMidMoveAnswersTheCodeAndShowsNoMix) {
  struct FaultCase {
    const char* what;
    Move move;
    std::vector<std::string> after;  // the lines the move shows when it works
  };
  const FaultCase cases[] = {
      {"first", kFirst, {"R1", "R2", "R3"}},
      {"last", kLast, {"R58", "R59", "R60"}},
      {"next", kNext, {"R30", "R31", "R32"}},
      {"previous that scrolls", kPrevious, {"R29", "R30", "R31"}},
      {"page down", kPageDown, {"R33", "R34", "R35"}},
      {"page up", kPageUp, {"R27", "R28", "R29"}},
  };
  for (const FaultCase& c : cases) {
    int failures = 0;
    for (long n = 1; n < 200; ++n) {
      SCOPED_TRACE(std::string(c.what) + ", file call " + std::to_string(n));
      TearDown();
      SetUp();
      Open(60);
      // Lines R30 R31 R32, the current record R30 on line 1.
      store::GO(30);
      ASSERT_EQ(ui::BrowseRefresh(&b_), 0);
      const std::vector<std::string> before = Shown();
      ASSERT_EQ(before, (std::vector<std::string>{"R30", "R31", "R32"}));
      // The table opened again, so that the move reads from the file.
      store::CloseDatabases();
      store::USE("T.DBF", &vars, sizeof vars);
      store::GO(30);
      ASSERT_EQ(store::ErrorCode, 0);
      platform::FailFileCallAt(n, platform::kDosReadError);
      const int code = Do(&b_, c.move);
      const bool reached = !platform::FileFaultPending();
      platform::FailFileCallAt(0);
      if (!reached) {
        EXPECT_EQ(code, 0);
        EXPECT_EQ(Shown(), c.after);
        break;
      }
      if (code == 0) continue;  // a failed read the engine recovered from
      ++failures;
      EXPECT_EQ(store::ErrorCode, code);
      const std::vector<std::string> shown = Shown();
      EXPECT_TRUE(shown == before || shown == c.after) << shown[0] << shown[1] << shown[2];
      store::ClearError();
      store::GO(b_.recNo[static_cast<std::size_t>(b_.current - 1)] > 0
                    ? b_.recNo[static_cast<std::size_t>(b_.current - 1)]
                    : 1);
      ASSERT_EQ(ui::BrowseRefresh(&b_), 0) << store::ErrorText;
      EXPECT_TRUE(ui::LineShown(b_, b_.current));
      EXPECT_EQ(b_.recNo[static_cast<std::size_t>(b_.current - 1)], store::RecNo());
    }
    EXPECT_GT(failures, 0) << c.what << ": no read of the move failed";
  }
}

}  // namespace
