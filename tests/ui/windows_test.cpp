/*
 * Draws menus and text straight into the cells of the memory console, queues key presses, calls
 * the window layer, then reads back the cells, the attributes and the ui globals that hold the
 * result. Keys go into the queue before the call, because the call itself reads them and returns
 * when the choice is over. The fixture starts a test from a known screen, and the table tests
 * repeat that start for each row. Rows and columns given to the ui calls and to Put count from 1,
 * those given to platform calls from 0, so row 4, column 4 is read back as (3, 3).
 */
#include "ui/windows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/conout.h"
#include "platform/memconsole.h"
#include "platform/video.h"
#include "tests/support/test_support.h"
#include "tests/ui/ui_test_support.h"
#include "ui/console.h"
#include "ui/windows_internal.h"

namespace {

// 1-based row and column, as the window layer counts them.
void Put(int row, int col, std::string_view text, unsigned char attr) {
  // The text is neither clipped nor wrapped, so it must fit between col and column 80. Put(4, 4,
  // "Pilot", ...) fills cells (3, 3) to (3, 7).
  for (std::size_t i = 0; i < text.size(); ++i)
    platform::VideoCell(row - 1, col - 1 + static_cast<int>(i)) =
        platform::Cell{static_cast<unsigned char>(text[i]), attr};
}

void Fill(unsigned char ch, unsigned char attr) {
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c) platform::VideoCell(r - 1, c - 1) = platform::Cell{ch, attr};
}

void PressAll(const std::vector<std::string>& keys) {
  for (const std::string& k : keys) platform::PressKey(k);
}

// The menu results and the stacks of saved windows and menus are globals that outlive a test, so
// they are reset both before and after it.
class WindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uitest::ResetConsoleAndWindows();
    // The background 0x1F differs from the 0x3F of the painted menu lines, so a check can tell a
    // blank cell from a menu cell.
    Fill(' ', 0x1F);
  }
  void TearDown() override { ui::InitWindows(); }
};

// The main menu's Logbook box: four lines from column 4 on rows 4..7.
void PaintLogbookBox() {
  Put(4, 4, "Pilot Information", 0x3F);
  Put(5, 4, "Flight Records", 0x3F);
  Put(6, 4, "Currency Summary", 0x3F);
  Put(7, 4, "Tally Sheet", 0x3F);
}

// One run of the vertical menu: the start item and the keys go in, the other fields are the
// globals expected afterwards. Items count from 1, and choice 0 means cancelled. exitKey is 13 for
// Enter, the upper-case letter for a hot key, or the code of the key that ended the choice.
struct VerticalCase {
  const char* what;
  int startItem;
  std::vector<std::string> keys;
  int choice;
  char hotKey;
  const char* text;
  int exitKey;
  int startAfter;
};

// The wrap and step cases can be followed by item number. From item 1, Space, Tab, Tab and
// Shift-Tab go 2, 3, 4, 3, so Enter takes item 3.
TEST_F(WindowsTest, VerticalChoiceKeys) {
  const VerticalCase cases[] = {
      {"Enter on the start item", 2, {"Enter"}, 2, 'F', "Flight", 13, 2},
      {"start item past the last item", 9, {"Enter"}, 4, 'T', "Tally", 13, 4},
      {"start item 0 is the first", 0, {"Enter"}, 1, 'P', "Pilot", 13, 1},
      {"Down on the last wraps to the first", 4, {"Down", "Enter"}, 1, 'P', "Pilot", 13, 1},
      {"Up on the first wraps to the last", 1, {"Up", "Enter"}, 4, 'T', "Tally", 13, 4},
      {"Space and Tab move on, Shift-Tab back",
       1,
       {"Space", "Tab", "Tab", "Shift-Tab", "Enter"},
       3,
       'C',
       "Currency",
       13,
       3},
      {"hot key, typed in lower case", 1, {"c"}, 3, 'C', "Currency", 'C', 3},
      {"a letter that is no hot key changes nothing", 2, {"z", "Enter"}, 2, 'F', "Flight", 13, 2},
      {"other extended keys are ignored", 2, {"F3", "PgDn", "Enter"}, 2, 'F', "Flight", 13, 2},
      {"Left selects, exit 19", 3, {"Left"}, 3, 'C', "Currency", 19, 3},
      {"Right selects, exit 4", 2, {"Down", "Right"}, 3, 'C', "Currency", 4, 3},
      {"Esc cancels and keeps the start item", 3, {"Down", "Esc"}, 0, ' ', "", 27, 3},
  };
  flynotetest::ForEachCase(cases, [&](const VerticalCase& c) {
    // gtest calls SetUp once for the whole test, so each row calls it again; otherwise the bar and
    // the globals of the row before would still be there.
    SetUp();
    PaintLogbookBox();
    ui::MenuStartItem = static_cast<std::int16_t>(c.startItem);
    PressAll(c.keys);
    // The area is left 4, top 4, right 22, bottom 7, followed by the bar's foreground 0 and
    // background 7, which make attribute 7 * 16 + 0 = 0x70.
    ui::ChooseOption(4, 4, 22, 7, 0, 7);
    EXPECT_EQ(ui::MenuChoice, c.choice);
    EXPECT_EQ(ui::MenuHotKey, c.hotKey);
    EXPECT_EQ(ui::MenuText, c.text);
    EXPECT_EQ(static_cast<unsigned char>(ui::MenuExitKey), c.exitKey);
    EXPECT_EQ(ui::MenuStartItem, c.startAfter);
    EXPECT_EQ(platform::PendingKeys(), 0);
    // The selected row keeps the bar; every other row is as painted.
    for (int row = 4; row <= 7; ++row) {
      // Row 4 is item 1, hence row - 3. After Esc the choice is 0, which matches no row, so the
      // bar must be gone everywhere.
      unsigned char want = row - 3 == c.choice ? 0x70 : 0x3F;
      EXPECT_EQ(platform::AttrAt(row - 1, 3), want) << "row " << row;
      // Column 22 lies beyond the longest text, which ends at column 20. It still has the
      // background 0x1F unless the bar covers it, which shows that the bar spans the full width of
      // the area.
      EXPECT_EQ(platform::AttrAt(row - 1, 21), row - 3 == c.choice ? 0x70 : 0x1F) << "row " << row;
    }
  });
}

TEST_F(WindowsTest, VerticalHotKeysFromTheScreen) {
  auto paint = [] {
    // Blanks in the menu colour from column 3 on give the cell left of the text the same attribute
    // as the text, so a letter stands out only where its colour is changed on purpose.
    for (int row = 4; row <= 7; ++row) Put(row, 3, std::string(20, ' '), 0x3F);
    // Two lines with the same first letter: the upper one wins.
    Put(4, 4, "Flight Records", 0x3F);
    Put(5, 4, "Fuel Log", 0x3F);
    // A letter in another colour than the cell left of the text is the hot key.
    Put(6, 4, "Re-Build Index", 0x3F);
    // "Re-Build" starts at column 4, so its B is at column 7 of row 6, cell (5, 6).
    platform::VideoCell(5, 6).attr = 0x3E;  // the B
    // Line-drawing characters and blanks are not options; the text starts after them.
    Put(7, 3, "\xB3 Tally", 0x3F);
  };
  paint();
  ui::MenuStartItem = 1;
  platform::PressKeys({"f"});
  ui::ChooseOption(3, 4, 22, 7, 0, 7);
  EXPECT_EQ(ui::MenuChoice, 1);

  // The bar stays on the chosen row after a choice and hot keys are found by colour, so the lines
  // are painted afresh before the next call.
  paint();
  platform::PressKeys({"b"});
  ui::ChooseOption(3, 4, 22, 7, 0, 7);
  EXPECT_EQ(ui::MenuChoice, 3);
  EXPECT_EQ(ui::MenuHotKey, 'B');
  EXPECT_EQ(ui::MenuText, "Re-Build");

  paint();
  // The coloured B takes the place of the first letter R, so r is read without effect and t then
  // chooses item 4.
  platform::PressKeys({"r", "t"});  // R is no hot key
  ui::ChooseOption(3, 4, 22, 7, 0, 7);
  EXPECT_EQ(ui::MenuChoice, 4);
  EXPECT_EQ(ui::MenuText, "Tally");
  EXPECT_EQ(ui::MenuExitKey, 'T');
}

TEST_F(WindowsTest, VerticalAreaWithoutItemsEndsAtOnce) {
  Put(10, 10, "\xC4\xC4\xC4", 0x1F);  // a line, no option
  // Values left over from an earlier choice, so the checks can tell what is cleared (choice, hot
  // key, text) from what is kept (exit key, start item). The Enter stays in the queue because no
  // key is read.
  ui::MenuStartItem = 3;
  ui::MenuChoice = 2;
  ui::MenuHotKey = 'X';
  ui::MenuText = "Old";
  ui::MenuExitKey = 'Q';
  platform::PressKeys({"Enter"});
  ui::ChooseOption(5, 8, 30, 12, 0, 7);
  EXPECT_EQ(ui::MenuChoice, 0);
  EXPECT_EQ(ui::MenuHotKey, ' ');
  EXPECT_EQ(ui::MenuText, "");
  EXPECT_EQ(ui::MenuExitKey, 'Q');
  EXPECT_EQ(ui::MenuStartItem, 3);
  EXPECT_EQ(platform::PendingKeys(), 1);
}

struct HorizontalCase {
  const char* what;
  // Screen column, counted from 1, of the letter that gets another colour.
  int colouredCol;  // 0: none
  std::vector<std::string> keys;
  int choice;
  char hotKey;
  const char* text;
  int exitKey;
};

TEST_F(WindowsTest, HorizontalChoice) {
  // "Logbook Report Utilities" from column 3: Utilities starts at column 18.
  const HorizontalCase cases[] = {
      {"hot keys L R U", 0, {"u"}, 3, 'U', "Utilities", 'U'},
      {"first letter in another colour stays U", 18, {"u"}, 3, 'U', "Utilities", 'U'},
      {"its t in another colour gives T", 19, {"t"}, 3, 'T', "Utilities", 'T'},
      {"then u is no hot key", 19, {"u", "Enter"}, 1, 'L', "Logbook", 13},
      {"Right moves, Left wraps", 0, {"Left", "Left", "Enter"}, 2, 'R', "Report", 13},
      {"Right from the last wraps", 0, {"Right", "Right", "Right", "Enter"}, 1, 'L', "Logbook", 13},
      {"Down leaves with 24 on the highlighted item", 0, {"Right", "Down"}, 2, 'R', "Report", 24},
      {"Up leaves with 5", 0, {"Up"}, 1, 'L', "Logbook", 5},
      {"Esc cancels", 0, {"Right", "Esc"}, 0, ' ', "", 27},
  };
  flynotetest::ForEachCase(cases, [&](const HorizontalCase& c) {
    SetUp();
    Put(2, 3, "Logbook Report Utilities", 0x70);
    if (c.colouredCol != 0) platform::VideoCell(1, c.colouredCol - 1).attr = 0x74;
    ui::MenuStartItem = 1;
    PressAll(c.keys);
    // Top and bottom are the same row, so the words side by side are the items and Left and Right
    // move between them.
    ui::ChooseOption(1, 2, 40, 2, 15, 1);
    EXPECT_EQ(ui::MenuChoice, c.choice);
    EXPECT_EQ(ui::MenuHotKey, c.hotKey);
    EXPECT_EQ(ui::MenuText, c.text);
    EXPECT_EQ(static_cast<unsigned char>(ui::MenuExitKey), c.exitKey);
    // Esc, Up and Down leave MenuStartItem at 1, even though Up and Down report the highlighted
    // item: Right then Down gives choice 2 but start item 1.
    bool selected = c.exitKey != 27 && c.exitKey != 5 && c.exitKey != 24;
    EXPECT_EQ(ui::MenuStartItem, selected ? c.choice : 1);
    EXPECT_EQ(platform::PendingKeys(), 0);
  });
}

TEST_F(WindowsTest, HorizontalBarCoversOneColumnEachSide) {
  Put(20, 10, "PROCEED", 0x1F);
  Put(20, 30, "CANCEL", 0x1F);
  ui::MenuStartItem = 2;
  platform::PressKeys({"Enter"});
  ui::ChooseOption(10, 20, 40, 20, 0, 7);
  EXPECT_EQ(ui::MenuChoice, 2);
  EXPECT_EQ(ui::HighlightAttr, 0x70);
  // CANCEL fills columns 30 to 35, so the bar covers 29 to 36. The loop also looks at 28 and 37,
  // the first cells that must keep 0x1F.
  for (int col = 28; col <= 37; ++col)
    EXPECT_EQ(platform::AttrAt(19, col - 1), col >= 29 && col <= 36 ? 0x70 : 0x1F) << col;
  // A word at the area's left edge: the bar starts on the word.
  ui::MenuStartItem = 1;
  platform::PressKeys({"Enter"});
  ui::ChooseOption(10, 20, 40, 20, 0, 7);
  // PROCEED fills columns 10 to 16 and the area starts at 10, so the bar covers 10 to 17, without
  // the extra column on the left.
  EXPECT_EQ(platform::AttrAt(19, 8), 0x1F);
  EXPECT_EQ(platform::AttrAt(19, 9), 0x70);
  EXPECT_EQ(platform::AttrAt(19, 16), 0x70);
  EXPECT_EQ(platform::AttrAt(19, 17), 0x1F);
}

TEST_F(WindowsTest, HighlightZeroInvertsTheCellUnderTheBar) {
  PaintLogbookBox();
  ui::MenuStartItem = 1;
  platform::PressKeys({"Enter"});
  ui::RunLightBar(4, 4, 22, 7, 0);
  EXPECT_EQ(platform::AttrAt(3, 3), 0x3F ^ 0x77);
  // Column 22 was painted 0x1F, yet it gets the same 0x3F ^ 0x77 = 0x48 as the text. The bar
  // colour is worked out once and used for the whole row, not cell by cell.
  EXPECT_EQ(platform::AttrAt(3, 21), 0x3F ^ 0x77);
}

TEST_F(WindowsTest, CursorHiddenDuringTheChoiceAndRestored) {
  PaintLogbookBox();
  platform::SetCursorShape(0x0607);
  platform::PressKeys({"Enter"});
  ui::ChooseOption(4, 4, 22, 7, 0, 7);
  EXPECT_EQ(platform::CursorShape(), 0x0607);
}

TEST_F(WindowsTest, PushWholeScreenDrawPopRestoresExactly) {
  // Each row gets its own letter and attribute, so a row restored to the wrong place would show
  // up.
  for (int r = 1; r <= 25; ++r)
    Put(r, 1, std::string(80, static_cast<char>('A' + r % 26)), static_cast<unsigned char>(r));
  std::string text = platform::ScreenText();
  std::string attrs = platform::ScreenAttrs();
  ui::PushWindow(1, 1, 80, 25);
  ui::PushWindow(10, 5, 30, 9);
  Fill('x', 0x4E);
  ui::PopWindow();
  // The inner window comes back first. Its top row is screen row 5, painted with 'A' + 5 = 'F'
  // across the 21 columns 10 to 30.
  EXPECT_EQ(platform::ScreenAt(4, 9, 21), std::string(21, static_cast<char>('A' + 5)));
  ui::SayAt(0, 0, "drawn");
  ui::PopWindow();
  EXPECT_EQ(platform::ScreenText(), text);
  EXPECT_EQ(platform::ScreenAttrs(), attrs);
  EXPECT_EQ(ui::WindowStackDepth(), 0);
}

TEST_F(WindowsTest, OriginOverrideMovesTheRestoredCellsOnce) {
  Put(5, 10, "abc", 0x1E);
  Put(6, 10, "def", 0x1E);
  ui::PushWindow(10, 5, 12, 6);
  ui::SetScreenOrigin(1, 1);
  ui::PopWindow();
  EXPECT_EQ(platform::ScreenAt(0, 0, 3), "abc");
  EXPECT_EQ(platform::ScreenAt(1, 0, 3), "def");
  EXPECT_EQ(platform::AttrAt(0, 0), 0x1E);
  int left, top;
  // The pop has used up the origin, so a later restore goes back to its own place.
  EXPECT_FALSE(ui::ScreenOriginSet(&left, &top));

  // Restoring near the edge drops what falls off the screen.
  ui::PushWindow(10, 5, 12, 6);
  // From column 79 of row 25 there is room for two cells: c would land on column 81 and def on row
  // 26.
  ui::SetScreenOrigin(79, 25);
  ui::PopWindow();
  EXPECT_EQ(platform::ScreenAt(24, 78, 2), "ab");
}

TEST_F(WindowsTest, WholeConsoleWindowWhenAnyValueIs255) {
  Put(3, 5, "inside", 0x1E);
  platform::ConSetWindow(5, 3, 10, 4);
  ui::PushWindow(255, 1, 1, 1);
  // The console window is widened again before the pop, so the restored position must come from
  // what the push saved, columns 5 to 10 of rows 3 and 4.
  platform::ConResetWindow();
  Fill(' ', 0x07);
  ui::PopWindow();
  EXPECT_EQ(platform::ScreenAt(2, 4, 6), "inside");
  EXPECT_EQ(platform::ScreenAt(2, 10, 1), " ");
}

TEST_F(WindowsTest, SaveRectAndRestoreRect) {
  Put(8, 8, "saved", 0x2F);
  ui::SavedRect saved;
  ui::SaveRect(8, 8, 12, 8, &saved);
  // Five cells of two bytes, character and attribute.
  EXPECT_EQ(saved.size, 10);
  Put(8, 8, "gone!", 0x07);
  ui::SetScreenOrigin(20, 10);
  ui::RestoreRect(&saved);
  EXPECT_EQ(platform::ScreenAt(9, 19, 5), "saved");
  EXPECT_EQ(platform::ScreenAt(7, 7, 5), "gone!");
  // Restoring also empties the holder, so one save serves for one restore.
  EXPECT_EQ(saved.size, 0);
  EXPECT_FALSE(saved.cells);
  Put(10, 20, "other", 0x07);
  ui::RestoreRect(&saved);  // empty: nothing
  EXPECT_EQ(platform::ScreenAt(9, 19, 5), "other");
}

TEST_F(WindowsTest, SaveScreenAndRestoreScreen) {
  Put(12, 1, "whole screen", 0x5A);
  ui::ScreenImage image;
  ui::SaveScreen(&image);
  std::string text = platform::ScreenText();
  Fill('.', 0x07);
  ui::RestoreScreen(image);
  EXPECT_EQ(platform::ScreenText(), text);
  EXPECT_EQ(platform::AttrAt(11, 0), 0x5A);
}

TEST_F(WindowsTest, EmptyStacksReportThroughShowError) {
  struct Case {
    void (*pop)();
    const char* line;
  } cases[] = {
      {ui::PopWindow, "Error # 218 Empty Window Stack (PopWindow) Press any key..."},
      {ui::PopMenu, "Error # 218 Empty Menu Stack (PopMenu) Press any key..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    SetUp();
    ui::MenuStartItem = 3;
    // F3 is the key that answers the message, and x must still be waiting afterwards.
    platform::PressKeys({"F3", "x"});
    c.pop();
    EXPECT_EQ(platform::ScreenRow(0).substr(0, std::string(c.line).size()), c.line);
    EXPECT_EQ(platform::BellCount(), 1);
    EXPECT_EQ(platform::PendingKeys(), 1);  // one key read, an extended one whole
    EXPECT_EQ(ui::MenuStartItem, 3);
  }
}

TEST_F(WindowsTest, ShowErrorClearsTheTopLine) {
  Put(1, 1, std::string(80, '#'), 0x07);
  platform::PressKeys({"Enter"});
  ui::ShowError(7, "Something");
  // The number is right-aligned in four columns after the #. The message takes 38 columns, and the
  // 42 blanks show that the rest of the # line was wiped.
  EXPECT_EQ(platform::ScreenRow(0),
            "Error #   7 Something Press any key..." + std::string(42, ' '));
}

TEST_F(WindowsTest, PushMenuAndPopMenuKeepTheOuterChoice) {
  PaintLogbookBox();
  ui::MenuStartItem = 3;
  platform::PressKeys({"Enter"});
  ui::ChooseOption(4, 4, 22, 7, 0, 7);
  ASSERT_EQ(ui::MenuChoice, 3);

  // From here the inner menu may change the globals freely; the start item begins again at 1
  // instead of the outer 3.
  ui::PushMenu();
  EXPECT_EQ(ui::MenuStartItem, 1);
  EXPECT_EQ(ui::MenuStackDepth(), 1);
  platform::PressKeys({"t"});
  ui::ChooseOption(4, 4, 22, 7, 1, 2);
  EXPECT_EQ(ui::MenuChoice, 4);
  // Foreground 1 and background 2 give 2 * 16 + 1. The pop must bring back the outer 0x70 along
  // with the choice.
  EXPECT_EQ(ui::HighlightAttr, 0x21);
  ui::PopMenu();

  EXPECT_EQ(ui::MenuChoice, 3);
  EXPECT_EQ(ui::MenuHotKey, 'C');
  EXPECT_EQ(ui::MenuText, "Currency");
  EXPECT_EQ(ui::MenuStartItem, 3);
  EXPECT_EQ(ui::HighlightAttr, 0x70);
  EXPECT_EQ(ui::MenuStackDepth(), 0);
}

}  // namespace
