#include "ui/fields.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/keys.h"
#include "platform/memconsole.h"
#include "platform/pstring.h"
#include "platform/video.h"
#include "store/table.h"
#include "tests/ui/ui_test_support.h"
#include "ui/console.h"
#include "ui/console_internal.h"
#include "ui/dates.h"
#include "ui/fields_internal.h"

namespace {

using platform::PressKeys;
using platform::ScreenAt;
using platform::TypeText;

class FieldsTest : public testing::Test {
 protected:
  void SetUp() override {
    setenv("FLYNOTE_TODAY", "2026-12-21", 1);
    platform::ResetMemoryConsole();
    ui::InitConsole();
    ui::ClearGets();
    ui::ExitKeys.reset();
    ui::SetInsertMode(false);
    ui::SetDefaultYear(2026);
  }
  void TearDown() override {
    ui::ClearGets();
    unsetenv("FLYNOTE_TODAY");
  }
};

struct EveryKind {
  std::int8_t count8 = 5;
  std::int16_t count16 = 300;
  std::int32_t count32 = 70000;
  std::uint8_t flag = 0;
  store::Real48 real = store::ToReal48(2.5);
  platform::PStr<10> name{};
  std::int32_t date = -1;
  std::int32_t time = -1;
  std::int32_t duration = 0;
};

void AddEveryKind(EveryKind& v) {
  ui::AddGet(1, 2, 10, &v.count8, ui::kKindByte, 4, 0);
  ui::AddGet(2, 3, 10, &v.count16, ui::kKindShort, 6, 0);
  ui::AddGet(3, 4, 10, &v.count32, ui::kKindLong, 8, 0);
  ui::AddGet(4, 5, 10, &v.flag, ui::kKindLogical, 3, 0);
  ui::SetGetPicture("Y");
  ui::AddGet(5, 6, 10, &v.real, ui::kKindReal, 7, 2);
  ui::AddGet(6, 7, 10, &v.name, ui::kKindText, 10, 0);
  ui::SetGetPicture("@!");
  ui::AddGet(7, 8, 10, &v.date, ui::kKindDate, 8, 0);
  ui::AddGet(8, 9, 10, &v.time, ui::kKindTime, 8, 0);
  ui::AddGet(9, 10, 10, &v.duration, ui::kKindDuration, 5, 1);
}

TEST_F(FieldsTest, FormWithEveryKindShowsAndReadsBack) {
  EveryKind v;
  v.name = "abc";
  ui::SetColors(7, 0, 15, 1);
  AddEveryKind(v);
  ui::ShowGets();
  EXPECT_EQ(ScreenAt(2, 10, 4), "   5");
  EXPECT_EQ(ScreenAt(3, 10, 6), "   300");
  EXPECT_EQ(ScreenAt(4, 10, 8), "   70000");
  EXPECT_EQ(ScreenAt(5, 10, 3), "No ");
  EXPECT_EQ(ScreenAt(6, 10, 7), "   2.50");
  EXPECT_EQ(ScreenAt(7, 10, 10), "abc       ");
  EXPECT_EQ(ScreenAt(8, 10, 8), "        ");
  EXPECT_EQ(ScreenAt(10, 10, 5), "  0.0");
  EXPECT_EQ(platform::AttrAt(2, 10), 0x1F);
  EXPECT_EQ(platform::AttrAt(10, 14), 0x1F);
  EXPECT_NE(platform::AttrAt(10, 15), 0x1F);

  const char* typed[] = {"-7",    "1234",   "-99999", "yes", "3.14159",
                         "hello", "5/3/61", "1:15 p", "1.5"};
  for (const char* text : typed) {
    PressKeys({"Ctrl-Y"});
    TypeText(text);
    PressKeys({"Enter"});
  }
  PressKeys({"Esc"});
  ui::ReadGets(false);

  EXPECT_EQ(ui::LastKey, platform::kKeyEsc);
  EXPECT_EQ(ui::GetCount(), 0);
  EXPECT_EQ(v.count8, -7);
  EXPECT_EQ(v.count16, 1234);
  EXPECT_EQ(v.count32, -99999);
  EXPECT_EQ(v.flag, 1);
  EXPECT_NEAR(store::FromReal48(v.real), 3.14159, 1e-9);
  EXPECT_EQ(v.name.str(), "HELLO");
  EXPECT_EQ(v.date, ui::DateToDays(5, 3, 1961));
  EXPECT_EQ(v.time, ui::TimeToSeconds(13, 15, 0));
  EXPECT_EQ(v.duration, 90);
  EXPECT_EQ(ScreenAt(2, 10, 4), "  -7");
  EXPECT_EQ(ScreenAt(3, 10, 6), "  1234");
  EXPECT_EQ(ScreenAt(4, 10, 8), "  -99999");
  EXPECT_EQ(ScreenAt(5, 10, 3), "Yes");
  EXPECT_EQ(ScreenAt(6, 10, 7), "   3.14");
  EXPECT_EQ(ScreenAt(7, 10, 10), "HELLO     ");
  EXPECT_EQ(ScreenAt(8, 10, 8), "05/03/61");
  EXPECT_EQ(ScreenAt(9, 10, 8), "01:15 PM");
  EXPECT_EQ(ScreenAt(10, 10, 5), "  1.5");
  EXPECT_TRUE(ui::CursorHidden());
}

// Passing through fields without typing leaves every value exactly as it was, even where
// the shown text is rounded (a quarter hour in tenths) or names another century.
TEST_F(FieldsTest, UntouchedFieldsKeepTheirValues) {
  std::int32_t quarterHour = 15;
  std::int32_t oldDate = ui::DateToDays(7, 4, 1930);
  store::Real48 real = store::ToReal48(1.005);
  ui::AddGet(1, 0, 0, &quarterHour, ui::kKindDuration, 5, 1);
  ui::AddGet(2, 1, 0, &oldDate, ui::kKindDate, 8, 0);
  ui::AddGet(3, 2, 0, &real, ui::kKindReal, 6, 1);
  PressKeys({"Enter", "Enter", "Enter", "Right", "Left", "Enter", "Esc"});
  ui::ReadGets(true);
  EXPECT_EQ(quarterHour, 15);
  EXPECT_EQ(oldDate, ui::DateToDays(7, 4, 1930));
  EXPECT_EQ(std::memcmp(&real, store::ToReal48(1.005).bytes, 6), 0);
  EXPECT_EQ(ui::DefaultYear(), 1930);
  EXPECT_EQ(ui::GetCount(), 3);
  EXPECT_EQ(ScreenAt(0, 0, 5), "  0.3");
  // Typing replaces the value as read from the text.
  PressKeys({"Ctrl-Y"});
  TypeText("0.3");
  PressKeys({"Esc"});
  ui::ReadGets(false);
  EXPECT_EQ(quarterHour, 18);
}

TEST_F(FieldsTest, EditingKeysOnAText) {
  platform::PStr<8> text{};
  text = "HELLO";
  ui::AddGet(1, 0, 0, &text, ui::kKindText, 8, 0);
  // End onto the "O", Backspace deletes the "L" before it; Home, Del; Right twice and type.
  PressKeys({"End", "Backspace", "Home", "Del", "Right", "Right", "x", "Esc"});
  ui::ReadGets(true);
  EXPECT_EQ(text.str(), "ELx");
  PressKeys({"Ctrl-Y", "a", "b", "Left", "Left", "Left", "c", "Esc"});
  ui::ReadGets(true);
  EXPECT_EQ(text.str(), "cb");
  // Right stops at the last position, where typing keeps replacing.
  PressKeys({"Ctrl-Y"});
  TypeText("123456789");
  PressKeys({"Esc"});
  ui::ReadGets(true);
  EXPECT_EQ(text.str(), "12345679");
}

// Looks at the screen each time the program waits for a key, as the user would, while the
// keys still come from the memory console's queue.
class Watcher : public platform::ConsoleBackend {
 public:
  Watcher(int row, int col, int length) : row_(row), col_(col), length_(length) {
    platform::SetConsoleBackend(this);
  }
  ~Watcher() override { platform::SetConsoleBackend(nullptr); }
  void Present(const platform::Cell*, int, int cursorCol, unsigned short shape) override {
    std::string state = ScreenAt(row_, col_, length_) + "|";
    if (shape == ui::kCursorOffShape) {
      state += "off";
    } else {
      state += std::to_string(cursorCol) + (shape == ui::InsertCursorShape()      ? " ins"
                                            : shape == ui::OverwriteCursorShape() ? " ovr"
                                                                                  : " ?");
    }
    seen.push_back(state);
  }
  platform::KeyEvent WaitKey() override { return platform::MemoryConsoleBackend().WaitKey(); }
  bool KeyWaiting() override { return platform::MemoryConsoleBackend().KeyWaiting(); }
  bool Monochrome() override { return false; }
  void Bell() override { platform::MemoryConsoleBackend().Bell(); }

  std::vector<std::string> seen;  // one entry before each key read

 private:
  int row_, col_, length_;
};

// Dates as a pilot types them into an 8-column field: the edit area widens over the two
// cells after it for a four-digit year and gives them back when the field is left. A date
// that names no day keeps its text with the cursor after it; left again unchanged, the
// field goes back to its value.
TEST_F(FieldsTest, TypedDatesTwoAndFourDigitYearsAndRefusals) {
  const std::int32_t before = ui::DateToDays(1, 2, 2020);
  constexpr std::int32_t kRefused = -2;
  struct Case {
    const char* typed;
    std::int32_t stored;  // kRefused: the text is kept, the value stays
    const char* shown;    // the field's display form afterwards
  };
  const Case cases[] = {
      {"12/31/98", ui::DateToDays(12, 31, 1998), "12/31/98"},
      {"1/2/03", ui::DateToDays(1, 2, 2003), "01/02/03"},
      {"12/31/1998", ui::DateToDays(12, 31, 1998), "12/31/98"},
      {"12/31/1999", ui::DateToDays(12, 31, 1999), "12/31/99"},
      {"7/4/1930", ui::DateToDays(7, 4, 1930), "07/04/30"},
      {"2/29/2000", ui::DateToDays(2, 29, 2000), "02/29/00"},
      {"2/29/24", ui::DateToDays(2, 29, 2024), "02/29/24"},
      {"12/31/89", ui::DateToDays(12, 31, 1989), "12/31/89"},
      {"3/26", ui::DateToDays(3, 1, 2026), "03/01/26"},
      {"3/1998", ui::DateToDays(3, 1, 1998), "03/01/98"},
      {"11/1930", ui::DateToDays(11, 1, 1930), "11/01/30"},
      {"t", ui::Today(), "12/21/26"},
      {"", -1, "        "},
      {"2/30/23", kRefused, nullptr},
      {"13/45/26", kRefused, nullptr},
      {"031426", kRefused, nullptr},  // no separators: would be month 31426
      {"2/29/25", kRefused, nullptr},
      {"2/29/1900", kRefused, nullptr},
      {"4/31/2026", kRefused, nullptr},
      {"0/12/26", kRefused, nullptr},
      {"12/31/199", kRefused, nullptr},  // three digits: a slip, not the year 199
      {"3/1/261998", kRefused, nullptr},
  };
  ui::SetBeep(770, 1, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    std::int32_t date = before;
    platform::PStr<4> other{};
    platform::ResetMemoryConsole();
    ui::ClearGets();
    ui::WriteAt(3, 18, 0x07, "##");
    ui::AddGet(1, 3, 10, &date, ui::kKindDate, 8, 0);
    ui::AddGet(2, 5, 10, &other, ui::kKindText, 4, 0);
    ui::ShowGets();
    std::string typed = c.typed;
    Watcher watch(3, 10, 10);
    PressKeys({"Ctrl-Y"});
    TypeText(typed);
    PressKeys({"Enter"});
    bool refused = c.stored == kRefused;
    if (refused) PressKeys({"Enter"});
    PressKeys({"Esc"});
    ui::ReadGets(false);

    std::size_t afterEnter = typed.size() + 2;
    ASSERT_GT(watch.seen.size(), afterEnter);
    EXPECT_EQ(watch.seen[1], "          |10 ovr");  // Ctrl-Y blanks the whole edit area
    if (refused) {
      std::string kept = typed + std::string(10 - typed.size(), ' ');
      int cursor = 10 + static_cast<int>(std::min<std::size_t>(typed.size(), 9));
      EXPECT_EQ(watch.seen[afterEnter], kept + "|" + std::to_string(cursor) + " ovr");
      EXPECT_EQ(watch.seen[afterEnter + 1], "01/02/20  |10 ovr");  // back to its value
      EXPECT_EQ(date, before);
      EXPECT_EQ(platform::BellCount(), 2);
      EXPECT_EQ(ScreenAt(3, 10, 10), "01/02/20##");
    } else {
      EXPECT_EQ(date, c.stored);
      EXPECT_EQ(platform::BellCount(), 0);
      EXPECT_EQ(ScreenAt(3, 10, 10), std::string(c.shown) + "##");
    }
    EXPECT_EQ(platform::PendingKeys(), 0);
    EXPECT_EQ(platform::DryKeyReads(), 0);
  }
}

// A stored date whose two-digit year would read back in another century is edited with all
// four digits; at the right edge of the screen the edit area scrolls instead of widening.
TEST_F(FieldsTest, DateEditFormKeepsTheCenturyAndScrollsAtTheScreenEdge) {
  std::int32_t old = ui::DateToDays(7, 4, 1930);
  std::int32_t recent = ui::DateToDays(7, 4, 2001);
  std::int32_t edge = -1;
  ui::AddGet(1, 0, 0, &old, ui::kKindDate, 8, 0);
  ui::AddGet(2, 1, 0, &recent, ui::kKindDate, 8, 0);
  ui::AddGet(3, 2, 72, &edge, ui::kKindDate, 8, 0);
  {
    Watcher watch(0, 0, 10);
    PressKeys({"Right", "Right", "Right", "Right", "5", "Enter"});
    PressKeys({"Right", "Right", "Right", "Right", "6", "Enter", "Esc"});
    ui::ReadGets(true);
    EXPECT_EQ(watch.seen[0], "07/04/1930|0 ovr");
  }
  EXPECT_EQ(old, ui::DateToDays(7, 5, 1930));
  EXPECT_EQ(recent, ui::DateToDays(7, 6, 2001));
  EXPECT_EQ(ScreenAt(0, 0, 10), "07/05/30  ");
  EXPECT_EQ(ScreenAt(1, 0, 10), "07/06/01  ");

  Watcher watch(2, 72, 8);
  PressKeys({"Enter", "Enter", "Ctrl-Y"});
  TypeText("12/31/1998");
  PressKeys({"Home", "Esc"});
  ui::ReadGets(false);
  EXPECT_EQ(edge, ui::DateToDays(12, 31, 1998));
  // Before each key: the third field's eight columns and the cursor.
  ASSERT_EQ(watch.seen.size(), 15u);
  EXPECT_EQ(watch.seen[10], "12/31/1 |79 ovr");
  EXPECT_EQ(watch.seen[11], "2/31/19 |79 ovr");
  EXPECT_EQ(watch.seen[12], "/31/199 |79 ovr");
  EXPECT_EQ(watch.seen[13], "/31/1998|79 ovr");
  EXPECT_EQ(watch.seen[14], "12/31/19|72 ovr");
  EXPECT_EQ(ScreenAt(2, 72, 8), "12/31/98");
}

TEST_F(FieldsTest, InsertAndOverwriteWithTheirCursorShapes) {
  platform::PStr<5> text{};
  text = "ABCDE";
  ui::AddGet(1, 3, 20, &text, ui::kKindText, 5, 0);
  {
    Watcher watch(3, 20, 5);
    PressKeys({"Right", "Right", "x", "Esc"});
    ui::ReadGets(true);
    EXPECT_EQ(watch.seen, (std::vector<std::string>{"ABCDE|20 ovr", "ABCDE|21 ovr", "ABCDE|22 ovr",
                                                    "ABxDE|23 ovr"}));
  }
  EXPECT_EQ(text.str(), "ABxDE");
  {
    // Ins: inserted characters push the rest right and the last falls off; the mode stays
    // on into the next read.
    Watcher watch(3, 20, 5);
    PressKeys({"Ins", "Z", "Esc"});
    ui::ReadGets(true);
    PressKeys({"Right", "y", "Ins", "w", "Esc"});
    ui::ReadGets(true);
    EXPECT_EQ(watch.seen, (std::vector<std::string>{"ABxDE|20 ovr", "ABxDE|20 ins", "ZABxD|21 ins",
                                                    "ZABxD|20 ins", "ZABxD|21 ins", "ZyABx|22 ins",
                                                    "ZyABx|22 ovr", "ZywBx|23 ovr"}));
  }
  EXPECT_EQ(text.str(), "ZywBx");
  EXPECT_FALSE(ui::InsertMode());
  EXPECT_NE(ui::InsertCursorShape(), ui::OverwriteCursorShape());
}

TEST_F(FieldsTest, RefusedCharactersAreIgnored) {
  std::int32_t number = 0;
  platform::PStr<10> letters{}, digits{}, code{};
  std::int32_t date = -1;
  ui::AddGet(1, 0, 0, &number, ui::kKindLong, 6, 0);
  ui::AddGet(2, 1, 0, &letters, ui::kKindText, 10, 0);
  ui::SetGetPicture("@A");
  ui::AddGet(3, 2, 0, &digits, ui::kKindText, 10, 0);
  ui::SetGetPicture("@9");
  ui::AddGet(4, 3, 0, &code, ui::kKindText, 10, 0);
  ui::SetGetPicture("@!N");
  ui::AddGet(5, 4, 0, &date, ui::kKindDate, 8, 0);
  TypeText("1a2b3");
  PressKeys({"Enter"});
  TypeText("ab1 c.d");
  PressKeys({"Enter"});
  TypeText("1a2 3-");
  PressKeys({"Enter"});
  TypeText("n1-2.x");
  PressKeys({"Enter"});
  TypeText("1x2/3y/2q6");
  PressKeys({"Esc"});
  ui::ReadGets(false);
  EXPECT_EQ(number, 123);
  EXPECT_EQ(letters.str(), "ab cd");
  EXPECT_EQ(digits.str(), "12 3");
  EXPECT_EQ(code.str(), "N12X");
  EXPECT_EQ(date, ui::DateToDays(12, 3, 2026));
  EXPECT_EQ(platform::BellCount(), 0);
}

// Text typed in a UTF-8 terminal goes in as code page 437; a character that code page lacks
// is refused with the bell. "Å" (8Fh) shares its code with Shift-Tab and "≤" (F3h) with
// Ctrl-Left, and still they are only text.
TEST_F(FieldsTest, TextBeyondAsciiGoesInAsCodePage437) {
  using uitest::Chars;
  struct Case {
    const char* picture;
    const char* typed;  // UTF-8
    std::string stored;
    int bells;
  };
  const Case cases[] = {
      {"", "Café crème, Zürich",
       "Caf" + Chars({0x82}) + " cr" + Chars({0x8A}) + "me, Z" + Chars({0x81}) + "rich", 0},
      {"", "Ångström ≤ 5 €", Chars({0x8F}) + "ngstr" + Chars({0x94}) + "m " + Chars({0xF3}) + " 5",
       1},
      {"@!", "café crème ñ ß",
       "CAF" + Chars({0x90}) + " CR" + Chars({0x8A}) + "ME " + Chars({0xA5}) + " " + Chars({0xE1}),
       0},
      {"@A", "Zü1rich½", "Z" + Chars({0x81}) + "rich", 0},
      {"@9", "1é2", "12", 0},
      {"", "東京", "", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    platform::ResetMemoryConsole();
    ui::ClearGets();
    ui::ExitKeys.reset();
    ui::ExitKeys.set(platform::kKeyShiftTab);
    ui::ExitKeys.set(platform::kKeyCtrlLeft);
    platform::PStr<65> remarks{};
    std::int32_t count = 0;
    ui::AddGet(1, 12, 10, &remarks, ui::kKindText, 65, 0);
    ui::SetGetPicture(c.picture);
    ui::AddGet(2, 13, 10, &count, ui::kKindLong, 4, 0);
    platform::TypeUtf8(c.typed);
    PressKeys({"Enter"});
    platform::TypeUtf8("é3");  // a number field takes no letters
    PressKeys({"Esc"});
    ui::ReadGets(false);
    EXPECT_EQ(remarks.str(), c.stored);
    EXPECT_EQ(ScreenAt(12, 10, static_cast<int>(c.stored.size())), c.stored);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(ui::LastKey, platform::kKeyEsc);
    EXPECT_EQ(platform::BellCount(), c.bells);
  }
  ui::ExitKeys.reset();
}

TEST_F(FieldsTest, NarrowFieldScrollsHorizontally) {
  platform::PStr<20> text{};
  ui::AddGet(1, 5, 10, &text, ui::kKindText, 20, 0);
  ui::SetGetLength(5);
  {
    Watcher watch(5, 10, 6);
    TypeText("abcdefgh");
    PressKeys({"Home", "End", "Left", "Right", "Right", "Esc"});
    ui::ReadGets(true);
    EXPECT_EQ(watch.seen, (std::vector<std::string>{
                              "      |10 ovr", "a     |11 ovr", "ab    |12 ovr", "abc   |13 ovr",
                              "abcd  |14 ovr", "bcde  |14 ovr", "cdef  |14 ovr", "defg  |14 ovr",
                              "efgh  |14 ovr",  // typed 8: the window follows the cursor
                              "abcde |10 ovr",  // Home
                              "      |off",     // End: the window shows the end of the text
                              "gh    |10 ovr",  // Left brings the window back to the cursor
                              "gh    |11 ovr", "gh    |12 ovr"}));
  }
  // Left: the display form cut to the display width, nothing written beyond it.
  EXPECT_EQ(ScreenAt(5, 10, 6), "abcde ");
  EXPECT_EQ(text.str(), "abcdefgh");

  text = "abcdefghijklmnop";
  {
    Watcher watch(5, 10, 5);
    PressKeys({"End", "Right", "Right", "Right", "Right", "Right", "Left", "Esc"});
    ui::ReadGets(false);
    EXPECT_EQ(watch.seen, (std::vector<std::string>{"abcde|10 ovr", "p    |10 ovr", "p    |11 ovr",
                                                    "p    |12 ovr", "p    |13 ovr", "p    |14 ovr",
                                                    "p    |14 ovr", "p    |13 ovr"}));
  }
}

TEST_F(FieldsTest, ExitKeysEndTheReadAndLastKeyTellsWhich) {
  std::int32_t a = 0, b = 0;
  ui::ExitKeys.set(platform::kKeyF2);
  ui::ExitKeys.set(platform::kKeyPgDn);
  ui::AddGet(1, 0, 0, &a, ui::kKindLong, 4, 0);
  ui::AddGet(2, 1, 0, &b, ui::kKindLong, 4, 0);
  PressKeys({"4", "2", "F3", "PgUp", "Enter", "7", "PgDn"});
  ui::ReadGets(true);
  EXPECT_EQ(ui::LastKey, platform::kKeyPgDn);
  EXPECT_EQ(a, 42);
  EXPECT_EQ(b, 7);
  PressKeys({"Enter", "Enter", "9", "F2"});  // Enter on the last field goes to the first
  ui::ReadGets(false);
  EXPECT_EQ(ui::LastKey, platform::kKeyF2);
  EXPECT_EQ(a, 92);
  EXPECT_EQ(platform::PendingKeys(), 0);
}

std::vector<int> visits;
void RecordVisit(std::int16_t& field) {
  visits.push_back(field);
  ui::GetAccepted = true;
}

TEST_F(FieldsTest, NavigationKeysAndLinks) {
  std::int32_t v[4] = {};
  for (int i = 0; i < 4; ++i) {
    ui::AddGet(i + 1, i, 0, &v[i], ui::kKindLong, 4, 0);
    ui::SetGetValid(RecordVisit);
    if (i == 0) ui::SetGetMoves(0, 3, 9, 0, 0);  // Down to 3; Ctrl-Right to a missing 9
    if (i == 2) ui::SetGetMoves(1, 0, 0, 0, 0);  // Up to 1
  }
  visits.clear();
  PressKeys({"Down",       "Up",        "Ctrl-Right", "Tab",       "Shift-Tab", "Enter",
             "Ctrl-Left",  "Up",        "Shift-Tab",  "Tab",       "Tab",       "Ctrl-Right",
             "Ctrl-Right", "Ctrl-Left", "Tab",        "Shift-Tab", "Ctrl-Left", "Down",
             "Down",       "Down",      "Down",       "Esc"});
  ui::ReadGets(false);
  // Each entry is the field left: from 1, Down 3, Up 1, Ctrl-Right stays, Tab 2, Shift-Tab
  // 1, Enter 2, Ctrl-Left 1, Up and Shift-Tab stay, Tab 2, Tab 3, Ctrl-Right 4, Ctrl-Right
  // wraps to 1, Ctrl-Left stays, Tab 2, Shift-Tab 1, Ctrl-Left stays, Down 3, Down 4, Down
  // wraps to 1, Down 3, Esc.
  std::vector<int> expected = {1, 3, 1, 1, 2, 1, 2, 1, 1, 1, 2, 3, 4, 1, 1, 2, 1, 1, 3, 4, 1, 3};
  EXPECT_EQ(visits, expected);
}

// Left and Right at a field's ends go to the field beside it only where the form asks for
// it; a form that does not keeps Left and Right inside the field.
TEST_F(FieldsTest, LeftAndRightAtTheEndsLeaveTheFieldWhereTheFormAsks) {
  struct Case {
    const char* name;
    bool edgeMoves;
    int rightOfFirst, leftOfSecond;  // the Ctrl-Right and Ctrl-Left links set
    std::vector<const char*> keys;
    const char* a;
    const char* b;
    const char* c;
  };
  const Case cases[] = {
      {"not asked: the cursor stays in the field",
       false,
       0,
       0,
       {"Right", "Right", "Right", "x", "Left", "Left", "Left", "y"},
       "yax",
       "bbb",
       "ccc"},
      {"Right at the last position enters the next field at its first",
       true,
       0,
       0,
       {"Right", "Right", "Right", "x"},
       "aaa",
       "xbb",
       "ccc"},
      {"Right at the last field of the list stays, without going round",
       true,
       0,
       0,
       {"Right", "Right", "Right", "Right", "Right", "Right", "Right", "Right", "x"},
       "aaa",
       "bbb",
       "ccx"},
      {"Left at the first position enters the previous field at its last",
       true,
       0,
       0,
       {"Tab", "Left", "x"},
       "aax",
       "bbb",
       "ccc"},
      {"Left in the first field of the list stays", true, 0, 0, {"Left", "x"}, "xaa", "bbb", "ccc"},
      {"a move naming the field itself stays",
       true,
       1,
       0,
       {"Right", "Right", "Right", "x"},
       "aax",
       "bbb",
       "ccc"},
      {"the moves the form names are followed",
       true,
       0,
       3,
       {"Tab", "Left", "x"},
       "aaa",
       "bbb",
       "ccx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::PStr<3> v[3];
    v[0] = "aaa";
    v[1] = "bbb";
    v[2] = "ccc";
    ui::ClearGets();
    for (int i = 0; i < 3; ++i) {
      ui::AddGet(i + 1, i, 0, &v[i], ui::kKindText, 3, 0);
      if (i == 0) ui::SetGetMoves(0, 0, c.rightOfFirst, 0, 0);
      if (i == 1) ui::SetGetMoves(0, 0, 0, c.leftOfSecond, 0);
      ui::SetGetEdgeMoves(c.edgeMoves);
    }
    for (const char* key : c.keys) platform::PressKey(key);
    platform::PressKey("Esc");
    ui::ReadGets(false);
    EXPECT_EQ(v[0].str(), c.a);
    EXPECT_EQ(v[1].str(), c.b);
    EXPECT_EQ(v[2].str(), c.c);
  }
}

TEST_F(FieldsTest, CtrlEnterCopiesTheLinkedValue) {
  std::int32_t flightTime = 90, pic = 0, night = 0;
  platform::PStr<10> route{};
  platform::PStr<4> from{};
  from = "KSFO";
  ui::AddGet(1, 0, 0, &pic, ui::kKindDuration, 5, 1);
  ui::SetGetLink(&flightTime);
  ui::AddGet(2, 1, 0, &route, ui::kKindText, 10, 0);
  ui::SetGetLink(&from);
  ui::AddGet(3, 2, 0, &night, ui::kKindDuration, 5, 1);
  PressKeys({"Ctrl-J", "Ctrl-Enter", "Ctrl-J", "Esc"});  // field 3 has no link: as Enter
  ui::ReadGets(false);
  EXPECT_EQ(pic, 90);
  EXPECT_EQ(route.str(), "KSFO");
  EXPECT_EQ(night, 0);
  EXPECT_EQ(ScreenAt(0, 0, 5), "  1.5");
  EXPECT_EQ(ScreenAt(1, 0, 10), "KSFO      ");
}

std::int32_t* checked = nullptr;
void RequirePositive(std::int16_t& field) {
  visits.push_back(field);
  ui::GetAccepted = *checked > 0;
}

TEST_F(FieldsTest, RefusingValidationKeepsTheUserInTheField) {
  std::int32_t a = 0, b = 0;
  checked = &a;
  ui::AddGet(1, 0, 0, &a, ui::kKindLong, 4, 0);
  ui::SetGetValid(RequirePositive);
  ui::AddGet(2, 1, 0, &b, ui::kKindLong, 4, 0);
  visits.clear();
  // Refused on Enter: the next digits still go to field 1; refused on Esc: the read goes on.
  PressKeys(
      {"Ctrl-Y", "-", "5", "Enter", "Ctrl-Y", "0", "Esc", "Ctrl-Y", "3", "Enter", "8", "Esc"});
  ui::ReadGets(false);
  EXPECT_EQ(a, 3);
  EXPECT_EQ(b, 8);
  EXPECT_EQ(visits, (std::vector<int>{1, 1, 1}));
  EXPECT_EQ(ui::LastKey, platform::kKeyEsc);
}

void JumpToThree(std::int16_t& field) {
  field = 3;
  ui::GetAccepted = true;
}

void JumpAndRefuse(std::int16_t& field) {
  field = 4;
  ui::GetAccepted = false;
}

TEST_F(FieldsTest, RefusedFieldDoesNotEndTheReadOnAnExitKey) {
  std::int32_t a = 0;
  checked = &a;
  ui::ExitKeys.set(platform::kKeyF10);
  ui::AddGet(1, 0, 0, &a, ui::kKindLong, 4, 0);
  ui::SetGetValid(RequirePositive);
  visits.clear();
  PressKeys({"F10", "4", "F10"});
  ui::ReadGets(false);
  EXPECT_EQ(a, 4);
  EXPECT_EQ(visits, (std::vector<int>{1, 1}));
  EXPECT_EQ(ui::LastKey, platform::kKeyF10);
  EXPECT_EQ(platform::PendingKeys(), 0);
}

TEST_F(FieldsTest, ValidationCanNameTheNextCurrentField) {
  std::int32_t v[5] = {};
  for (int i = 0; i < 5; ++i) ui::AddGet(i + 1, i, 0, &v[i], ui::kKindLong, 4, 0);
  ui::ClearGets();
  ui::AddGet(1, 0, 0, &v[0], ui::kKindLong, 4, 0);
  ui::SetGetValid(JumpToThree);
  ui::AddGet(2, 1, 0, &v[1], ui::kKindLong, 4, 0);
  ui::SetGetValid(JumpAndRefuse);
  ui::AddGet(3, 2, 0, &v[2], ui::kKindLong, 4, 0);
  ui::AddGet(4, 3, 0, &v[3], ui::kKindLong, 4, 0);
  ui::AddGet(5, 4, 0, &v[4], ui::kKindLong, 4, 0);
  // Enter on 1 starts the move from 3, so "4" lands in field 4. Shift-Tab 3, Shift-Tab 2;
  // Enter on 2 is refused but makes 4 current: "6" goes there.
  PressKeys({"1", "Enter", "4", "Shift-Tab", "Shift-Tab", "2", "Enter", "6", "Esc"});
  ui::ReadGets(false);
  EXPECT_EQ(v[0], 1);
  EXPECT_EQ(v[1], 2);
  EXPECT_EQ(v[2], 0);
  EXPECT_EQ(v[3], 6);
  EXPECT_EQ(v[4], 0);
}

// The aircraft look-up of a flight form: leaving the aircraft field runs another form's
// read over its own fields, then rebuilds the first form's list (into new storage) and
// hands back a field number of the new list.
struct LookupForm {
  std::int32_t first = 0;
  platform::PStr<6> aircraft{};
  std::int32_t last = 0;
};
std::unique_ptr<LookupForm> form;
platform::PStr<12> makeModel{};
int lookups = 0;

void DefineLookupForm();

void LookUpAircraft(std::int16_t& field) {
  ++lookups;
  std::string id = form->aircraft.str();
  // The nested form.
  ui::ClearGets();
  ui::AddGet(1, 20, 0, &makeModel, ui::kKindText, 12, 0);
  ui::ShowGets();
  ui::ReadGets(false);
  // Rebuild: the old record is gone, a new one holds the values.
  auto fresh = std::make_unique<LookupForm>(*form);
  fresh->aircraft = id + "X";
  form = std::move(fresh);
  DefineLookupForm();
  ui::ShowGets();
  field = 30;
  ui::GetAccepted = true;
}

void DefineLookupForm() {
  ui::ClearGets();
  ui::AddGet(10, 0, 0, &form->first, ui::kKindLong, 4, 0);
  ui::AddGet(20, 1, 0, &form->aircraft, ui::kKindText, 6, 0);
  ui::SetGetPicture("@!");
  ui::SetGetValid(LookUpAircraft);
  ui::AddGet(30, 2, 0, &form->last, ui::kKindLong, 4, 0);
  ui::AddGet(40, 3, 0, &form->last, ui::kKindLong, 4, 0);
}

TEST_F(FieldsTest, ValidationRedefinesTheListMidEdit) {
  form = std::make_unique<LookupForm>();
  lookups = 0;
  DefineLookupForm();
  ui::ShowGets();
  PressKeys({"5", "Enter"});
  TypeText("n123");
  PressKeys({"Enter"});                   // leaves the aircraft field: look-up 1
  TypeText("Cessna 172");                 //   typed into the nested form
  PressKeys({"Esc"});                     //   ends it; field 30 handed back
  TypeText("77");                         // the move went on from 30: this is field 40
  PressKeys({"Shift-Tab", "Shift-Tab"});  // 40 -> 30 -> 20
  PressKeys({"F4", "Up"});                // F4 does nothing; Up leaves 20: look-up 2
  PressKeys({"Ctrl-Y"});
  TypeText("Piper");
  PressKeys({"Esc"});  //   from 30, Up goes to 20
  TypeText("Q");       // overwrites the first letter of the aircraft
  PressKeys({"Esc"});  // leaves 20: look-up 3
  PressKeys({"Esc"});  //   ends the nested form; accepted, the read ends
  ui::ReadGets(false);
  EXPECT_EQ(lookups, 3);
  EXPECT_EQ(form->first, 5);
  EXPECT_EQ(form->aircraft.str(), "Q123XX");
  EXPECT_EQ(form->last, 77);
  EXPECT_EQ(makeModel.str(), "Piper");
  EXPECT_EQ(ScreenAt(1, 0, 6), "Q123XX");
  EXPECT_EQ(ScreenAt(20, 0, 12), "Piper       ");
  EXPECT_EQ(ui::GetCount(), 0);
  EXPECT_EQ(ui::LastKey, platform::kKeyEsc);
  EXPECT_EQ(platform::PendingKeys(), 0);
  form.reset();
}

void EmptyTheList(std::int16_t&) {
  ui::ClearGets();
  ui::GetAccepted = true;
}

TEST_F(FieldsTest, ValidationThatLeavesNoListEndsTheRead) {
  std::int32_t a = 0;
  ui::AddGet(1, 0, 0, &a, ui::kKindLong, 4, 0);
  ui::SetGetValid(EmptyTheList);
  PressKeys({"3", "Enter", "Esc"});
  ui::ReadGets(true);
  EXPECT_EQ(a, 3);
  EXPECT_EQ(ui::LastKey, platform::kKeyEnter);
  EXPECT_EQ(platform::PendingKeys(), 1);
}

TEST_F(FieldsTest, SettersWithoutAFieldAndAnEmptyRead) {
  ui::SetGetPicture("@!");
  ui::SetGetLength(3);
  ui::SetGetMoves(1, 2, 3, 4, 5);
  ui::SetGetValid(EmptyTheList);
  ui::SetGetLink(nullptr);
  EXPECT_EQ(ui::GetCount(), 0);
  ui::ReadGets(false);
  EXPECT_EQ(ui::LastKey, platform::kKeyEsc);
  EXPECT_EQ(platform::DryKeyReads(), 0);
}

// The exit keys given end the edit and the caller's own come back afterwards; a caller's
// exit key is no exit key while ReadGetsWith runs.
TEST_F(FieldsTest, ReadGetsWithUsesOnlyItsExitKeysAndRestoresTheCallers) {
  platform::PStr<8> text{};
  text = "AB";
  ui::ExitKeys.reset();
  ui::ExitKeys.set(platform::kKeyF3);
  ui::AddGet(1, 0, 0, &text, ui::kKindText, 8, 0);
  PressKeys({"F3", "x", "F1"});
  EXPECT_EQ(ui::ReadGetsWith({platform::kKeyF1}, true), platform::kKeyF1);
  EXPECT_EQ(text.str(), "xB");
  EXPECT_TRUE(ui::ExitKeys.test(platform::kKeyF3));
  EXPECT_FALSE(ui::ExitKeys.test(platform::kKeyF1));
  EXPECT_EQ(ui::GetCount(), 1);
  PressKeys({"Esc"});
  EXPECT_EQ(ui::ReadGetsWith({}, false), platform::kKeyEsc);
  EXPECT_EQ(ui::GetCount(), 0);
  EXPECT_EQ(platform::PendingKeys(), 0);
}

}  // namespace
