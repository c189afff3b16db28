/*
 * Table-driven checks of the conversions between stored values and the text a field shows for
 * them. A format row is turned into raw bytes by Variable, its picture is split into function bits
 * and a template, and FormatValue's text is compared with the expected one. Parsing runs the other
 * way: ParseValue fills a Variable, which is read back with the width of its kind, and one test
 * joins both directions. FormatTest fixes today's date through the environment, since two-digit
 * years and the text "t" are read relative to it.
 */
#include "ui/format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/pstring.h"
#include "store/table.h"
#include "ui/dates.h"

namespace {

// A variable of any kind, filled from a number or a text.
struct Variable {
  // Room for a length byte and 255 characters, the longest text one length byte can describe. The
  // zero fill matters: the round-trip test compares eight bytes, more than the integer kinds
  // write.
  alignas(8) unsigned char bytes[256] = {};

  // The number travels as a double, which holds a 32-bit integer exactly, and is narrowed here to
  // the kind's stored type. Only kKindText uses the text.
  Variable(int kind, double value, const char* text = "") {
    switch (kind) {
      case ui::kKindByte:
        Put(static_cast<std::int8_t>(value));
        break;
      case ui::kKindShort:
        Put(static_cast<std::int16_t>(value));
        break;
      case ui::kKindLogical:
        Put(static_cast<std::uint8_t>(value));
        break;
      case ui::kKindReal:
        Put(store::ToReal48(value));
        break;
      case ui::kKindText:
        // Length byte first and no terminator: "abc" becomes 3, 'a', 'b', 'c'. The copy takes its
        // count from the stored byte, so it cannot run past the buffer even if the length was cut
        // to eight bits.
        bytes[0] = static_cast<unsigned char>(std::strlen(text));
        std::memcpy(bytes + 1, text, bytes[0]);
        break;
      default:
        // Long, date, time and duration share this form: a 32-bit count, of days, seconds or
        // minutes for the last three.
        Put(static_cast<std::int32_t>(value));
        break;
    }
  }
  template <typename T>
  void Put(T v) {
    std::memcpy(bytes, &v, sizeof v);
  }
  template <typename T>
  T Get() const {
    T v;
    std::memcpy(&v, bytes, sizeof v);
    return v;
  }
};

double Days(int m, int d, int y) { return ui::DateToDays(m, d, y); }
double Clock(int h, int m, int s = 0) { return ui::TimeToSeconds(h, m, s); }

class FormatTest : public testing::Test {
 protected:
  // With today in 2026 the two-digit window runs from 1946 to 2045: "1/1/45" is 2045 and "1/1/46"
  // is 1946. Date rows are worked out for this day and would change with it.
  void SetUp() override { setenv("FLYNOTE_TODAY", "2026-12-21", 1); }
  void TearDown() override { unsetenv("FLYNOTE_TODAY"); }
};

struct FormatCase {
  int kind;
  double value;
  const char* text;  // for text variables
  int width;
  int decimals;
  const char* picture;
  // True asks for the text to be edited: no padding, and signs in plain form, so -12 with "@X" is
  // "-12" and not "  12DB".
  bool editing;
  const char* expected;
};

TEST_F(FormatTest, FormatValueByKindAndPicture) {
  // Shown numbers stand at the right of the width unless a function says otherwise, and one that
  // does not fit becomes a full width of asterisks. In a template "9" prints leading zeros and
  // fills the comma's place too, so 12 in "9,999" gives 00012. Rounding works on decimal digits:
  // 1.005 gives 1.01 although the nearest double lies just below it. A duration of 15 minutes is
  // 0.25 hours and shows as 0.3; 600000 minutes are 10000:00, eight characters, too many for six.
  const FormatCase cases[] = {
      // Integers: plain, too long, blank zero, signs and decorations.
      {ui::kKindLong, 12, "", 6, 0, "", false, "    12"},
      {ui::kKindLong, -12, "", 6, 0, "", false, "   -12"},
      {ui::kKindLong, 0, "", 6, 0, "", false, "     0"},
      {ui::kKindLong, 0, "", 6, 0, "@Z", false, ""},
      {ui::kKindLong, 1234567, "", 5, 0, "", false, "*****"},
      {ui::kKindLong, 1234567, "", 5, 0, "", true, "*****"},
      {ui::kKindLong, -12, "", 6, 0, "@X", false, "  12DB"},
      {ui::kKindLong, -12, "", 6, 0, "@(", false, "  (12)"},
      {ui::kKindLong, -12, "", 6, 0, "@$", false, "  $-12"},
      {ui::kKindLong, 12, "", 6, 0, "@C", false, "  12CR"},
      {ui::kKindLong, -12, "", 6, 0, "@C", false, "   -12"},
      {ui::kKindLong, 0, "", 6, 0, "@C", false, "   0CR"},
      {ui::kKindLong, 12, "", 6, 0, "@B", false, "12"},
      {ui::kKindLong, -12, "", 6, 0, "@B(", false, "(12)"},
      {ui::kKindLong, -2147483647 - 1, "", 11, 0, "", false, "-2147483648"},
      {ui::kKindByte, -5, "", 4, 0, "", false, "  -5"},
      {ui::kKindShort, 300, "", 4, 0, "", false, " 300"},
      {ui::kKindLong, -12, "", 6, 0, "@X", true, "-12"},
      {ui::kKindLong, 0, "", 6, 0, "@Z", true, "0"},
      // Numeric templates.
      {ui::kKindLong, 12, "", 6, 0, "9,999", false, " 00012"},
      {ui::kKindLong, 12, "", 6, 0, "#,###", false, "    12"},
      {ui::kKindLong, 1234, "", 6, 0, "#,###", false, " 1,234"},
      {ui::kKindLong, 12345, "", 6, 0, "9,999", false, "******"},
      {ui::kKindLong, 12, "", 6, 0, "**99", false, "  **12"},
      {ui::kKindLong, -12, "", 8, 0, "@$ ###", false, "    $-12"},
      {ui::kKindLong, 12, "", 6, 0, "12", true, "12"},
      // Reals round half away from zero on the decimal text.
      {ui::kKindReal, 12.345, "", 8, 2, "", false, "   12.35"},
      {ui::kKindReal, 0.25, "", 5, 1, "", false, "  0.3"},
      {ui::kKindReal, 0.15, "", 5, 1, "", false, "  0.2"},
      {ui::kKindReal, 2.5, "", 3, 0, "", false, "  3"},
      {ui::kKindReal, -2.5, "", 3, 0, "", false, " -3"},
      {ui::kKindReal, 9.96, "", 5, 1, "", false, " 10.0"},
      {ui::kKindReal, 1.005, "", 5, 2, "", false, " 1.01"},
      {ui::kKindReal, 2.675, "", 5, 2, "", false, " 2.68"},
      {ui::kKindReal, -0.125, "", 6, 2, "", false, " -0.13"},
      {ui::kKindReal, 0.004, "", 5, 2, "", false, " 0.00"},
      {ui::kKindReal, 0, "", 5, 2, "@Z", false, ""},
      {ui::kKindReal, 12.345, "", 8, 0, "###.##", false, "   12.35"},
      {ui::kKindReal, 5.5, "", 10, 0, "9,999.99", false, "  00005.50"},
      {ui::kKindReal, 0.05, "", 6, 0, "##.##", false, "  0.05"},
      {ui::kKindReal, 1234.5, "", 6, 0, "##.##", false, "******"},
      {ui::kKindReal, 12.345, "", 8, 2, "", true, "12.35"},
      {ui::kKindReal, -1.5, "", 8, 2, "", true, "-1.50"},
      {ui::kKindReal, 123456.0, "", 5, 2, "", true, "*****"},
      // Durations: decimal hours, or hours and minutes with "M".
      {ui::kKindDuration, 90, "", 5, 1, "", false, "  1.5"},
      {ui::kKindDuration, 15, "", 5, 1, "", false, "  0.3"},
      {ui::kKindDuration, 45, "", 5, 1, "", false, "  0.8"},
      {ui::kKindDuration, 0, "", 5, 1, "T", false, "  0.0"},
      {ui::kKindDuration, 0, "", 5, 1, "@Z", false, ""},
      {ui::kKindDuration, -90, "", 5, 1, "", false, " -1.5"},
      {ui::kKindDuration, 90, "", 6, 1, "M", false, "  1:30"},
      {ui::kKindDuration, 605, "", 6, 1, "M", false, " 10:05"},
      {ui::kKindDuration, -90, "", 6, 1, "M", false, " -1:30"},
      {ui::kKindDuration, -90, "", 6, 1, "@( M", false, "(1:30)"},
      {ui::kKindDuration, 0, "", 6, 1, "M", false, ""},
      {ui::kKindDuration, 600000, "", 6, 1, "M", false, "******"},
      {ui::kKindDuration, 90, "", 6, 1, "@B M", false, "1:30"},
      {ui::kKindDuration, 90, "", 6, 1, "", true, "1.5"},
      {ui::kKindDuration, 90, "", 6, 1, "M", true, "1:30"},
      {ui::kKindDuration, -90, "", 6, 1, "@( M", true, "-1:30"},
      // Logicals.
      {ui::kKindLogical, 1, "", 3, 0, "Y", false, "Yes"},
      {ui::kKindLogical, 0, "", 3, 0, "Y", false, "No"},
      {ui::kKindLogical, 1, "", 5, 0, "", false, "True"},
      {ui::kKindLogical, 0, "", 5, 0, "", true, "False"},
      {ui::kKindLogical, 2, "", 5, 0, "Y", false, ""},
      // Texts and their templates.
      {ui::kKindText, 0, "abc", 10, 0, "", false, "abc"},
      {ui::kKindText, 0, "12345", 10, 0, "~~-~~~", false, "12-345"},
      {ui::kKindText, 0, "12345", 10, 0, "@R ~~~-~~", false, "123-45"},
      {ui::kKindText, 0, "ab", 10, 0, "(~~~)", false, "(ab )"},
      {ui::kKindText, 0, "ab", 10, 0, "@R (~~~)", false, "( ab)"},
      {ui::kKindText, 0, "abcdef", 10, 0, "~~~", false, "abc"},
      {ui::kKindText, 0, "abcdef", 10, 0, "@R ~~~", false, "def"},
      {ui::kKindText, 0, "12345", 10, 0, "~~-~~~", true, "12345"},
      // Dates.
      {ui::kKindDate, Days(12, 21, 2026), "", 8, 0, "", false, "12/21/26"},
      {ui::kKindDate, Days(12, 21, 2026), "", 10, 0, "C", false, "12/21/2026"},
      {ui::kKindDate, Days(5, 3, 1961), "", 8, 0, "", false, "05/03/61"},
      {ui::kKindDate, Days(1, 5, 2005), "", 8, 0, "", true, "01/05/05"},
      // Edited, a year outside the two-digit window keeps its century; shown, it does not.
      {ui::kKindDate, Days(7, 4, 1930), "", 8, 0, "", true, "07/04/1930"},
      {ui::kKindDate, Days(7, 4, 1930), "", 8, 0, "", false, "07/04/30"},
      {ui::kKindDate, Days(3, 1, 2046), "", 8, 0, "", true, "03/01/2046"},
      {ui::kKindDate, Days(12, 31, 2045), "", 8, 0, "", true, "12/31/45"},
      {ui::kKindDate, -1, "", 8, 0, "", false, ""},
      {ui::kKindDate, -5, "", 8, 0, "C", true, ""},
      // Times of day.
      {ui::kKindTime, Clock(12, 30), "", 8, 0, "", false, "12:30 PM"},
      {ui::kKindTime, Clock(0, 30), "", 8, 0, "", false, "12:30 AM"},
      {ui::kKindTime, Clock(11, 59), "", 8, 0, "", false, "11:59 AM"},
      {ui::kKindTime, Clock(13, 5), "", 8, 0, "", false, "01:05 PM"},
      {ui::kKindTime, Clock(13, 5), "", 8, 0, "M", false, "13:05"},
      {ui::kKindTime, Clock(13, 5, 9), "", 11, 0, "S", false, "01:05:09 PM"},
      {ui::kKindTime, Clock(13, 5, 9), "", 8, 0, "MS", true, "13:05:09"},
      {ui::kKindTime, Clock(0, 0), "", 5, 0, "M", false, "00:00"},
      {ui::kKindTime, -1, "", 8, 0, "", false, ""},
  };
  for (const FormatCase& c : cases) {
    std::string tmpl = c.picture;
    ui::PictureFunctions functions = 0;
    // SplitPicture rewrites its first argument: "@( M" leaves "M" in tmpl and the parentheses bit
    // in functions.
    ui::SplitPicture(&tmpl, &functions);
    Variable var(c.kind, c.value, c.text);
    EXPECT_EQ(ui::FormatValue(var.bytes, c.kind, c.width, c.decimals, functions, tmpl, c.editing),
              c.expected)
        << "kind " << c.kind << " value " << c.value << " text \"" << c.text << "\" width "
        << c.width << " decimals " << c.decimals << " picture \"" << c.picture << "\""
        << (c.editing ? " editing" : "");
  }
}

TEST_F(FormatTest, TextVariableLengthIsBoundedByCapacity) {
  platform::PStr<4> text{};
  text.len = 200;  // damaged length byte
  std::memcpy(text.data, "abcd", 4);
  // The last argument is the capacity. The length byte claims 200 characters, the buffer has four,
  // and the smaller number must win or the read would run past the variable.
  EXPECT_EQ(ui::FormatValue(&text, ui::kKindText, 10, 0, 0, "", false, 4), "abcd");
}

struct SplitCase {
  const char* picture;
  ui::PictureFunctions functions;
  const char* tmpl;
};

TEST(SplitPicture, FunctionLettersAndTemplate) {
  // Letters count in either case and add up. One blank ends them and is dropped, while later
  // blanks belong to the template. A picture without "@" is all template, and a lone "@" is kept
  // as one too, with no function set.
  const SplitCase cases[] = {
      {"@!", ui::kFnUpper, ""},
      {"@Z ", ui::kFnBlankZero, ""},
      {"@!N", ui::kFnUpper | ui::kFnAlnum, ""},
      {"999", 0, "999"},
      {"@", 0, "@"},
      {"", 0, ""},
      {"@c X", ui::kFnCredit, "X"},
      {"@(Z 9,999", ui::kFnParens | ui::kFnBlankZero, "9,999"},
      {"@zq9", ui::kFnBlankZero | ui::kFnDigits, ""},
      {"@x$bR#a ~~ ~",
       ui::kFnDebit | ui::kFnDollar | ui::kFnLeft | ui::kFnRightFill | ui::kFnNumeric |
           ui::kFnAlpha,
       "~~ ~"},
  };
  for (const SplitCase& c : cases) {
    std::string picture = c.picture;
    // Starting with bits set shows that SplitPicture assigns its result: the "999" row expects 0
    // and would fail if bits were only added.
    ui::PictureFunctions functions = 0xFFFF;
    ui::SplitPicture(&picture, &functions);
    EXPECT_EQ(functions, c.functions) << c.picture;
    EXPECT_EQ(picture, c.tmpl) << c.picture;
  }
}

struct ParseCase {
  int kind;
  const char* text;
  double expected;
};

TEST_F(FormatTest, ParseValueNumbersDatesTimesDurations) {
  // Text that is no number, or a number past 32 bits, reads as 0, but a value too wide for a
  // smaller kind loses its upper bits: 300 in a byte is 300 - 256 = 44. Two date parts are month
  // and year, so "12/5" is 1 December 2005. Clock parts are limited rather than refused: "25:70"
  // ends at 23:59, and the minutes of "1:75" stop at 59, giving 60 + 59 = 119. Decimal hours are
  // multiplied by 60, so "0.3" is 18 minutes.
  const ParseCase cases[] = {
      {ui::kKindLong, "  12  ", 12},
      {ui::kKindLong, "-12", -12},
      {ui::kKindLong, "1,234", 1234},
      {ui::kKindLong, "abc", 0},
      {ui::kKindLong, "1-2", 0},
      {ui::kKindLong, "", 0},
      {ui::kKindLong, "99999999999", 0},
      {ui::kKindByte, "300", 44},
      {ui::kKindByte, "-1", -1},
      {ui::kKindShort, "-300", -300},
      {ui::kKindReal, ".5", 0.5},
      {ui::kKindReal, "-.5", -0.5},
      {ui::kKindReal, "12.35", 12.35},
      {ui::kKindReal, "1.2.3", 0},
      {ui::kKindReal, "1,234.5", 1234.5},
      {ui::kKindReal, "", 0},
      {ui::kKindLogical, "Yes", 1},
      {ui::kKindLogical, "t", 1},
      {ui::kKindLogical, "y", 1},
      {ui::kKindLogical, "True", 1},
      {ui::kKindLogical, "No", 0},
      {ui::kKindLogical, "", 0},
      {ui::kKindLogical, "abc", 0},
      {ui::kKindLogical, "No way", 1},
      // Two-digit years fall in the window around today (2026); four digits as typed.
      {ui::kKindDate, "12/21/26", Days(12, 21, 2026)},
      {ui::kKindDate, "5/3/61", Days(5, 3, 1961)},
      {ui::kKindDate, "1/1/45", Days(1, 1, 2045)},
      {ui::kKindDate, "1/1/46", Days(1, 1, 1946)},
      {ui::kKindDate, "1/1/00", Days(1, 1, 2000)},
      {ui::kKindDate, "12/21/2026", Days(12, 21, 2026)},
      {ui::kKindDate, "12/21/1926", Days(12, 21, 1926)},
      {ui::kKindDate, "3/2026", Days(3, 1, 2026)},
      {ui::kKindDate, "3/61", Days(3, 1, 1961)},
      {ui::kKindDate, "12/5", Days(12, 1, 2005)},
      {ui::kKindDate, "t", Days(12, 21, 2026)},
      {ui::kKindDate, "", -1},
      {ui::kKindDate, "  /  /  ", -1},
      {ui::kKindDate, "0/0/0", -1},
      {ui::kKindTime, "12:30 P", Clock(12, 30)},
      {ui::kKindTime, "12:30 A", Clock(0, 30)},
      {ui::kKindTime, "1:15 pm", Clock(13, 15)},
      {ui::kKindTime, "13:05", Clock(13, 5)},
      {ui::kKindTime, "25:70", Clock(23, 59)},
      {ui::kKindTime, "13:00 PM", Clock(12, 0)},
      {ui::kKindTime, "8:05:30", Clock(8, 5, 30)},
      {ui::kKindTime, "", -1},
      {ui::kKindTime, "7", Clock(7, 0)},
      {ui::kKindDuration, "1.5", 90},
      {ui::kKindDuration, "0.3", 18},
      {ui::kKindDuration, "0.25", 15},
      {ui::kKindDuration, "-.5", -30},
      {ui::kKindDuration, "1:30", 90},
      {ui::kKindDuration, "-1:30", -90},
      {ui::kKindDuration, "1:75", 119},
      {ui::kKindDuration, "", 0},
      {ui::kKindDuration, "99999999999", 0},
  };
  for (const ParseCase& c : cases) {
    // Begins with 77 because the buffer is otherwise zero, and the rows expecting 0 would pass
    // even if ParseValue stored nothing.
    Variable var(c.kind, 77);
    ui::ParseValue(c.text, var.bytes, c.kind);
    double got = 0;
    // A new kind that is not 32 bits wide needs a case here as well as in Variable's constructor;
    // read too wide, a byte of -1 would take in the zero fill after it.
    switch (c.kind) {
      case ui::kKindByte:
        got = var.Get<std::int8_t>();
        break;
      case ui::kKindShort:
        got = var.Get<std::int16_t>();
        break;
      case ui::kKindLogical:
        got = var.Get<std::uint8_t>();
        break;
      case ui::kKindReal:
        got = store::FromReal48(var.Get<store::Real48>());
        break;
      default:
        got = var.Get<std::int32_t>();
        break;
    }
    // 12.35 has no exact binary form and loses digits in the stored real, so the expected number
    // takes the same way through Real48 before the exact comparison.
    double want =
        c.kind == ui::kKindReal ? store::FromReal48(store::ToReal48(c.expected)) : c.expected;
    EXPECT_EQ(got, want) << "kind " << c.kind << " text \"" << c.text << "\"";
  }
}

TEST_F(FormatTest, ParseTextDropsTrailingBlanksAndKeepsCapacity) {
  platform::PStr<5> text{};
  // The last argument is the capacity: "hello world" is cut to its first five characters.
  ui::ParseValue("hello world   ", &text, ui::kKindText, 5);
  EXPECT_EQ(text.str(), "hello");
  ui::ParseValue("ab   ", &text, ui::kKindText, 5);
  EXPECT_EQ(text.str(), "ab");
}

TEST_F(FormatTest, DateWithoutYearTakesTheYearOfTheLastDateRead) {
  std::int32_t day = 0;
  // Reading a full date leaves its year behind as the default, so this call has to come first. The
  // year is kept in ui, and SetUp does not reset it.
  ui::ParseValue("12/21/2020", &day, ui::kKindDate);
  EXPECT_EQ(ui::DefaultYear(), 2020);
  // The trailing slash marks an empty year; two parts alone would be read as month and year.
  ui::ParseValue("3/4/", &day, ui::kKindDate);
  EXPECT_EQ(day, ui::DateToDays(3, 4, 2020));
}

// What a field shows reads back as the same value, for the values a logbook holds.
TEST_F(FormatTest, DisplayedTextReadsBackAsTheValue) {
  // No expected text: the value itself is the expectation. Durations shown in hours with one
  // decimal have to be multiples of 6 minutes, since 15 minutes show as 0.3 and would come back as
  // 18.
  struct Case {
    int kind;
    double value;
    int decimals;
    const char* picture;
  } cases[] = {
      {ui::kKindDuration, 90, 1, ""},
      {ui::kKindDuration, 90, 1, "M"},
      {ui::kKindDuration, -605, 1, "M"},
      {ui::kKindDuration, 6, 1, "T"},
      {ui::kKindDate, Days(12, 21, 2026), 0, ""},
      {ui::kKindDate, Days(5, 3, 1961), 0, ""},
      {ui::kKindDate, Days(2, 29, 1904), 0, "C"},
      {ui::kKindDate, Days(7, 4, 1930), 0, ""},
      {ui::kKindDate, Days(1, 1, 2099), 0, ""},
      {ui::kKindTime, Clock(0, 30), 0, ""},
      {ui::kKindTime, Clock(12, 30), 0, ""},
      {ui::kKindTime, Clock(23, 59), 0, "M"},
      {ui::kKindTime, Clock(13, 5, 9), 0, "S"},
      {ui::kKindLong, -123456, 0, ""},
      {ui::kKindLogical, 1, 0, "Y"},
      {ui::kKindLogical, 0, 0, ""},
      {ui::kKindReal, -12.25, 2, ""},
  };
  for (const Case& c : cases) {
    std::string tmpl = c.picture;
    ui::PictureFunctions functions = 0;
    ui::SplitPicture(&tmpl, &functions);
    Variable var(c.kind, c.value);
    // Formats as for editing, because the shown form loses information: 4 July 1930 would be
    // "07/04/30" and read back as 2030.
    std::string text = ui::FormatValue(var.bytes, c.kind, 12, c.decimals, functions, tmpl, true);
    Variable back(c.kind, -999);
    ui::ParseValue(text, back.bytes, c.kind);
    // Eight bytes take in the whole value, and those past its own size are zero in both buffers.
    EXPECT_EQ(std::memcmp(var.bytes, back.bytes, 8), 0)
        << "kind " << c.kind << " value " << c.value << " text \"" << text << "\"";
  }
}

TEST(ShortFormatters, DatesCountsDurationsFlags) {
  EXPECT_EQ(ui::FormatDate(ui::DateToDays(12, 21, 2026), 8), "12/21/26");
  // Ten columns add blanks, not the century, and five drop the day to leave month and year. Four
  // cut that short text: "12/26" becomes "12/2".
  EXPECT_EQ(ui::FormatDate(ui::DateToDays(12, 21, 2026), 10), "12/21/26  ");
  EXPECT_EQ(ui::FormatDate(ui::DateToDays(12, 21, 2026), 5), "12/26");
  EXPECT_EQ(ui::FormatDate(ui::DateToDays(12, 21, 2026), 4), "12/2");
  EXPECT_EQ(ui::FormatDate(-1, 8), "        ");
  EXPECT_EQ(ui::FormatLong(42, 6, true), "    42");
  EXPECT_EQ(ui::FormatLong(0, 6, true), "      ");
  EXPECT_EQ(ui::FormatLong(0, 6, false), "     0");
  // The smallest 32-bit number needs 11 characters. Twelve are asked for, yet ten asterisks come
  // back, so the width is held to ten.
  EXPECT_EQ(ui::FormatLong(-2147483647 - 1, 12, false), "**********");
  EXPECT_EQ(ui::FormatLong(1234567, 5, false), "*****");
  EXPECT_EQ(ui::FormatDuration(90, 9, 1, true, "T"), "      1.5");
  EXPECT_EQ(ui::FormatDuration(0, 9, 1, true, "T"), "         ");
  EXPECT_EQ(ui::FormatDuration(0, 9, 1, false, "T"), "      0.0");
  EXPECT_EQ(ui::FormatDuration(75, 9, 1, true, "M"), "     1:15");
  // The width is held to 20 here: 16 blanks and the four characters of "1:15".
  EXPECT_EQ(ui::FormatDuration(75, 30, 1, true, "M"), std::string(16, ' ') + "1:15");
  EXPECT_EQ(ui::FormatYesNo(true), "Yes");
  EXPECT_EQ(ui::FormatYesNo(false), "No ");
}

}  // namespace
