/*
 * Drives the pick list, and the file chooser built on it, with scripted keys, and checks the
 * result code, the painted screen and the state left behind. ScriptedKeyboard is registered as the
 * console backend: when the list asks for a key it first takes a snapshot of the memory screen,
 * and the tests read those snapshots after the call has returned. The pick window, coordinate
 * mode, colours and console are shared by the whole program, so the fixture sets them before a
 * test and resets the window after it. SelectFileTest adds a scratch directory for the file masks
 * to match. A replaced array allocation lets one test make the saving of the screen fail.
 */
#include "ui/picklist.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "platform/conout.h"
#include "platform/memconsole.h"
#include "platform/video.h"
#include "store/core.h"
#include "tests/support/test_support.h"
#include "ui/console.h"
#include "ui/picklist_internal.h"

namespace fs = std::filesystem;

// The screen is saved through the non-throwing array allocation; a test can make it fail.
namespace {
// Raised around a single PickList call and lowered straight after it, because the replaced
// operator below serves the whole test program and not only the pick list.
bool g_failNothrowArrays = false;
}

// A replacement allocation function must be a global one with external linkage, which is why the
// unnamed namespace is closed before it and opened again after it.
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  if (g_failNothrowArrays) return nullptr;
  try {
    // Taking the memory from the ordinary array form keeps it matched with the ordinary delete[].
    // The exception has to be caught here: leaving a noexcept function with it would end the
    // program.
    return ::operator new[](size);
  } catch (...) {
    return nullptr;
  }
}

namespace {

// The low four bits are the foreground and the high four the background, so 1Fh is colour 15 on
// colour 1. SetUp takes the bytes apart in the same way for SetColors.
constexpr unsigned char kNormal = 0x1F;  // white on blue
constexpr unsigned char kBar = 0x70;     // black on grey

// A keyboard for pick lists. Each key arrives when the list waits for it, unless it is
// queued as typed ahead: then it is already waiting while the list is busy (a letter
// search sees it). At every wait the screen is looked at: the highlighted row's text and
// the two scroll-mark cells are recorded.
class ScriptedKeyboard final : public platform::ConsoleBackend {
 public:
  struct Key {
    platform::KeyEvent event;
    bool typedAhead;
  };
  // One snapshot per wait for a key. With n keys read there are n snapshots, and seen[n] shows the
  // effect of the first n keys; the last one is taken just before the key that ends the list.
  struct Seen {
    std::string bar;    // trimmed text of the highlighted row; empty when none
    std::string marks;  // the two cells left of the bottom right corner
    std::string screen;
    std::string attrs;
    unsigned short shape;
  };

  void Present(const platform::Cell*, int, int, unsigned short) override {}
  // The snapshot comes before the key is handed over, so it shows what the user would see when
  // pressing that key, not what the key does.
  platform::KeyEvent WaitKey() override {
    Look();
    // A script that is too short is answered with Esc, so the list ends and the test fails on its
    // result instead of hanging. The counter runs on over the whole test, and a caller that keeps
    // reading regardless is aborted on the 1001st dry read.
    if (keys.empty()) {
      if (++dryReads > 1000) std::abort();
      return {27, 0x01};
    }
    platform::KeyEvent key = keys.front().event;
    keys.pop_front();
    return key;
  }
  // Looks at the front key only: a typed-ahead key counts as waiting once the keys queued before
  // it have been read.
  bool KeyWaiting() override { return !keys.empty() && keys.front().typedAhead; }
  bool Monochrome() override { return false; }
  void Bell() override {}

  // Appends to the queue, so successive calls build one script and can mix both kinds of key. An
  // unknown key name aborts, since skipping it would silently test a different sequence.
  void Press(const std::vector<const char*>& names, bool typedAhead = false) {
    for (const char* name : names) {
      platform::KeyEvent key{};
      if (!platform::KeyFromName(name, &key)) std::abort();
      keys.push_back({key, typedAhead});
    }
  }

  std::vector<std::string> Bars() const {
    std::vector<std::string> bars;
    for (const Seen& s : seen) bars.push_back(s.bar);
    return bars;
  }

  std::deque<Key> keys;
  std::vector<Seen> seen;
  int dryReads = 0;

 private:
  // Works from the current pick window, so it also follows SelectFile when that narrows the window
  // for the time of the list.
  void Look() {
    const ui::PickWindow& w = ui::CurrentPickWindow();
    Seen s;
    // The frame rows are left out: for a window from row 2 to row 9 this looks at rows 3 to 8. The
    // first inner cell decides whether a row is the highlighted one, and a bar in another colour
    // leaves the text empty.
    for (int r = w.top + 1; r < w.bottom; ++r) {
      if (platform::AttrAt(r, w.left + 1) == kBar) {
        s.bar = ui::TrimRight(ui::TrimLeft(platform::ScreenAt(r, w.left + 1, w.innerWidth)));
        break;
      }
    }
    // With the right edge at column 23 these are columns 21 and 22; the corner itself is not
    // included.
    s.marks = platform::ScreenAt(w.bottom, w.right - 2, 2);
    s.screen = platform::ScreenText();
    s.attrs = platform::ScreenAttrs();
    s.shape = platform::CursorShape();
    seen.push_back(s);
  }
};

// The first 26 words have 26 different initials, A to Z. The last four repeat A to D, which gives
// the letter search a second match to find or to wrap away from.
const char* const kWords[30] = {"Alpha",  "Bravo",    "Charlie", "Delta",  "Echo",    "Foxtrot",
                                "Golf",   "Hotel",    "India",   "Juliet", "Kilo",    "Lima",
                                "Mike",   "November", "Oscar",   "Papa",   "Quebec",  "Romeo",
                                "Sierra", "Tango",    "Uniform", "Victor", "Whiskey", "Xray",
                                "Yankee", "Zulu",     "Able",    "Baker",  "Cast",    "Dog"};

// Item numbers start at 1. The text is padded to ten characters; the longest word has eight, so
// the subtraction cannot go below zero.
std::string Word(int n) {
  if (n < 1 || n > 30) return "?";
  std::string text = kWords[n - 1];
  return text + std::string(10 - text.size(), ' ');
}

std::string Connector(int n) {
  static const char* const kConnectors[] = {"AND   ", "OR    ", "EXCEPT"};
  return n >= 1 && n <= 3 ? kConnectors[n - 1] : "";
}

// Builds the expected piece of an attribute dump, which has two hex digits per cell: twelve cells
// of 1Fh are "1F" twelve times, 24 characters.
std::string HexRun(const std::string& hex, int n) {
  std::string run;
  for (int i = 0; i < n; ++i) run += hex;
  return run;
}

// The leading blank becomes the first character of the item, the one a letter search compares.
std::string Blanked(int n) { return " " + Word(n); }

// Window, colours and coordinate mode are set anew for each test, so a test may change them
// freely. The expected rows and columns below rest on the window chosen here.
class PickListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ResetMemoryConsole();
    platform::SetConsoleBackend(&keyboard_);
    platform::ConResetWindow();
    ui::InitConsole();
    ui::SetCoordinateMode(1);
    ui::SetColors(kNormal & 0x0F, kNormal >> 4, kBar & 0x0F, kBar >> 4);
    // Six item rows: rows 3..8 inside the frame, columns 11..22.
    ui::SetPickWindow(2, 10, 9, 23, 1, "");
    store::SetErrorHaltOff();
    store::ClearError();
  }
  // The backend pointer is dropped first, because keyboard_ is a member and is destroyed with the
  // fixture.
  void TearDown() override {
    platform::SetConsoleBackend(nullptr);
    ui::SetPickWindow(9, 9, 19, 29, 1, "");
  }
  // The trimmed text of the six item rows.
  std::vector<std::string> Rows(const std::string& screen) const {
    std::vector<std::string> rows;
    // A screen dump has 80 characters and a line end per row, hence the step of 81: row 3, column
    // 11 is at 3 * 81 + 11 = 254. Twelve characters are the inner width of the window.
    for (int r = 3; r <= 8; ++r)
      rows.push_back(ui::TrimRight(screen.substr(static_cast<std::size_t>(r) * 81 + 11, 12)));
    return rows;
  }
  ScriptedKeyboard keyboard_;
};

using Strings = std::vector<std::string>;

// A page moves the highlight by six items and the window only as far as needed to show it. From
// Golf (7) PgDn goes to Mike (13) with items 8 to 13 in view; from Lima (12) PgUp goes to Foxtrot
// (6), now the top row; the next PgUp stops at Alpha.
TEST_F(PickListTest, ScrollsByLinesAndPagesWithMarks) {
  keyboard_.Press({"Down", "Down", "Down", "Down", "Down", "Down", "PgDn", "Up", "PgUp", "PgUp",
                   "PgDn", "Home", "Enter"});
  EXPECT_EQ(ui::PickList(Word, 1, 30, 1), 1);
  const auto& seen = keyboard_.seen;
  ASSERT_EQ(seen.size(), 13u);
  EXPECT_EQ(keyboard_.Bars(),
            (Strings{"Alpha", "Bravo", "Charlie", "Delta", "Echo", "Foxtrot", "Golf", "Mike",
                     "Lima", "Foxtrot", "Alpha", "Golf", "Alpha"}));
  EXPECT_EQ(Rows(seen[0].screen),
            (Strings{"Alpha", "Bravo", "Charlie", "Delta", "Echo", "Foxtrot"}));
  // The seventh Down scrolled the window up by one line.
  EXPECT_EQ(Rows(seen[6].screen),
            (Strings{"Bravo", "Charlie", "Delta", "Echo", "Foxtrot", "Golf"}));
  EXPECT_EQ(Rows(seen[7].screen), (Strings{"Hotel", "India", "Juliet", "Kilo", "Lima", "Mike"}));
  EXPECT_EQ(Rows(seen[8].screen), (Strings{"Hotel", "India", "Juliet", "Kilo", "Lima", "Mike"}));
  EXPECT_EQ(Rows(seen[9].screen), (Strings{"Foxtrot", "Golf", "Hotel", "India", "Juliet", "Kilo"}));
  EXPECT_EQ(Rows(seen[10].screen),
            (Strings{"Alpha", "Bravo", "Charlie", "Delta", "Echo", "Foxtrot"}));
  EXPECT_EQ(Rows(seen[11].screen),
            (Strings{"Bravo", "Charlie", "Delta", "Echo", "Foxtrot", "Golf"}));
  EXPECT_EQ(Rows(seen[12].screen),
            (Strings{"Alpha", "Bravo", "Charlie", "Delta", "Echo", "Foxtrot"}));
  // Scroll marks: at the first item the frame line and a down arrow, elsewhere both arrows.
  EXPECT_EQ(seen[0].marks, "\xC4\x19");
  // The marks follow the highlight and not the window: Alpha is still in view here, but the
  // highlight is on Bravo, so there is something above it to go to.
  EXPECT_EQ(seen[1].marks, "\x18\x19");
  EXPECT_EQ(seen[10].marks, "\xC4\x19");
  // The frame itself.
  EXPECT_EQ(seen[0].screen.substr(2 * 81 + 10, 14), "\xDA" + std::string(12, '\xC4') + "\xBF");
  // Attribute dumps have two hex digits per cell and a line end, 161 characters per row. The four
  // digits read are the frame cell at column 10 and the first cell of the bar.
  EXPECT_EQ(seen[0].attrs.substr(3 * 161 + 2 * 10, 4), "1F70");
}

TEST_F(PickListTest, StartAtTheLastItemSitsInTheMiddleRow) {
  keyboard_.Press({"Up", "Down", "Down", "Enter"});
  // The start item goes to the fourth of the six rows, so items 27 to 30 fill the rows down to it
  // and two rows stay empty.
  EXPECT_EQ(ui::PickList(Word, 1, 30, 30), 30);
  const auto& seen = keyboard_.seen;
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(Rows(seen[0].screen), (Strings{"Able", "Baker", "Cast", "Dog", "", ""}));
  EXPECT_EQ(keyboard_.Bars(), (Strings{"Dog", "Cast", "Dog", "Dog"}));
  EXPECT_EQ(seen[0].marks, "\x18\xC4");
  EXPECT_EQ(seen[1].marks, "\x18\x19");
  // The blank rows below the last item stay in the normal colour.
  EXPECT_EQ(seen[0].attrs.substr(8 * 161 + 2 * 11, 24), HexRun("1F", 12));
}

struct KeyCase {
  std::vector<const char*> keys;
  int start;
  int result;
};

// Enter gives the item number, Esc 0, Left -1 and Right -2; the control keys listed act like the
// cursor and page keys. Moves stop at the ends: six times PgDn from 1 goes 7, 13, 19, 25, 30 and
// stays at 30.
TEST_F(PickListTest, KeysEndTheListWithTheirResults) {
  const KeyCase cases[] = {
      {{"Enter"}, 5, 5},
      {{"Esc"}, 5, 0},
      {{"Left"}, 5, -1},
      {{"Right"}, 5, -2},
      {{"Ctrl-S"}, 5, -1},
      {{"Ctrl-D"}, 5, -2},
      {{"Backspace", "Enter"}, 20, 1},
      {{"Home", "Enter"}, 20, 1},
      {{"Ctrl-X", "Ctrl-X", "Ctrl-E", "Enter"}, 5, 6},
      {{"Ctrl-C", "Enter"}, 1, 7},
      {{"Ctrl-R", "Enter"}, 20, 14},
      {{"PgDn", "PgDn", "PgDn", "PgDn", "PgDn", "PgDn", "Enter"}, 1, 30},
      {{"PgUp", "Enter"}, 3, 1},
      // Other extended keys stand for the character of their scan code: F5 is "?", which
      // starts no item; Ins is "R".
      {{"F5", "Enter"}, 4, 4},
      {{"Ins", "Enter"}, 1, 18},
  };
  for (const KeyCase& c : cases) {
    keyboard_.keys.clear();
    keyboard_.Press(c.keys);
    EXPECT_EQ(ui::PickList(Word, 1, 30, c.start), c.result)
        << "first key " << *c.keys.begin() << ", start " << c.start;
    // An empty queue shows that the list did not end on an earlier key than the last one.
    EXPECT_TRUE(keyboard_.keys.empty());
  }
}

TEST_F(PickListTest, ShortListsAndOddArguments) {
  // One item: Down and Up do nothing, Enter picks it; no scroll marks.
  keyboard_.Press({"Down", "Up", "Enter"});
  // The start of 1 lies outside the range 2 to 2 and is moved to 2. The item is first and last at
  // once, so neither arrow replaces the frame line.
  EXPECT_EQ(ui::PickList(Connector, 2, 2, 1), 2);
  for (const auto& s : keyboard_.seen) EXPECT_EQ(s.marks, "\xC4\xC4");
  EXPECT_EQ(keyboard_.Bars(), (Strings{"OR", "OR", "OR"}));

  // First and last exchanged, a start outside moved to the nearest end.
  keyboard_.seen.clear();
  keyboard_.Press({"Enter"});
  EXPECT_EQ(ui::PickList(Connector, 3, 1, 9), 3);
  keyboard_.Press({"Enter"});
  EXPECT_EQ(ui::PickList(Connector, 1, 3, -4), 1);
}

struct SearchCase {
  const char* letter;
  int start;
  int result;
};

// The search begins below the highlight, but on the last item it tests that item before going
// round: "D" at Dog (30) stays there and does not go to Delta (4), while "B" goes on to Bravo (2).
TEST_F(PickListTest, LetterSearchFindsTheNextItemAndWrapsRound) {
  const SearchCase cases[] = {
      {"k", 1, 11},                 // Kilo, whatever the case typed
      {"K", 1, 11},  {"a", 1, 27},  // the next "A" after the highlight: Able
      {"a", 27, 1},                 // none below: round from the top
      {"q", 20, 17},                // below, then round
      {"d", 4, 30},                 // the last item matches
      {"9", 5, 5},                  // nothing starts with it: a full round back to the start
      {"D", 30, 30},                // at the last item, which matches
      {"B", 30, 2},
  };
  for (const SearchCase& c : cases) {
    keyboard_.keys.clear();
    keyboard_.Press({c.letter, "Enter"});
    EXPECT_EQ(ui::PickList(Word, 1, 30, c.start), c.result)
        << "letter " << c.letter << " from " << c.start;
  }
  // The filter connectors.
  keyboard_.Press({"o", "Enter"});
  EXPECT_EQ(ui::PickList(Connector, 1, 3, 1), 2);
  keyboard_.Press({"z", "Enter"});
  EXPECT_EQ(ui::PickList(Connector, 1, 3, 2), 2);
  // Texts that begin with a blank never match.
  keyboard_.Press({"c", "Enter"});
  EXPECT_EQ(ui::PickList(Blanked, 1, 30, 7), 7);
}

TEST_F(PickListTest, KeyWaitingStopsTheSearchAndIsDiscarded) {
  keyboard_.Press({"z"});
  keyboard_.Press({"Enter", "Esc"}, true);  // typed while the search runs
  keyboard_.Press({"Enter"});
  // The search for "z" leaves Charlie (3) and stops after one step, on Delta (4), because a key is
  // waiting. The waiting Enter and Esc are both thrown away; if Esc were acted on the result would
  // be 0. The last Enter then picks item 4.
  EXPECT_EQ(ui::PickList(Word, 1, 30, 3), 4);
  EXPECT_TRUE(keyboard_.keys.empty());
}

TEST_F(PickListTest, PutsBackWhatItChanged) {
  // The character changes along the row and the attribute from row to row, so a screen put back
  // with a shift or with a missing piece would not compare equal.
  for (int r = 0; r < platform::kScreenRows; ++r)
    for (int c = 0; c < platform::kScreenCols; ++c)
      platform::VideoCell(r, c) = {static_cast<unsigned char>('a' + (r + c) % 26),
                                   static_cast<unsigned char>(r)};
  std::string screen = platform::ScreenText(), attrs = platform::ScreenAttrs();
  // The mode is switched off so that the check after the call can tell whether PickList leaves it
  // as it was.
  ui::SetCoordinateMode(0);
  ui::SetPickWindow(11, 3, 24, 10, 2, "");  // the same window, column first from 1
  platform::ConSetWindow(2, 2, 79, 24);
  platform::SetCursorPos(20, 40);
  platform::SetCursorShape(0x0607);
  keyboard_.Press({"Down", "PgDn", "PgDn", "Up", "b", "Enter"});
  // The keys go 1, 2, 8, 14, 13, and "b" then finds the next B below Mike, which is Baker (28).
  EXPECT_EQ(ui::PickList(Word, 1, 30, 1), 28);
  EXPECT_EQ(keyboard_.seen[0].shape, platform::kCursorHidden);
  EXPECT_EQ(platform::CursorShape(), 0x0607);
  EXPECT_EQ(keyboard_.seen[1].marks, "\x18\x19");
  EXPECT_EQ(keyboard_.seen[0].screen.substr(2 * 81 + 10, 1), "\xC9");

  EXPECT_EQ(platform::ScreenText(), screen);
  EXPECT_EQ(platform::ScreenAttrs(), attrs);
  EXPECT_FALSE(ui::CoordinateMode());
  int left, top, right, bottom;
  platform::ConGetWindow(&left, &top, &right, &bottom);
  EXPECT_EQ(left, 2);
  EXPECT_EQ(top, 2);
  EXPECT_EQ(right, 79);
  EXPECT_EQ(bottom, 24);
  EXPECT_EQ(platform::CursorRow(), 20);
  EXPECT_EQ(platform::CursorCol(), 40);
  platform::ConResetWindow();
}

TEST_F(PickListTest, UnsavableScreenShowsNothingAndAnswersMinusThree) {
  std::string screen = platform::ScreenText(), attrs = platform::ScreenAttrs();
  ui::SetCoordinateMode(0);
  ui::SetPickWindow(11, 3, 24, 10, 1, "");
  platform::ConSetWindow(2, 2, 79, 24);
  platform::SetCursorPos(20, 40);
  platform::SetCursorShape(0x0607);
  keyboard_.Press({"Enter"});
  // The flag covers the call alone, so that it is down again before the checks, which may allocate
  // memory themselves.
  g_failNothrowArrays = true;
  std::int32_t result = ui::PickList(Word, 1, 30, 1);
  g_failNothrowArrays = false;
  EXPECT_EQ(result, -3);
  // The Enter is still queued: the call gave up before it waited for a key.
  EXPECT_EQ(keyboard_.keys.size(), 1u);
  EXPECT_EQ(platform::ScreenText(), screen);
  EXPECT_EQ(platform::ScreenAttrs(), attrs);
  EXPECT_EQ(platform::CursorShape(), 0x0607);
  EXPECT_FALSE(ui::CoordinateMode());
  int left, top, right, bottom;
  platform::ConGetWindow(&left, &top, &right, &bottom);
  EXPECT_EQ(left, 2);
  EXPECT_EQ(bottom, 24);
  EXPECT_EQ(platform::CursorRow(), 20);
  EXPECT_EQ(platform::CursorCol(), 40);
  platform::ConResetWindow();
}

// Both pairs are 7 on 0, so a bar in the second pair could not be told from the other rows. Look
// recognises only 70h, so a text in bar proves that the swapped colours were used.
TEST_F(PickListTest, BarSwapsTheNormalColoursWhenNoEnhancedOnesDiffer) {
  ui::SetColors(kBar >> 4, kBar & 0x0F, kBar >> 4, kBar & 0x0F);  // 07h and 07h
  keyboard_.Press({"Enter"});
  ui::PickList(Word, 1, 30, 1);
  ASSERT_EQ(keyboard_.seen.size(), 1u);
  EXPECT_EQ(keyboard_.seen[0].bar, "Alpha");  // painted 70h, the swapped pair
}

// The meaning of a to d depends on the mode: top, left, bottom, right counted from 0 when it is
// on; left, top, right, bottom counted from 1 when it is off. The wanted values are counted from 0
// in both cases.
struct WindowCase {
  bool coordinateMode;
  int a, b, c, d, style;
  const char* title;
  int top, left, bottom, right, innerWidth, wantStyle;
};

// The inner width is right - left - 1, so columns 9 to 29 give 19. A title of 15 characters from
// column 10 pushes the right edge to 10 + 15 + 1 = 26; from column 70 that would be 86, so the
// edge stops at 79 and 8 columns remain.
TEST(SetPickWindow, ConvertsOrdersAndWidens) {
  const WindowCase cases[] = {
      {true, 9, 9, 19, 29, 1, "", 9, 9, 19, 29, 19, 1},
      {true, 19, 29, 9, 9, 2, "", 9, 9, 19, 29, 19, 2},   // pairs put in order
      {true, 5, -1, 10, 20, 0, "", 5, 0, 10, 20, 19, 0},  // a negative left column is 0
      {true, 5, 85, 10, 20, 1, "", 5, 0, 10, 20, 19, 1},
      {true, 5, 10, 10, -1, 1, "", 5, 10, 10, 79, 68, 1},
      {true, 5, 70, 10, 95, 1, "", 5, 70, 10, 79, 8, 1},
      {true, 5, 10, 10, 20, 7, "", 5, 10, 10, 20, 9, 1},  // a bad style is single line
      {true, 5, 10, 10, 20, -1, "", 5, 10, 10, 20, 9, 1},
      {true, 5, 10, 10, 20, 1, "Choose a filter", 5, 10, 10, 26, 15, 1},
      {true, 5, 70, 10, 75, 1, "Choose a filter", 5, 70, 10, 79, 8, 1},
      {false, 10, 10, 30, 20, 1, "", 9, 9, 19, 29, 19, 1},
      {false, 0, 10, 90, 20, 1, "", 9, 0, 19, 79, 78, 1},
      {false, 30, 20, 10, 10, 1, "", 9, 9, 19, 29, 19, 1},
  };
  for (const WindowCase& c : cases) {
    // The mode must be set before the window, since it decides how the four numbers are read.
    ui::SetCoordinateMode(c.coordinateMode ? 1 : 0);
    ui::SetPickWindow(c.a, c.b, c.c, c.d, c.style, c.title);
    const ui::PickWindow& w = ui::CurrentPickWindow();
    std::string label = std::to_string(c.a) + "," + std::to_string(c.b) + "," +
                        std::to_string(c.c) + "," + std::to_string(c.d) +
                        (c.coordinateMode ? " on" : " off");
    EXPECT_EQ(w.top, c.top) << label;
    EXPECT_EQ(w.left, c.left) << label;
    EXPECT_EQ(w.bottom, c.bottom) << label;
    EXPECT_EQ(w.right, c.right) << label;
    EXPECT_EQ(w.innerWidth, c.innerWidth) << label;
    EXPECT_EQ(w.style, c.wantStyle) << label;
  }
  ui::SetCoordinateMode(1);
  ui::SetPickWindow(9, 9, 19, 29, 1, "");
}

// The directory holds one entry for each attribute the masks ask for: a name with a leading dot is
// listed as hidden, x.flf is made read-only, and D.FLF is a directory that matches a file mask.
class SelectFileTest : public PickListTest {
 protected:
  void SetUp() override {
    PickListTest::SetUp();
    ASSERT_TRUE(scratch_.Enter("picklist"));
    dir_ = scratch_.path();
    fs::create_directories(dir_ / "Sub");
    fs::create_directories(dir_ / "D.FLF");
    fs::create_directories(dir_ / "Old.Rpt");
    for (const char* name : {"b.flf", "A.FLF", "10.flf", "a1.flf", "x.flf", ".h.flf", "tally.rdf",
                             "Sub/inner.flf", "Old.Rpt/night.rdf"})
      std::ofstream(dir_ / name) << "x";
    fs::permissions(dir_ / "x.flf", fs::perms::owner_read);
  }
  void TearDown() override {
    // Disarms the allocation failure even when a test has stopped half way, so that it cannot
    // strike in a later test.
    ui::FailFileEntryAllocationAt(0);
    scratch_.Leave();
    PickListTest::TearDown();
  }
  std::vector<std::string> Listed() const {
    std::vector<std::string> names;
    for (int n = 1; n <= ui::FileListCount(); ++n) names.push_back(ui::FileListName(n));
    return names;
  }
  flynotetest::ScratchDir scratch_;
  fs::path dir_;
};

struct CollectCase {
  const char* mask;
  unsigned attrSet;
  bool normal;
  Strings names;
};

// Without attributes the plain files are listed. With attributes only entries having one of them
// are kept, and normal adds the plain files again: 3Fh alone gives three names, with normal seven.
// Names come back in upper case and sorted.
TEST_F(SelectFileTest, PickFileKeepsEntriesByAttribute) {
  const CollectCase cases[] = {
      {"*.FLF", 0, false, {"10.FLF", "A.FLF", "A1.FLF", "B.FLF"}},
      {"*.FLF", 0x01, false, {"X.FLF"}},
      {"*.FLF", 0x01, true, {"10.FLF", "A.FLF", "A1.FLF", "B.FLF", "X.FLF"}},
      {"*.FLF", 0x02, false, {".H.FLF"}},
      {"*.FLF", 0x10, false, {"D.FLF"}},
      {"*.FLF", 0x3F, false, {".H.FLF", "D.FLF", "X.FLF"}},
      {"*.FLF", 0x3F, true, {".H.FLF", "10.FLF", "A.FLF", "A1.FLF", "B.FLF", "D.FLF", "X.FLF"}},
      {"SUB\\*.FLF", 0, false, {"INNER.FLF"}},
      {"*.RDF", 0, false, {"TALLY.RDF"}},
      {"NOWHERE\\*.*", 0, false, {}},
      {"*.XYZ", 0, false, {}},
  };
  for (const CollectCase& c : cases) {
    ui::FileOptions options;
    options.attrSet = c.attrSet;
    options.normal = c.normal;
    EXPECT_EQ(ui::PickFile(c.mask, options), static_cast<int>(c.names.size())) << c.mask;
    EXPECT_EQ(Listed(), c.names) << c.mask << " attributes " << c.attrSet;
  }
  ui::FreeFileList();
  EXPECT_EQ(ui::FileListCount(), 0);
}

TEST_F(SelectFileTest, OutOfMemoryKeepsWhatWasCollected) {
  // The third entry cannot be allocated, so the two before it stay in the list and are counted,
  // and the failure is reported through the error code.
  ui::FailFileEntryAllocationAt(3);
  EXPECT_EQ(ui::PickFile("*.FLF", ui::FileOptions{}), 2);
  EXPECT_EQ(Listed(), (Strings{"10.FLF", "A.FLF"}));
  EXPECT_EQ(store::ErrorCode, 217);
  EXPECT_EQ(store::ErrorText, "[PickFile]");
  ui::FreeFileList();
}

TEST_F(SelectFileTest, NoExtensionListsSortedNamesAndGivesTheExtensionBack) {
  keyboard_.Press({"Down", "Enter"});
  // Four files need rows 3 to 6, which puts the bottom edge on row 7. Eight characters with a
  // blank on either side make ten inner columns, so the right edge moves to column 21.
  EXPECT_EQ(ui::SelectFile("  *.flf noExtension  "), "A.FLF");
  ASSERT_EQ(keyboard_.seen.size(), 2u);
  const std::string& screen = keyboard_.seen[0].screen;
  // The window shrank to the four files and to eight-character names.
  EXPECT_EQ(screen.substr(2 * 81 + 10, 12), "\xDA" + std::string(10, '\xC4') + "\xBF");
  EXPECT_EQ(screen.substr(3 * 81 + 10, 12), "\xB3 10       \xB3");
  EXPECT_EQ(screen.substr(4 * 81 + 10, 12), "\xB3 A        \xB3");
  EXPECT_EQ(screen.substr(5 * 81 + 10, 12), "\xB3 A1       \xB3");
  EXPECT_EQ(screen.substr(6 * 81 + 10, 12), "\xB3 B        \xB3");
  EXPECT_EQ(screen.substr(7 * 81 + 10, 12), "\xC0" + std::string(10, '\xC4') + "\xD9");
  EXPECT_EQ(keyboard_.Bars(), (Strings{"10", "A"}));
  // The caller's window is put back.
  EXPECT_EQ(ui::CurrentPickWindow().bottom, 9);
  EXPECT_EQ(ui::CurrentPickWindow().right, 23);
  EXPECT_EQ(ui::CurrentPickWindow().innerWidth, 12);

  keyboard_.Press({"Enter"});
  EXPECT_EQ(ui::SelectFile("SUB\\*.FLF NOEXTENSION"), "SUB\\INNER.FLF");
  // A directory part with a "." in it keeps its own name.
  keyboard_.Press({"Enter"});
  EXPECT_EQ(ui::SelectFile("OLD.RPT\\*.RDF NOEXTENSION"), "OLD.RPT\\NIGHT.RDF");
  // A drive without a directory stays in front of the name.
  ::setenv("FLYNOTE_DRIVE_Q", (dir_ / "Sub").c_str(), 1);
  keyboard_.Press({"Enter"});
  EXPECT_EQ(ui::SelectFile("Q:*.FLF NOEXTENSION"), "Q:INNER.FLF");
  ::unsetenv("FLYNOTE_DRIVE_Q");
  // A wildcard extension gives back the file's own.
  keyboard_.Press({"Enter"});
  EXPECT_EQ(ui::SelectFile("*.R?F NOEXTENSION"), "TALLY.RDF");
}

TEST_F(SelectFileTest, WithoutOptionsListsPlainFilesWithExtensions) {
  // End is an extended key with the scan code of "O", which starts no item here: the
  // search goes round to where it started.
  keyboard_.Press({"End", "Up", "Down", "Down", "Down", "Enter"});
  EXPECT_EQ(ui::SelectFile("*.FLF"), "B.FLF");
  const std::string& screen = keyboard_.seen[0].screen;
  // With the extension a name takes up to 12 characters, so there are 14 inner columns including
  // the two blanks.
  EXPECT_EQ(screen.substr(3 * 81 + 10, 16), "\xB3 10.FLF       \xB3");
  EXPECT_EQ(screen.substr(6 * 81 + 10, 16), "\xB3 B.FLF        \xB3");
  EXPECT_EQ(keyboard_.Bars(), (Strings{"10.FLF", "10.FLF", "10.FLF", "A.FLF", "A1.FLF", "B.FLF"}));

  // Whichever way the list is left without a choice, whether its result is 0, -1 or -2, the caller
  // gets an empty name.
  for (const char* key : {"Esc", "Left", "Right", "Ctrl-S"}) {
    keyboard_.Press({key});
    EXPECT_EQ(ui::SelectFile("*.FLF"), "") << key;
  }
  keyboard_.Press({"End", "Enter"});
  EXPECT_EQ(ui::SelectFile("*.FLF READONLY NORMAL"), "10.FLF");
  keyboard_.Press({"PgDn", "Enter"});
  EXPECT_EQ(ui::SelectFile("*.FLF READONLY NORMAL"), "X.FLF");
  keyboard_.Press({"Enter"});
  EXPECT_EQ(ui::SelectFile("*.* DIRECTORY"), "D.FLF");
}

TEST_F(SelectFileTest, LongListKeepsTheWindowAndScrolls) {
  // Adding 100 and cutting the first digit keeps the leading zero: 1 gives 101 and "01", 10 gives
  // 110 and "10". The names then sort in number order.
  for (int n = 1; n <= 10; ++n)
    std::ofstream(dir_ / ("R" + std::to_string(100 + n).substr(1) + ".RDF")) << "x";
  std::string before = platform::ScreenText();
  ui::SetPickWindow(2, 10, 9, 23, 1, "Choose a report");
  keyboard_.Press({"PgDn", "Down", "Enter"});
  EXPECT_EQ(ui::SelectFile("R*.RDF NOEXTENSION"), "R08.RDF");
  const std::string& screen = keyboard_.seen[0].screen;
  // Six rows as the caller asked; the title keeps the caller's wider window.
  EXPECT_EQ(screen.substr(9 * 81 + 10, 17), "\xC0" + std::string(14, '\xC4') + "\x19\xD9");
  EXPECT_EQ(screen.substr(2 * 81 + 11, 15), "Choose a report");
  EXPECT_EQ(keyboard_.Bars(), (Strings{"R01", "R07", "R08"}));
  // The highlight is on item 8 in the last of six rows, so the top row shows item 8 - 5 = 3.
  EXPECT_EQ(ui::TrimRight(keyboard_.seen[2].screen.substr(3 * 81 + 11, 15)), " R03");
  EXPECT_EQ(platform::ScreenText(), before);
}

TEST_F(SelectFileTest, NoFilesBoxWaitsForEsc) {
  std::string before = platform::ScreenText();
  keyboard_.Press({"Enter", "x", "Esc", "Enter"});
  EXPECT_EQ(ui::SelectFile("*.XYZ NOEXTENSION"), "");
  // Enter and "x" leave the box standing and Esc closes it, which makes three waits. The last
  // Enter must remain unread.
  ASSERT_EQ(keyboard_.seen.size(), 3u);
  EXPECT_EQ(keyboard_.keys.size(), 1u);
  const std::string& screen = keyboard_.seen[2].screen;
  EXPECT_EQ(screen.substr(2 * 81 + 10, 12), "\xDAPress <Esc>");
  EXPECT_EQ(screen.substr(3 * 81 + 10, 12), "\xB3No Files  \xB3");
  EXPECT_EQ(screen.substr(4 * 81 + 10, 12), "\xC0" + std::string(10, '\xC4') + "\xD9");
  EXPECT_EQ(platform::ScreenText(), before);
  keyboard_.keys.clear();
  // A missing directory is no different.
  keyboard_.Press({"Esc"});
  EXPECT_EQ(ui::SelectFile("NOWHERE\\*.FLF"), "");
  EXPECT_NE(keyboard_.seen.back().screen.find("No Files"), std::string::npos);
}
}  // namespace
