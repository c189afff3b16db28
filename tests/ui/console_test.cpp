/*
 * Checks the console layer by drawing into a memory console and reading characters, attributes,
 * cursor and bell count back from it. Calls go in through ui, and their effects are read through
 * platform and store, while the string and number helpers are compared by their results alone.
 * Window, colours, language and error code are global state, so the fixture sets them up again
 * before each test and a test can rely on known starting values. The file and printer tests also
 * use temporary directories and environment variables, which they remove themselves.
 */
#include "ui/console.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/conout.h"
#include "platform/keys.h"
#include "platform/memconsole.h"
#include "platform/pstring.h"
#include "platform/video.h"
#include "store/core.h"
#include "tests/ui/ui_test_support.h"
#include "ui/console_internal.h"

namespace {

using uitest::Chars;

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetConsoleBackend(nullptr);
    platform::ResetMemoryConsole();
    platform::ConResetWindow();
    // Must come before InitConsole, which derives the language code and the decimal separator from
    // DateFormat.
    store::DateFormat = 0;
    ui::InitConsole();
    // Mode 1 takes the row first and counts both from 0, so positions given to SayAt match those
    // given to ScreenAt as long as the output window is the whole screen.
    ui::SetCoordinateMode(1);
    // With halting off, a test that provokes an error can go on and read ErrorCode and ErrorText.
    store::SetErrorHaltOff();
    store::ClearError();
  }
  // InitConsole runs after DateFormat is cleared, so a language or colour chosen by the last test
  // does not leak into tests outside this fixture.
  void TearDown() override {
    platform::ConResetWindow();
    store::DateFormat = 0;
    ui::InitConsole();
  }
};

// One helper call with its finished result: got is computed while the table is built, and the loop
// afterwards only compares.
struct StringCase {
  const char* what;
  std::string got;
  std::string want;
};

TEST_F(ConsoleTest, StringHelpers) {
  // RightJustify changes its argument in place, so the lambda works on a copy and returns it.
  auto rj = [](std::string s, int n) {
    ui::RightJustify(s, n);
    return s;
  };
  // A length-prefixed string padded in place: its length becomes the width, within capacity.
  auto pad = [](std::string_view s, int width) {
    platform::PStr<5> p;
    // Fills the whole string with a visible character first, so a pad that only raised the length
    // would show x instead of blanks.
    std::memset(&p, 'x', sizeof p);
    p.assign(s);
    p.pad(width);
    return std::string(p.view()) + "|" + std::to_string(p.len);
  };
  // The edges matter most here. Lengths stop at 255 and negative ones give an empty string. When
  // text is too long, RightJustify keeps the right end (ABCDEF in 3 gives DEF) and Fit the left
  // end (abcdef in 3 gives abc). IntToStr treats the width as a minimum and never cuts digits. pad
  // stops at the capacity, so width 9 on a PStr<5> gives length 5.
  const StringCase cases[] = {
      {"Replicate('-', 300)", ui::Replicate('-', 300), std::string(255, '-')},
      {"Replicate('-', 0)", ui::Replicate('-', 0), ""},
      {"Replicate('x', 3)", ui::Replicate('x', 3), "xxx"},
      {"Spaces(-5)", ui::Spaces(-5), ""},
      {"Spaces(4)", ui::Spaces(4), "    "},
      {"Spaces(256)", ui::Spaces(256), std::string(255, ' ')},
      {"TrimLeft('  ab ')", ui::TrimLeft("  ab "), "ab "},
      {"TrimRight('  ab ')", ui::TrimRight("  ab "), "  ab"},
      {"TrimLeft('   ')", ui::TrimLeft("   "), ""},
      {"RightJustify('ABCDEF', 3)", rj("ABCDEF", 3), "DEF"},
      {"RightJustify('AB', 4)", rj("AB", 4), "  AB"},
      {"RightJustify('AB', 2)", rj("AB", 2), "AB"},
      {"Fit('abc', 5)", ui::Fit("abc", 5), "abc  "},
      {"Fit('abcdef', 3)", ui::Fit("abcdef", 3), "abc"},
      {"Fit('ab', -1)", ui::Fit("ab", -1), ""},
      {"pad('ab', 4)", pad("ab", 4), "ab  |4"},
      {"pad('abcd', 2)", pad("abcd", 2), "ab|2"},
      {"pad('ab', 9)", pad("ab", 9), "ab   |5"},
      {"pad('ab', -3)", pad("ab", -3), "|0"},
      {"IntToStr(42, 5)", ui::IntToStr(42, 5), "   42"},
      {"IntToStr(-42, 0)", ui::IntToStr(-42, 0), "-42"},
      {"IntToStr(123456, 3)", ui::IntToStr(123456, 3), "123456"},
      {"IntToStr(-2147483648, 12)", ui::IntToStr(INT32_MIN, 12), " -2147483648"},
      {"UpperCase('abc xyz 09')", ui::UpperCase("abc xyz 09"), "ABC XYZ 09"},
      {"UpperCase(84h 94h 81h A4h 82h 86h 87h 91h)",
       ui::UpperCase(Chars({0x84, 0x94, 0x81, 0xA4, 0x82, 0x86, 0x87, 0x91})),
       Chars({0x8E, 0x99, 0x9A, 0xA5, 0x90, 0x8F, 0x80, 0x92})},
  };
  for (const StringCase& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

TEST_F(ConsoleTest, IntegerHelpers) {
  // Mixed signs show that the comparison is signed; as unsigned values, -3 would be the larger
  // one.
  EXPECT_EQ(ui::Min(-3, 2), -3);
  EXPECT_EQ(ui::Max(-3, 2), 2);
}

TEST_F(ConsoleTest, UpCaseMapsExactlyTheListedLetters) {
  // Starts as the identity, then overrides a to z and the eight listed pairs, so a code that
  // should stay unchanged is checked too, such as E1h, which only UpperCase can expand.
  int want[256];
  for (int c = 0; c < 256; ++c) want[c] = c;
  for (int c = 'a'; c <= 'z'; ++c) want[c] = c - 32;
  const int pairs[][2] = {{0x84, 0x8E}, {0x94, 0x99}, {0x81, 0x9A}, {0xA4, 0xA5},
                          {0x82, 0x90}, {0x86, 0x8F}, {0x87, 0x80}, {0x91, 0x92}};
  for (const auto& p : pairs) want[p[0]] = p[1];
  for (int c = 0; c < 256; ++c) {
    // Goes through unsigned char because a plain char may be signed, and 8Eh would then compare as
    // -114 instead of 142.
    int got = static_cast<unsigned char>(ui::UpCase(static_cast<char>(c)));
    EXPECT_EQ(got, want[c]) << "UpCase of " << std::hex << c << "h";
  }
}

TEST_F(ConsoleTest, SharpSBecomesSSOnlyForGerman) {
  const std::string text = Chars({'s', 't', 'r', 0xE1, 'e'});
  for (int code = 0; code <= 6; ++code) {
    ui::SetLanguageCode(code);
    // Code 5 turns the five characters into six; under the other codes E1h stays as it is.
    std::string want = code == 5 ? std::string("STRSSE") : Chars({'S', 'T', 'R', 0xE1, 'E'});
    EXPECT_EQ(ui::UpperCase(text), want) << "language code " << code;
  }
  ui::SetLanguageCode(5);
  // Doubling 200 characters would give 400, more than the limit.
  EXPECT_EQ(ui::UpperCase(std::string(200, static_cast<char>(0xE1))).size(), 255u)
      << "growth is cut at 255";
}

TEST_F(ConsoleTest, LanguageCodeComesFromTheCountrySetting) {
  // Values without a language of their own, here 9 and -1, fall back to code 0.
  struct {
    int dateFormat, code;
    char separator;
  } cases[] = {{0, 0, '.'}, {2, 2, '.'}, {3, 3, ','}, {4, 4, '.'},
               {5, 5, ','}, {6, 6, '.'}, {9, 0, '.'}, {-1, 0, '.'}};
  for (const auto& c : cases) {
    store::DateFormat = c.dateFormat;
    ui::InitConsole();
    EXPECT_EQ(ui::LanguageCode(), c.code) << "DateFormat " << c.dateFormat;
    EXPECT_EQ(ui::DecimalSeparator(), c.separator) << "DateFormat " << c.dateFormat;
    // InitConsole also writes the accepted code back, so a DateFormat of 9 reads 0 afterwards.
    EXPECT_EQ(store::DateFormat, c.code) << "DateFormat " << c.dateFormat;
  }
}

TEST_F(ConsoleTest, SayAtWritesInTheNormalAttributeAndMovesTheCursor) {
  // An attribute is background times 16 plus foreground: 14 on 1 gives 1Eh. The second pair, 0 on
  // 7, is the enhanced colour and must not appear here.
  ui::SetColors(14, 1, 0, 7);
  ui::SayAt(24, 8, "Bottom");
  EXPECT_EQ(platform::ScreenAt(24, 8, 6), "Bottom");
  EXPECT_EQ(platform::ScreenAt(24, 7, 1), " ");
  EXPECT_EQ(platform::AttrAt(24, 8), 0x1E);
  EXPECT_EQ(platform::AttrAt(24, 13), 0x1E);
  EXPECT_EQ(platform::AttrAt(24, 14), 0x07);
  EXPECT_EQ(platform::CursorRow(), 24);
  // The text fills columns 8 to 13, so the cursor skips column 14 and stands on 15.
  EXPECT_EQ(platform::CursorCol(), 15) << "two columns right of the last character";
}

TEST_F(ConsoleTest, SayAtColumnFirstWhenCoordinateModeIsOff) {
  ui::SetCoordinateMode(0);
  ui::SayAt(10, 3, "xy");  // column 10, row 3, 1-based
  EXPECT_EQ(platform::ScreenAt(2, 9, 2), "xy");
  ui::SayAt(5, 0, "r0");  // row 0 is taken as row 1
  EXPECT_EQ(platform::ScreenAt(0, 4, 2), "r0");
  EXPECT_FALSE(ui::CoordinateMode());
  ui::SetCoordinateMode(1);
  EXPECT_TRUE(ui::CoordinateMode());
}

TEST_F(ConsoleTest, PositionsAreRelativeToTheOutputWindow) {
  // The window corner is given column first and counted from 1, so its origin is row 5, column 10
  // on the screen. Row 1, column 2 inside it is therefore row 6, column 12, and a width of 3 ends
  // at column 14.
  platform::ConSetWindow(11, 6, 60, 20);
  ui::SayAt(0, 0, "W");
  EXPECT_EQ(platform::ScreenAt(5, 10, 1), "W");
  ui::PaintAttr(1, 2, 3, 15, 4);
  EXPECT_EQ(platform::AttrAt(6, 12), 0x4F);
  EXPECT_EQ(platform::AttrAt(6, 14), 0x4F);
  EXPECT_EQ(platform::AttrAt(6, 15), 0x07);
}

TEST_F(ConsoleTest, PaintAttrLeavesTheCharacters) {
  ui::SayAt(3, 0, "Light bar");
  ui::PaintAttr(3, 2, 4, 0, 7);
  EXPECT_EQ(platform::ScreenAt(3, 0, 9), "Light bar");
  // Two hex digits per cell: columns 0 and 1 keep 07, columns 2 to 5 become 70, and 6 and 7 keep
  // 07. A screen row takes 160 digits and one separator, hence the step of 161.
  const char* want = "0707707070700707";
  EXPECT_EQ(platform::ScreenAttrs().substr(3 * 161, 16), want);
}

TEST_F(ConsoleTest, DrawFrameDrawsClearsAndCentresTheTitle) {
  // Dots make cleared cells, and any write outside the frame, visible.
  for (int r = 0; r < 25; ++r) ui::WriteAt(r, 0, 0x07, std::string(80, '.'));
  ui::SetColors(15, 1, 0, 7);
  // A position away from the frame, to show that DrawFrame leaves the cursor where it was.
  platform::SetCursorPos(20, 30);
  // Twelve columns leave ten inside the corners. The title takes five, and of the five left over
  // three go before it and two after.
  ui::DrawFrame(2, 10, 6, 21, 2, "Title");
  const std::string rows[] = {
      Chars({0xC9, 0xCD, 0xCD, 0xCD}) + "Title" + Chars({0xCD, 0xCD, 0xBB}),
      Chars({0xBA}) + std::string(10, ' ') + Chars({0xBA}),
      Chars({0xBA}) + std::string(10, ' ') + Chars({0xBA}),
      Chars({0xBA}) + std::string(10, ' ') + Chars({0xBA}),
      Chars({0xC8}) + std::string(10, static_cast<char>(0xCD)) + Chars({0xBC}),
  };
  for (int i = 0; i < 5; ++i) EXPECT_EQ(platform::ScreenAt(2 + i, 10, 12), rows[i]) << "row " << i;
  EXPECT_EQ(platform::ScreenAt(2, 9, 1), ".");
  EXPECT_EQ(platform::ScreenAt(2, 22, 1), ".");
  EXPECT_EQ(platform::ScreenAt(7, 10, 1), ".");
  EXPECT_EQ(platform::AttrAt(4, 15), 0x1F);
  EXPECT_EQ(platform::AttrAt(2, 10), 0x1F);
  EXPECT_EQ(platform::CursorRow(), 20);
  EXPECT_EQ(platform::CursorCol(), 30);

  // Six columns are too few for this title: it starts right after the left corner and its text
  // takes the place of the right corner.
  ui::DrawFrame(10, 0, 12, 5, 1, "A much too long title");
  EXPECT_EQ(platform::ScreenAt(10, 0, 6), Chars({0xDA}) + "A muc");
  EXPECT_EQ(platform::ScreenAt(11, 0, 6), Chars({0xB3}) + "    " + Chars({0xB3}));
  EXPECT_EQ(platform::ScreenAt(12, 0, 6), Chars({0xC0, 0xC4, 0xC4, 0xC4, 0xC4, 0xD9}));
}

TEST_F(ConsoleTest, DrawFrameWithoutStyleOnlyClearsAndWritesTheTitle) {
  for (int r = 0; r < 25; ++r) ui::WriteAt(r, 0, 0x07, std::string(80, '.'));
  // Style 0 clears the edge cells as well, and the title is centred over all ten columns with four
  // blanks on each side.
  ui::DrawFrame(0, 0, 2, 9, 0, "Hi");
  EXPECT_EQ(platform::ScreenAt(0, 0, 11), "    Hi    .");
  EXPECT_EQ(platform::ScreenAt(1, 0, 11), "          .");
  EXPECT_EQ(platform::ScreenAt(2, 0, 11), "          .");
  EXPECT_EQ(platform::ScreenAt(3, 0, 1), ".");
}

TEST_F(ConsoleTest, WriteAtClipsToTheScreen) {
  // Columns -2 and -1 are off the screen, so only the last two characters land, from column 0 on.
  ui::WriteAt(0, -2, 0x70, "abcd");
  EXPECT_EQ(platform::ScreenAt(0, 0, 3), "cd ");
  EXPECT_EQ(platform::AttrAt(0, 0), 0x70);
  ui::WriteAt(1, 77, 0x1F, "wxyz");
  EXPECT_EQ(platform::ScreenAt(1, 77, 3), "wxy");
  EXPECT_EQ(platform::ScreenAt(2, 0, 1), " ") << "no wrap onto the next row";
  ui::WriteAt(1, -10, 0x1F, "short");
  // The next three writes each lie just outside one edge: above row 0, below row 24 and right of
  // column 79. They share one word, so a single search covers them.
  ui::WriteAt(-1, 0, 0x1F, "none");
  ui::WriteAt(25, 0, 0x1F, "none");
  ui::WriteAt(3, 80, 0x1F, "none");
  EXPECT_EQ(platform::ScreenText().find("none"), std::string::npos);
  EXPECT_EQ(platform::ScreenRow(1).substr(0, 5), "     ");
}

TEST_F(ConsoleTest, OffScreenWritesAreDropped) {
  ui::SayAt(24, 78, "abcdef");
  EXPECT_EQ(platform::ScreenAt(24, 78, 2), "ab");
  // Text running off the last cell must not come round to the top of the screen.
  EXPECT_EQ(platform::ScreenAt(0, 0, 4), "    ");
  // Bottom and right lie beyond the screen, yet the part that fits is still drawn.
  ui::DrawFrame(20, 70, 30, 90, 1, "");
  EXPECT_EQ(platform::ScreenAt(20, 70, 1), Chars({0xDA}));
}

TEST_F(ConsoleTest, ColourStackRestoresInOrderAndReportsAnEmptyPop) {
  ui::SetColors(7, 0, 0, 7);
  EXPECT_EQ(platform::ConTextAttr(), 0x07);
  // Saves 7,0,0,7; the second push saves 14,1,15,4. The pops return them last in, first out, and
  // each one also sets the live text attribute again.
  ui::PushColors();
  ui::SetColors(14, 1, 15, 4);
  EXPECT_EQ(platform::ConTextAttr(), 0x1E);
  ui::PushColors();
  ui::SetColors(0, 3, 1, 2);
  EXPECT_EQ(ui::ColorStackDepth(), 2);

  ui::PopColors();
  int fg, bg, efg, ebg;
  ui::GetColors(&fg, &bg, &efg, &ebg);
  EXPECT_EQ((std::vector<int>{fg, bg, efg, ebg}), (std::vector<int>{14, 1, 15, 4}));
  EXPECT_EQ(platform::ConTextAttr(), 0x1E);
  ui::PopColors();
  EXPECT_EQ(ui::NormalAttr(), 0x07);
  EXPECT_EQ(ui::EnhancedAttr(), 0x70);
  EXPECT_EQ(store::ErrorCode, 0);

  // Colours unlike any saved ones, so the checks below prove that a pop from the empty stack
  // reports its error and changes nothing: 2 on 5 is 52h and 6 on 1 is 16h.
  ui::SetColors(2, 5, 6, 1);
  ui::PopColors();
  EXPECT_EQ(store::ErrorCode, 217);
  EXPECT_EQ(store::ErrorText, "Empty Colors Stack [PopColors]");
  EXPECT_EQ(ui::NormalAttr(), 0x52);
  EXPECT_EQ(ui::EnhancedAttr(), 0x16);
}

TEST_F(ConsoleTest, InitConsoleEmptiesTheColourStackAndSetsDefaults) {
  ui::SetColors(1, 2, 3, 4);
  ui::PushColors();
  ui::PushColors();
  ui::InitConsole();
  EXPECT_EQ(ui::ColorStackDepth(), 0);
  EXPECT_EQ(ui::NormalAttr(), 0x07);
  EXPECT_EQ(ui::EnhancedAttr(), 0x70);
}

TEST_F(ConsoleTest, AdapterAndCursorShapesFollowTheDisplay) {
  EXPECT_EQ(ui::DetectAdapter(), 4);
  ui::ShowCursor();
  EXPECT_EQ(platform::CursorShape(), 0x0607);
  EXPECT_FALSE(ui::CursorHidden());
  EXPECT_EQ(ui::InsertCursorShape(), 0x0407);
  EXPECT_EQ(ui::OverwriteCursorShape(), 0x0607);
  ui::HideCursor();
  EXPECT_EQ(platform::CursorShape(), 0x2020);
  EXPECT_TRUE(ui::CursorHidden());

  // Switches to the other kind of display; InitConsole runs again before the adapter and cursor
  // shapes are asked for.
  platform::ResetMemoryConsole(true);
  ui::InitConsole();
  EXPECT_EQ(ui::DetectAdapter(), 0);
  ui::ShowCursor();
  EXPECT_EQ(platform::CursorShape(), 0x0C0D);
  EXPECT_EQ(ui::InsertCursorShape(), 0x070D);
  EXPECT_EQ(ui::OverwriteCursorShape(), 0x0C0D);
  // Switches back before TearDown, so that its InitConsole runs on the usual display.
  platform::ResetMemoryConsole(false);
}

TEST_F(ConsoleTest, ReadKeyGivesTheOneByteCodes) {
  platform::PressKeys({"Ctrl-PgUp", "F2", "PgDn", "Enter", "a", "Shift-Tab", "Ctrl-Home"});
  const int want[] = {
      platform::kKeyCtrlPgUp, platform::kKeyF2,      platform::kKeyPgDn, platform::kKeyEnter, 'a',
      platform::kKeyShiftTab, platform::kKeyCtrlHome};
  for (int w : want) EXPECT_EQ(ui::ReadKey(), w);
  // An empty queue after seven reads shows that each key, extended ones included, gave exactly one
  // code.
  EXPECT_FALSE(ui::KeyPressed());
  platform::PressKey("Esc");
  EXPECT_TRUE(ui::KeyPressed());
  EXPECT_EQ(ui::ReadKey(), platform::kKeyEsc);
}

TEST_F(ConsoleTest, BeepRingsOncePerTone) {
  ui::Beep();
  EXPECT_EQ(platform::BellCount(), 0) << "default count is 0";
  // The second argument is the number of tones, and each tone rings the bell once.
  ui::SetBeep(770, 3, 1);
  ui::Beep();
  EXPECT_EQ(platform::BellCount(), 3);
}

TEST_F(ConsoleTest, FileExistsOnlyForReadableFiles) {
  // mkdtemp writes the final name over the X characters, so this must be a writable array.
  char dir[] = "/tmp/console_testXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string file = std::string(dir) + "/LOG.CFG";
  std::FILE* f = std::fopen(file.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_TRUE(ui::FileExists(file));
  EXPECT_TRUE(ui::FileExists(std::string(dir) + "\\log.cfg")) << "DOS name, any case";
  EXPECT_FALSE(ui::FileExists(std::string(dir) + "/MISSING.CFG"));
  EXPECT_FALSE(ui::FileExists(dir)) << "a directory is not a file";
  EXPECT_FALSE(ui::FileExists(""));
  // A file that is not found is an ordinary answer and must not leave an engine error behind.
  EXPECT_EQ(store::ErrorCode, 0);
  // rmdir removes only an empty directory, so the file goes first.
  std::remove(file.c_str());
  rmdir(dir);
}

TEST_F(ConsoleTest, PrinterReadyForAWritablePath) {
  char dir[] = "/tmp/console_prnXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string out = std::string(dir) + "/lpt2.txt";
  setenv("FLYNOTE_LPT2", out.c_str(), 1);
  EXPECT_TRUE(ui::PrinterReady(2));
  EXPECT_NE(access(out.c_str(), F_OK), 0) << "asking must not create the file";
  // The parent directories do not exist, so the file could not be created on printing.
  setenv("FLYNOTE_LPT1", (std::string(dir) + "/no/such/dir/out.txt").c_str(), 1);
  EXPECT_FALSE(ui::PrinterReady(1));
  // Port 2 is ready at this point and port 1 is not, so false here fits port 1.
  EXPECT_FALSE(ui::PrinterReady(9)) << "other ports are port 1";
  // A CUPS destination is ready only when a server has it; here there is no server.
  setenv("CUPS_SERVER", (std::string(dir) + "/no-cupsd.sock").c_str(), 1);
  setenv("FLYNOTE_LPT1", "office_queue", 1);
  EXPECT_FALSE(ui::PrinterReady(1));
  unsetenv("FLYNOTE_LPT1");
  EXPECT_FALSE(ui::PrinterReady(1)) << "no default destination without a server";
  // The environment belongs to the whole process, so the variables are removed before later tests
  // run. The checks above are EXPECTs, which let a failing test still reach this cleanup.
  unsetenv("CUPS_SERVER");
  unsetenv("FLYNOTE_LPT2");
  rmdir(dir);
}

}  // namespace
