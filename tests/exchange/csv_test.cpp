// The CSV reader and writer, the text conversions and the value forms of exchanged files.
#include "exchange/csv.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/files.h"
#include "ui/dates.h"

namespace {

namespace fs = std::filesystem;

// Fixture that feeds CSV text to the reader through a real file, because CsvOpen takes a path.
// Rows() writes the text, drains the reader and returns the cells, while the error and the
// starting lines come back through pointers. The tests that need a fault or the last line number
// write file_ and run the reader loop themselves.
class CsvReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps test programs running at the same time from overwriting
    // each other's file.
    file_ = fs::temp_directory_path() / ("flynote_csv_" + std::to_string(::getpid()) + ".csv");
  }
  void TearDown() override { fs::remove(file_); }

  // Every row of the text, or the reader's error after the rows before it.
  std::vector<std::vector<std::string>> Rows(const std::string& text, std::string* error,
                                             std::vector<long>* lines = nullptr) {
    // The unnamed stream dies at the end of this statement, which flushes and closes the file
    // before CsvOpen reads it. Binary mode keeps the line ends as the test wrote them.
    std::ofstream(file_, std::ios::binary) << text;
    exchange::CsvReader r;
    // EXPECT rather than ASSERT, because an ASSERT returns without a value and cannot stand in a
    // function that returns rows.
    EXPECT_EQ(exchange::CsvOpen(&r, file_.string()), 0);
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> cells;
    long line = 0;
    // CsvNextRow answers false both at the end of the file and on an error, so a test tells the
    // two apart by the error text.
    while (exchange::CsvNextRow(&r, &cells, &line, error)) {
      rows.push_back(cells);
      if (lines) lines->push_back(line);
    }
    exchange::CsvClose(&r);
    return rows;
  }

  fs::path file_;
};

TEST_F(CsvReaderTest, QuotedCellsKeepCommasQuotesAndLineBreaks) {
  std::string error;
  std::vector<long> lines;
  // The text mixes CRLF and LF line ends, and its last row ends in empty cells, which must come
  // back as empty strings and not be dropped.
  auto rows = Rows(
      "Date,Comments,PIC\r\n"
      "2024-01-02,\"Hold, then \"\"VOR\"\" 32\",1.5\r\n"
      "2024-01-03,\"two\nlines\",2\n"
      "2024-01-04,,\n",
      &error, &lines);
  EXPECT_EQ(error, "");
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[1], (std::vector<std::string>{"2024-01-02", "Hold, then \"VOR\" 32", "1.5"}));
  EXPECT_EQ(rows[2], (std::vector<std::string>{"2024-01-03", "two\nlines", "2"}));
  EXPECT_EQ(rows[3], (std::vector<std::string>{"2024-01-04", "", ""}));
  // A row's line is where it starts; a line break inside quotes counts.
  EXPECT_EQ(lines, (std::vector<long>{1, 2, 3, 5}));
}

TEST_F(CsvReaderTest, ByteOrderMarkIsSkippedAndSemicolonsAreTakenAsTheSeparator) {
  std::string error;
  // The byte order mark is a literal of its own because the D of Date is a hex digit and would be
  // read as part of the last escape. With semicolons between the cells, the unquoted comma in 1,5
  // is plain text.
  auto rows = Rows(
      "\xEF\xBB\xBF"
      "Date;Total;Remarks\n2024-01-02;1,5;\"a;b\"\n",
      &error);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][0], "Date");
  EXPECT_EQ(rows[1], (std::vector<std::string>{"2024-01-02", "1,5", "a;b"}));
}

TEST_F(CsvReaderTest, AQuoteLeftOpenIsAnError) {
  std::string error;
  auto rows = Rows("a,b\n1,\"never closed\n2,3\n", &error);
  EXPECT_EQ(rows.size(), 1u);
  EXPECT_EQ(error, "a quoted cell is not closed");
}

// A file that fails to read part-way says so in the system's words, not as a code.
TEST_F(CsvReaderTest, AReadFailureIsSaidInWords) {
  std::string text = "Date,Remarks\n";
  while (text.size() < 300000) text += "2024-01-02,a remark long enough to fill the buffer\n";
  std::ofstream(file_, std::ios::binary) << text;
  exchange::CsvReader r;
  ASSERT_EQ(exchange::CsvOpen(&r, file_.string()), 0);
  // Armed after CsvOpen, so that the next file call, a read, fails and not the opening. The text
  // is made large so that reading is still to be done at this point.
  platform::FailFileCallAt(1, platform::kDosAccessDenied);
  std::vector<std::string> cells;
  long line = 0;
  std::string error;
  while (exchange::CsvNextRow(&r, &cells, &line, &error)) {
  }
  platform::FailFileCallAt(0);
  exchange::CsvClose(&r);
  // rfind with position 0 looks for the prefix at the very start; the size check below then makes
  // sure that a reason follows it.
  EXPECT_EQ(error.rfind("the file cannot be read: ", 0), 0u) << error;
  EXPECT_EQ(error.find("DOS"), std::string::npos) << error;
  EXPECT_GT(error.size(), std::string("the file cannot be read: ").size()) << error;
}

TEST(CsvWriter, QuotesOnlyWhatNeedsIt) {
  exchange::CsvWriter w;
  exchange::CsvAddRow(&w, {"plain", "a,b", "say \"hi\"", "two\nlines", " padded", ""});
  EXPECT_EQ(w.text, "plain,\"a,b\",\"say \"\"hi\"\"\",\"two\nlines\",\" padded\",\r\n");
}

TEST(CsvText, FormulaLikeTextsGetOneApostropheMoreAndLoseItWhenRead) {
  struct Case {
    const char* text;
    const char* cell;
  };
  // A text that starts with = + - @, tab or CR, also behind apostrophes of its own, gets one
  // apostrophe more. '=1+1 must become ''=1+1: written as it stands, it would lose its own
  // apostrophe when read and come back as =1+1. 'quoted' hides no formula start and stays.
  const Case cases[] = {
      {"=1+1", "'=1+1"},   {"+44", "'+44"},  {"-5 kts", "'-5 kts"},
      {"@home", "'@home"}, {"\tx", "'\tx"},  {"\rx", "'\rx"},
      {"'=1+1", "''=1+1"}, {"''-", "'''-"},  {"'quoted'", "'quoted'"},
      {"'", "'"},          {"", ""},         {"a=b", "a=b"},
      {" =x", " =x"},      {"N1-2", "N1-2"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(exchange::CsvCellFromText(c.text), c.cell) << c.text;
    EXPECT_EQ(exchange::CsvTextFromCell(c.cell), c.text) << c.cell;
  }
}

TEST(CsvText, Cp437RoundTripsThroughUtf8) {
  std::string all;
  // The counter is an int, since an unsigned char could not pass 0xFF and the loop would not end.
  for (int b = 0x20; b <= 0xFF; ++b) {
    if (b != 0x7F) all.push_back(static_cast<char>(b));
  }
  int changed = 0;
  EXPECT_EQ(exchange::Utf8ToCp437(exchange::Cp437ToUtf8(all), &changed), all);
  EXPECT_EQ(changed, 0);
}

TEST(CsvText, Utf8IsFoldedToCodePage437WhereItCanBe) {
  struct Case {
    const char* utf8;
    const char* cp437;
    int changed;
  };
  // The count is of characters replaced, not of characters written: two quotes, a dash and an
  // ellipsis make 4, though the ellipsis becomes three dots. Literals are split where the next
  // letter, such as d, would be read as a hex digit.
  const Case cases[] = {
      {"Z\xC3\xBCrich", "Z\x81rich", 0},  // u umlaut is in the code page
      {"caf\xC3\xA9", "caf\x82", 0},      // e acute too
      {"\xC5\x81\xC3\xB3"
       "d\xC5\xBA",
       "L\xA2"
       "dz",
       2},                           // L stroke, o acute (kept), z acute
      {"\xC5\xA0koda", "Skoda", 1},  // S caron loses its caron
      {"\xE2\x80\x9Cquoted\xE2\x80\x9D \xE2\x80\x93 ok\xE2\x80\xA6", "\"quoted\" - ok...", 4},
      {"\xE2\x9C\x88 jet", "? jet", 1},  // an airplane sign has no stand-in
      {"\xE9t\xE9", "\x82t\x82", 0},     // Latin-1 bytes that are not UTF-8
  };
  for (const Case& c : cases) {
    int changed = 0;
    EXPECT_EQ(exchange::Utf8ToCp437(c.utf8, &changed), c.cp437) << c.utf8;
    EXPECT_EQ(changed, c.changed) << c.utf8;
  }
}

TEST(CsvValues, Dates) {
  struct Case {
    const char* text;
    bool ok;
    int month, day, year;
  };
  // Slashes mean month first, dots day first. A year of two digits is taken with slashes (3/7/24)
  // but refused in the ISO form (24-01-10). A time after the date is dropped, other trailing text
  // is refused. 2100 is no leap year, being divisible by 100 but not by 400.
  const Case cases[] = {
      {"2024-02-29", true, 2, 29, 2024},
      {"2024-02-29 13:45", true, 2, 29, 2024},
      {"2024-02-29T13:45:00Z", true, 2, 29, 2024},
      {"02/29/2024", true, 2, 29, 2024},
      {"3/7/24", true, 3, 7, 2024},
      {"29.02.2024", true, 2, 29, 2024},
      {"2023-02-29", false, 0, 0, 0},  // not a leap year
      {"2100-02-29", false, 0, 0, 0},
      {"2024-13-01", false, 0, 0, 0},
      {"2024-04-31", false, 0, 0, 0},
      {"2024-00-10", false, 0, 0, 0},
      {"24-01-10", false, 0, 0, 0},
      {"yesterday", false, 0, 0, 0},
      {"2024-01-10x", false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    std::int32_t day = 0;
    EXPECT_EQ(exchange::ParseCsvDate(c.text, &day), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(day, ui::DateToDays(c.month, c.day, c.year)) << c.text;
    }
  }
  std::int32_t none = 0;
  // A blank cell is a valid "no date" and gives -1, which IsoDate turns back into an empty text.
  EXPECT_TRUE(exchange::ParseCsvDate("  ", &none));
  EXPECT_EQ(none, -1);
  EXPECT_EQ(ui::IsoDate(2451545), "2000-01-01");
  EXPECT_EQ(ui::IsoDate(-1), "");
}

TEST(CsvValues, DurationsCountsAndTimes) {
  struct Duration {
    const char* text;
    bool ok;
    std::int32_t minutes;
  };
  // Decimal hours are rounded to the nearest minute: 0.01 is 0.6 minutes and gives 1, 0.008 is
  // 0.48 and gives 0. The colon form wants two digits of minutes below 60, so 1:5 and 1:60 are
  // refused.
  const Duration durations[] = {
      {"1.5", true, 90},        {"1,5", true, 90}, {"1:30", true, 90},    {"0:05", true, 5},
      {".2", true, 12},         {"2", true, 120},  {"0.01", true, 1},     {"0.008", true, 0},
      {"9999.9", true, 599994}, {"", true, 0},     {"1000000", false, 0}, {"--1", false, 0},
      {"1:60", false, 0},       {"1:5", false, 0}, {"abc", false, 0},     {"1.5h", false, 0},
      {"1.2.3", false, 0},      {".", false, 0},
  };
  for (const Duration& d : durations) {
    // No case expects -7, so a parser that answers true without storing a value is caught.
    std::int32_t v = -7;
    EXPECT_EQ(exchange::ParseCsvDuration(d.text, &v), d.ok) << d.text;
    if (d.ok) {
      EXPECT_EQ(v, d.minutes) << d.text;
    }
  }
  // Two decimals of an hour carry every whole minute back unchanged.
  for (std::int32_t m = 0; m <= 600; ++m) {
    std::int32_t back = -1;
    ASSERT_TRUE(exchange::ParseCsvDuration(exchange::FormatDecimalHours(m), &back)) << m;
    ASSERT_EQ(back, m);
    ASSERT_TRUE(exchange::ParseCsvDuration(exchange::FormatHoursMinutes(m), &back)) << m;
    ASSERT_EQ(back, m);
  }

  std::int32_t n = 0;
  EXPECT_TRUE(exchange::ParseCsvCount("12", &n));
  EXPECT_EQ(n, 12);
  EXPECT_FALSE(exchange::ParseCsvCount("1.5", &n));
  EXPECT_FALSE(exchange::ParseCsvCount("- 2", &n));
  EXPECT_FALSE(exchange::ParseCsvCount("100000", &n));

  struct Time {
    const char* text;
    bool ok;
    std::int32_t seconds;
  };
  // Times are seconds after midnight: 13 * 3600 + 45 * 60 = 49500. An empty cell gives -1 because
  // 0 is midnight. Without a colon four digits are needed, so 945 is refused.
  const Time times[] = {{"13:45", true, 49500},
                        {"1345", true, 49500},
                        {"07:05:09", true, 25509},
                        {"2024-01-02 13:45", true, 49500},
                        {"", true, -1},
                        {"24:00", false, 0},
                        {"12:60", false, 0},
                        {"945", false, 0}};
  for (const Time& t : times) {
    std::int32_t v = 0;
    EXPECT_EQ(exchange::ParseCsvTime(t.text, &v), t.ok) << t.text;
    if (t.ok) {
      EXPECT_EQ(v, t.seconds) << t.text;
    }
  }
  EXPECT_EQ(exchange::FormatClock(49500), "13:45");
  EXPECT_EQ(exchange::FormatClock(25509), "07:05:09");
}

// A quote left open swallows the rest of the file: it is reported on the line its row
// starts on, also when quoted line breaks came before it in the row.
TEST_F(CsvReaderTest, AQuoteLeftOpenIsReportedWhereItsRowStarts) {
  struct Case {
    const char* text;
    std::size_t rows;  // read before the error
    long line;
  };
  const Case cases[] = {
      {"a,b\n1,2\n3,\"open\n4,5\n6,7\n", 2, 3},
      {"a,b\r\n1,\"two\r\nlines\"\r\n3,\"open\r\n4,5\r\n", 2, 4},
      {"a,b\n\"x\ny\",\"open\n4,5\n", 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::ofstream(file_, std::ios::binary) << c.text;
    exchange::CsvReader r;
    ASSERT_EQ(exchange::CsvOpen(&r, file_.string()), 0);
    std::vector<std::string> cells;
    std::string error;
    long line = 0;
    std::size_t rows = 0;
    while (exchange::CsvNextRow(&r, &cells, &line, &error)) ++rows;
    exchange::CsvClose(&r);
    EXPECT_EQ(error, "a quoted cell is not closed");
    EXPECT_EQ(rows, c.rows);
    EXPECT_EQ(line, c.line);
  }
}

// Whatever a field of the tables holds is read back: durations of 7 digits of minutes and
// negative ones, counts of 5 digits, dates of any year a date can be typed with; one past
// is refused.
TEST(CsvValues, EveryValueAFieldHoldsIsRead) {
  // -1 and -59 have zero whole hours, so their sign must survive in front of the 0.
  for (std::int32_t m : {exchange::kCsvMostMinutes, exchange::kCsvMostMinutes - 1, 720000, 599994,
                         -1, -59, -61, exchange::kCsvLeastMinutes}) {
    std::int32_t back = 0;
    ASSERT_TRUE(exchange::ParseCsvDuration(exchange::FormatDecimalHours(m), &back))
        << exchange::FormatDecimalHours(m);
    EXPECT_EQ(back, m);
    ASSERT_TRUE(exchange::ParseCsvDuration(exchange::FormatHoursMinutes(m), &back))
        << exchange::FormatHoursMinutes(m);
    EXPECT_EQ(back, m);
  }
  struct Case {
    const char* text;
    bool ok;
    std::int32_t value;
  };
  // 166666:39 is 166666 * 60 + 39 = 9999999, the largest value. 166666.65 gives the same 39
  // minutes, while .66 is 39.6, rounds to 40 and no longer fits. On the negative side the limit
  // has one digit less.
  const Case durations[] = {
      {"166666:39", true, 9999999},
      {"166666:40", false, 0},
      {"166666.65", true, 9999999},
      {"166666.66", false, 0},
      {"12000", true, 720000},
      {"-16666:39", true, -999999},
      {"-16666:40", false, 0},
      {"-0.5", true, -30},
      {"-", false, 0},
      {"1-", false, 0},
      {"1234567", false, 0},
  };
  for (const Case& c : durations) {
    std::int32_t v = 0;
    EXPECT_EQ(exchange::ParseCsvDuration(c.text, &v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
  const Case counts[] = {
      {"99999", true, 99999}, {"100000", false, 0}, {"-9999", true, -9999},
      {"-10000", false, 0},   {"-", false, 0},      {"007", true, 7},
  };
  for (const Case& c : counts) {
    std::int32_t v = 0;
    EXPECT_EQ(exchange::ParseCsvCount(c.text, &v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
  for (std::int32_t day : {ui::DateToDays(1, 1, 1), ui::DateToDays(12, 31, 9999),
                           ui::DateToDays(6, 15, 1750), ui::DateToDays(2, 29, 3000 + 24)}) {
    std::int32_t back = 0;
    ASSERT_TRUE(exchange::ParseCsvDate(ui::IsoDate(day), &back)) << ui::IsoDate(day);
    EXPECT_EQ(back, day);
  }
  std::int32_t day = 0;
  // The day before 1 January of year 1, the earliest date tried above, is refused.
  EXPECT_FALSE(exchange::ParseCsvDate("0000-12-31", &day));
}

}  // namespace
