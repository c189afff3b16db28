/*
 * Checks the message boxes and the error reports built on them by reading the screen's characters
 * and colours. Text is first wrapped into the shared MessageLines table, then a centred window is
 * opened over the old screen and the lines are drawn in it. Boxes that wait for an answer need
 * their keys queued before the call and are examined in the recorder's shots; windows that stay
 * open are read straight from the video cells and closed by the test. The error reports choose
 * their wording from a code, much of it held in the global store::ErrorCode, so tests set or clear
 * that first.
 */
#include "services/msgbox.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/memconsole.h"
#include "services/config.h"
#include "store/core.h"
#include "tests/services/screen_recorder.h"
#include "ui/console.h"
#include "ui/screenlib.h"
#include "ui/screenlib_internal.h"
#include "ui/windows.h"

namespace {

using servicestest::ScreenRecorder;
using servicestest::Snapshot;

// Gives each test the same console, colours and background, so that positions and attributes can
// be compared as fixed numbers.
class MsgBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ResetMemoryConsole();
    ui::InitConsole();
    ui::SetCoordinateMode(1);
    ui::SetBeep(770, 1, 100);
    services::BlackAndWhite = false;
    services::ResetColourSets();
    services::UseColourSet(3);
    ui::DrawFrame(0, 0, 24, 79, 0, "");
    // Each row is filled with its own letter, a to y, so a shadow that changed a character or a
    // window that restored the wrong row would show.
    for (int r = 0; r < 25; ++r) ui::SayAt(r, 0, std::string(80, static_cast<char>('a' + r % 26)));
    store::ClearError();
  }
  // The error code, the black-and-white switch and the colour sets are globals and would carry
  // over into the next test.
  void TearDown() override {
    store::ClearError();
    services::BlackAndWhite = false;
    services::ResetColourSets();
  }
  // Copies the 25 x 80 cells, so the picture stays as it was when more is drawn. It serves the
  // windows that do not wait for a key and therefore leave no shot.
  Snapshot Now() const {
    Snapshot s;
    for (int i = 0; i < 25 * 80; ++i) s.cells[i] = platform::VideoCells()[i];
    return s;
  }
  ScreenRecorder screen;
};

// The brackets make line ends visible: a blank left at the end of a line or a break in the wrong
// place changes the string.
std::string Lines(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "[" + services::MessageLines[i] + "]";
  return s;
}

// WrapText returns the number of lines and leaves them in MessageLines, with the blanks around the
// text removed. It breaks at a blank where it can: "The Bit Bandit comes like a thief in the" is
// exactly 40 characters and fills the first line.
TEST(WrapTextTest, Cases) {
  struct Case {
    std::string text;
    int width;
    int lines;
    std::string expect;
  };
  const std::string forty(40, 'x');
  const std::string hard = "123456789 " + std::string(31, 'y');  // 41, blank at 10
  const Case cases[] = {
      {"", 40, 0, ""},
      {"   ", 40, 0, ""},
      {"  short text  ", 40, 1, "[short text]"},
      {forty, 40, 1, "[" + forty + "]"},
      {hard, 40, 2, ""},
      {"The Bit Bandit comes like a thief in the night!  Backup your data files.", 40, 2,
       "[The Bit Bandit comes like a thief in the][night!  Backup your data files.]"},
      {"Required \"GEN\" files not on default directory.", 40, 2,
       "[Required \"GEN\" files not on default][directory.]"},
  };
  for (const Case& c : cases) {
    int n = services::WrapText(c.text, c.width, 5);
    EXPECT_EQ(n, c.lines) << c.text;
    // The only blank here lies far to the left, and the line is not broken there but cut at 40,
    // which leaves a single y for the second line.
    if (c.text == hard) {
      EXPECT_EQ(services::MessageLines[0], hard.substr(0, 40));
      // When no lines are returned only the count is checked, not what the table holds.
      EXPECT_EQ(services::MessageLines[1], "y");
    } else if (n > 0) {
      EXPECT_EQ(Lines(n), c.expect) << c.text;
    }
  }
}

// Broken at blanks, the first four lines take word0 to word21. The rest, word22 to word29, is 55
// characters long and cannot fit the fifth, yet the count stays at the limit of 5.
TEST(WrapTextTest, TooLongTextShowsWhatFitsOnTheLastLine) {
  std::string text;
  for (int i = 0; i < 30; ++i) text += "word" + std::to_string(i) + " ";
  EXPECT_EQ(services::WrapText(text, 40, 5), 5);
  for (int i = 0; i < 5; ++i) {
    EXPECT_FALSE(services::MessageLines[i].empty()) << i;
    EXPECT_LE(services::MessageLines[i].size(), 40u) << i;
  }
  // Lines wider than the table's capacity of 40 are cut.
  EXPECT_EQ(services::WrapText(std::string(45, 'z'), 48, 5), 1);
  // At a width of 48 the 45 characters count as one line, so the last five are lost and not moved
  // to a second.
  EXPECT_EQ(services::MessageLines[0], std::string(40, 'z'));
}

// The four numbers returned are the edges of the interior: rows 6 to 17 are the 12 asked for and
// columns 18 to 59 the 42. The frame lies outside them, at rows 5 and 18 and columns 16 and 61,
// with a blank column between frame and interior on both sides.
TEST_F(MsgBoxTest, CentredWindowFrameShadowAndCorners) {
  Snapshot before = Now();
  // The caller saves the colours before opening the window and afterwards undoes both in reverse
  // order, window first.
  ui::PushColors();
  int top, left, bottom, right;
  services::OpenCenteredWindow(42, 12, &top, &left, &bottom, &right);
  EXPECT_EQ(top, 6);
  EXPECT_EQ(left, 18);
  EXPECT_EQ(bottom, 17);
  EXPECT_EQ(right, 59);
  Snapshot s = Now();
  // In the PC character set these are the double-line corners, top left and bottom right.
  EXPECT_EQ(static_cast<unsigned char>(s.At(5, 16, 1)[0]), 0xC9);
  EXPECT_EQ(static_cast<unsigned char>(s.At(18, 61, 1)[0]), 0xBC);
  EXPECT_EQ(s.Attr(5, 16), 0x3F);  // colour set 1: white on cyan
  EXPECT_EQ(s.Attr(10, 30), 0x3F);
  // 44 blanks are the 42 interior columns and the blank one on either side; the background letters
  // must be gone from them.
  EXPECT_EQ(s.At(10, 17, 44), std::string(44, ' '));
  // Shadow: characters kept, dark grey on black.
  for (int row = 6; row <= 19; ++row) {
    EXPECT_EQ(s.Attr(row, 62), 0x08) << row;
    EXPECT_EQ(s.At(row, 62, 1), before.At(row, 62, 1)) << row;
  }
  // The shadow is set off by one row and one column, so the cells level with the frame's top and
  // left edges keep their colours.
  EXPECT_EQ(s.Attr(5, 62), before.Attr(5, 62));
  for (int col = 17; col <= 62; ++col) EXPECT_EQ(s.Attr(19, col), 0x08) << col;
  EXPECT_EQ(s.Attr(19, 16), before.Attr(19, 16));
  ui::PopWindow();
  ui::PopColors();
  EXPECT_EQ(Now().Text(), before.Text());
  // The text is compared first because it reads well in a failure; this adds the colours.
  EXPECT_EQ(std::memcmp(Now().cells, before.cells, sizeof before.cells), 0);
}

// Block characters replace the lines: full blocks at the sides, an upper half block along the top
// and a lower half block along the bottom. The cells where a shadow would fall keep their
// attributes.
TEST_F(MsgBoxTest, BlackAndWhiteWindowHasASolidFrameAndNoShadow) {
  services::BlackAndWhite = true;
  Snapshot before = Now();
  ui::PushColors();
  int top, left, bottom, right;
  services::OpenCenteredWindow(42, 12, &top, &left, &bottom, &right);
  Snapshot s = Now();
  EXPECT_EQ(static_cast<unsigned char>(s.At(5, 16, 1)[0]), 219);
  EXPECT_EQ(static_cast<unsigned char>(s.At(12, 61, 1)[0]), 219);
  EXPECT_EQ(static_cast<unsigned char>(s.At(5, 30, 1)[0]), 223);
  EXPECT_EQ(static_cast<unsigned char>(s.At(18, 30, 1)[0]), 220);
  EXPECT_EQ(s.Attr(10, 62), before.Attr(10, 62));
  EXPECT_EQ(s.Attr(19, 30), before.Attr(19, 30));
  ui::PopWindow();
  ui::PopColors();
}

// The 49 columns are 9 for the title and its gap and 40 for the text, which therefore starts at
// column 24. The four rows are two of text, the rule and the choice. The last argument asks for
// the tone, and the box takes itself off the screen once answered.
TEST_F(MsgBoxTest, TwoLineErrorBoxLayout) {
  Snapshot before = Now();
  screen.Press({"Enter"});
  int choice = services::AlertBox(services::kAlertError,
                                  "The Bit Bandit comes like a thief in the night!  Backup your "
                                  "data files.",
                                  true);
  EXPECT_EQ(choice, 1);
  ASSERT_EQ(screen.shots.size(), 1u);
  const Snapshot& s = screen.shots[0];
  // Interior 49 x 4: rows 10-13, columns 15-63.
  EXPECT_EQ(s.At(10, 15, 8), "ERROR  -");
  EXPECT_EQ(s.At(10, 24, 40), "The Bit Bandit comes like a thief in the");
  EXPECT_EQ(s.At(11, 24, 31), "night!  Backup your data files.");
  EXPECT_EQ(s.At(12, 14, 51), std::string(51, static_cast<char>(196)));
  EXPECT_EQ(s.At(13, 38, 2), "OK");
  EXPECT_EQ(s.Attr(13, 38), 0x70);  // the light bar: enhanced pair of colour set 1
  EXPECT_EQ(screen.bells, 1);
  EXPECT_EQ(std::memcmp(Now().cells, before.cells, sizeof before.cells), 0);
}

// The answer is 1 for the first choice, 2 for CANCEL and 0 for Esc. Kinds 4 and 5 start with the
// highlight on CANCEL, so a hasty Enter does not proceed; kind 6 starts on RETRY.
TEST_F(MsgBoxTest, KindsTitlesChoicesAndAnswers) {
  struct Case {
    int kind;
    const char* title;  // at the interior's top-left
    const char* first;
    bool cancel;
    int enterAnswer;  // Enter on the first highlighted choice
  };
  const Case cases[] = {
      {1, "", "OK", false, 1},
      {2, "ERROR  -", "OK", false, 1},
      {3, "", "PROCEED", true, 1},
      {4, "CAUTION-", "PROCEED", true, 2},
      {5, "WARNING-", "PROCEED", true, 2},
      {6, "WARNING-", "RETRY", true, 1},
      {7, "WARNING-", "OK", false, 1},
      {9, "", "OK", false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("kind " + std::to_string(c.kind));
    // Kinds 1 and 3 have no title column and are 40 wide. Kind 9 shows no title either but keeps
    // the wide layout, with its text 9 columns in.
    bool narrow = c.kind == 1 || c.kind == 3;
    int left = narrow ? 19 : 15;
    int right = narrow ? 58 : 63;
    screen.shots.clear();
    screen.Press({"Enter"});
    EXPECT_EQ(services::AlertBox(c.kind, "Message", false), c.enterAnswer);
    ASSERT_EQ(screen.shots.size(), 1u);
    const Snapshot& s = screen.shots[0];
    // One text line: interior rows 11-13.
    if (*c.title != '\0') {
      EXPECT_EQ(s.At(11, left, 8), c.title);
    }
    EXPECT_EQ(s.At(11, narrow ? left : left + 9, 7), "Message");
    if (c.cancel) {
      EXPECT_EQ(s.At(13, left + 1, std::string(c.first).size()), c.first);
      EXPECT_EQ(s.At(13, right - 7, 6), "CANCEL");
    } else {
      // In the wide box this is (63 - 15) / 2 + 15 - 1 = 38, in the narrow one (58 - 19) / 2 + 19
      // - 1 = 37.
      EXPECT_EQ(s.At(13, (right - left) / 2 + left - 1, 2), "OK");
    }
    EXPECT_EQ(screen.bells, 0);
    screen.Press({"Esc"});
    EXPECT_EQ(services::AlertBox(c.kind, "Message", false), 0);
    if (c.cancel) {
      // The letter answers at once, without Enter.
      screen.Press({"C"});
      EXPECT_EQ(services::AlertBox(c.kind, "Message", false), 2);
      // The arrow moves off the starting choice, so Enter gives the other one: from 2, Left leads
      // to 1, which is 3 - 2.
      screen.Press({c.enterAnswer == 2 ? "Left" : "Right", "Enter"});
      EXPECT_EQ(services::AlertBox(c.kind, "Message", false), 3 - c.enterAnswer);
    }
  }
}

// IoFailed leaves the code standing, so the caller can still act on it after the box. A code
// without a name is shown as a number, filled with blanks to three places, hence the two blanks
// before 99.
TEST_F(MsgBoxTest, IoFailedNamesTheErrorAndKeepsTheCode) {
  struct Case {
    int code;
    const char* first;
    const char* second;
  };
  // The two strings are the wrapped lines. With "File Not Found" the word accessing ends exactly
  // at column 40 and stays on the first; the longer names push it to the second.
  const Case cases[] = {
      {216, "\"File Buffer Wrong Size\" occured while", "accessing FLIGHT.TBL"},
      {2, "\"File Not Found\" occured while accessing", "FLIGHT.TBL"},
      {99, "IO Error #  99 occured while accessing", "FLIGHT.TBL"},
      {254, "\"Zerur Internal Error\" occured while", "accessing FLIGHT.TBL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    store::ErrorCode = c.code;
    screen.shots.clear();
    screen.bells = 0;
    screen.Press({"Enter"});
    EXPECT_TRUE(services::IoFailed("accessing FLIGHT.TBL"));
    EXPECT_EQ(store::ErrorCode, c.code);
    ASSERT_EQ(screen.shots.size(), 1u);
    EXPECT_TRUE(screen.shots[0].Contains(c.first)) << screen.shots[0].Text();
    EXPECT_TRUE(screen.shots[0].Contains(c.second)) << screen.shots[0].Text();
    EXPECT_EQ(screen.bells, 1);
  }
  store::ErrorCode = 0;
  screen.shots.clear();
  EXPECT_FALSE(services::IoFailed("accessing FLIGHT.TBL"));
  EXPECT_TRUE(screen.shots.empty());
}

// A checked table call starts from a clear code: an error some earlier call left standing
// is not reported for a call that worked, and the call's own failure is.
TEST_F(MsgBoxTest, TableCallFailedReportsTheCallsOwnFailureOnly) {
  store::ErrorCode = 216;  // left by an earlier call
  // Shows that the call is really made although an error code was standing.
  bool called = false;
  EXPECT_FALSE(services::TableCallFailed("accessing FLIGHT.TBL", [&called] { called = true; }));
  EXPECT_TRUE(called);
  EXPECT_TRUE(screen.shots.empty());
  EXPECT_EQ(store::ErrorCode, 0);

  screen.Press({"Enter"});
  EXPECT_TRUE(services::TableCallFailed("accessing AIRCRAFT.IND", [] {
    store::ErrorCode = 222;
    return 222;  // a procedure that answers the engine's code is checked the same way
  }));
  ASSERT_EQ(screen.shots.size(), 1u);
  EXPECT_TRUE(screen.shots[0].Contains("\"Invalid Index File\" occured while"))
      << screen.shots[0].Text();
  EXPECT_TRUE(screen.shots[0].Contains("accessing AIRCRAFT.IND")) << screen.shots[0].Text();
  EXPECT_EQ(store::ErrorCode, 222);
}

// The code comes as an argument here. 216, which IoFailed calls "File Buffer Wrong Size", has no
// name in this report and appears as a number, while 101 is a file error and is named.
TEST_F(MsgBoxTest, IoResultFailedKnowsOnlyTheFileNames) {
  screen.Press({"Enter"});
  EXPECT_TRUE(services::IoResultFailed(216, "writing FLIGHT.CFG"));
  ASSERT_EQ(screen.shots.size(), 1u);
  EXPECT_TRUE(screen.shots[0].Contains("IO Error # 216 occured while writing"))
      << screen.shots[0].Text();
  EXPECT_FALSE(services::IoResultFailed(0, "writing FLIGHT.CFG"));
  // Still the one shot from before: a result of 0 opens no box.
  EXPECT_EQ(screen.shots.size(), 1u);
  screen.Press({"Enter"});
  EXPECT_TRUE(services::IoResultFailed(101, "saving report."));
  EXPECT_TRUE(screen.shots.back().Contains("\"Disk Write Error\" occured while saving"))
      << screen.shots.back().Text();
}

TEST_F(MsgBoxTest, MemoryShortShowsTheBoxOnlyForAnEmptyPointer) {
  // Any variable will do; only its address matters.
  int x = 0;
  EXPECT_FALSE(services::MemoryShort(&x));
  EXPECT_TRUE(screen.shots.empty());
  screen.Press({"Enter"});
  EXPECT_TRUE(services::MemoryShort(nullptr));
  ASSERT_EQ(screen.shots.size(), 1u);
  EXPECT_TRUE(screen.shots[0].Contains("ERROR  - Insufficient memory. Try unloading"))
      << screen.shots[0].Text();
  EXPECT_TRUE(screen.shots[0].Contains("memory-resident programs.")) << screen.shots[0].Text();
}

// ShowWorking does not wait for a key, so none is queued, and the window stays until the caller
// pops it and the colours. Without the Esc line the text moves from the first interior row to the
// middle one.
TEST_F(MsgBoxTest, WorkingBoxWithEscLine) {
  ui::PushColors();
  services::ShowWorking("Re-Building Index Files...", true);
  Snapshot s = Now();
  // Interior 42 x 3: rows 11-13, columns 18-59.
  EXPECT_EQ(s.At(11, 20, 26), "Re-Building Index Files...");
  EXPECT_EQ(s.At(12, 17, 44), std::string(44, static_cast<char>(196)));
  // Centred: (42 - 19) / 2 = 11 columns in from 18 gives 29.
  EXPECT_EQ(s.At(13, 29, 19), "Press ESC to abort.");
  ui::PopWindow();
  ui::PopColors();
  ui::PushColors();
  services::ShowWorking("Re-Building Index Files...", false);
  s = Now();
  EXPECT_EQ(s.At(12, 20, 26), "Re-Building Index Files...");
  EXPECT_FALSE(s.Contains("Press ESC"));
  ui::PopWindow();
  ui::PopColors();
}

// The topic takes 13 places before its colon: a longer one is cut, "Pilot information form" to
// "Pilot informa", and a shorter one filled with blanks, so F1 stays at column 73.
TEST_F(MsgBoxTest, EditCommandLineWithAndWithoutTopic) {
  ui::OpenScreenLibrary(1, std::string(FLYNOTE_SHARE_DIR) + "/FNSCRN.COL", true);
  ASSERT_TRUE(ui::ScreenLibraryOpen(1));
  services::ShowEditCommands(true, "");
  Snapshot existing = Now();
  services::ShowEditCommands(false, "Pilot information form");
  Snapshot fresh = Now();
  EXPECT_NE(existing.Row(23) + existing.Row(24), fresh.Row(23) + fresh.Row(24));
  EXPECT_EQ(fresh.At(23, 58, 14), "Pilot informa:");
  EXPECT_EQ(fresh.Attr(23, 58), 0x3F);  // colour set 1
  EXPECT_EQ(fresh.At(23, 73, 2), "F1");
  EXPECT_EQ(fresh.Attr(23, 73), 0x30);  // colour set 2
  services::ShowEditCommands(true, "Aircraft");
  EXPECT_EQ(Now().At(23, 58, 14), "Aircraft     :");
  ui::CloseScreenLibrary(1);
}

// Blanks at the end are ignored, so "PRN  " is refused like PRN. Device names are matched in
// capitals and as the whole name: PRN.TXT and prn pass, so a caller has to capitalise first. A
// drive is one letter and one colon, and the name may hold one dot, not at its start.
TEST(FileNameTest, Cases) {
  struct Case {
    const char* name;
    bool valid;
  };
  const Case cases[] = {
      {"", true},        {"LOG.TXT", true}, {"LOG.TXT   ", true},     {"A:LOG", true},
      {"PRN.TXT", true}, {"prn", true},     {"C:\\DIR\\F.TXT", true}, {"PRN", false},
      {"PRN  ", false},  {"COM1", false},   {"CLOCK$", false},        {"LPT3", false},
      {"AUX", false},    {"AB:LOG", false}, {"A::LOG", false},        {"LOG.2.TXT", false},
      {".LOG", false},   {"LO G", false},   {"*.TXT", false},         {"A+B", false},
      {"A?", false},     {"A>B", false},    {"A<B", false},           {"A,B", false},
      {"A/B", false},    {"A|B", false},    {"[A]", false},           {"A;B", false},
      {"A\"B", false},   {":A", false},
  };
  for (const Case& c : cases) EXPECT_EQ(services::IsValidFileName(c.name), c.valid) << c.name;
}

// With true only the file errors have names, so 210 gives nullptr while 152 is still named. A
// nullptr means there is no name, and callers must check for it before using the text.
TEST(ErrorNameTest, FileResultsAndEngineCodes) {
  EXPECT_STREQ(services::ErrorName(162), "Invalid Drive Specification");
  EXPECT_STREQ(services::ErrorName(223), "Invalid Index File");
  EXPECT_EQ(services::ErrorName(210, true), nullptr);
  EXPECT_STREQ(services::ErrorName(152, true), "Drive Not Ready");
  EXPECT_EQ(services::ErrorName(1), nullptr);
}

}  // namespace
