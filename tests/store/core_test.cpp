// The error core: messages, the halt report, the error text, the COUNTRY date format.
#include "store/core.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <string>

#include "platform/memconsole.h"
#include "store/table.h"
#include "tests/store/table_test_support.h"

namespace {

using namespace tabletest;

// Checks the store's error globals, ErrorCode and ErrorText, and the date format picked from the
// COUNTRY environment variable. These globals and the in-memory console outlive a test, so tests
// that depend on them set them first. A halt ends the process, so it runs in a death-test child,
// whose exit handler copies the screen to stderr for matching.
TEST(CoreTest, MessagesByCode) {
  // The last three codes have no message of their own, 0 included, and get the fallback text.
  const struct {
    int code;
    const char* text;
  } cases[] = {
      {2, "File not found"},
      {17, "Cannot rename across drives"},
      {101, "Disk write error"},
      {162, "Hardware failure"},
      {210, "Not a dBASE data file"},
      {216, "Invalid size"},
      {224, "Cyclical relationship detected"},
      {253, "Not enough memory for spooler buffer"},
      {254, "Zerur internal error"},
      {230, "Undefined error"},
      {0, "Undefined error"},
      {7, "Undefined error"},
  };
  for (const auto& c : cases) EXPECT_STREQ(store::ErrorMessage(c.code), c.text) << c.code;
}

TEST(CoreTest, TakeErrorTextEmptiesIt) {
  store::ErrorText = "detail";
  EXPECT_EQ(store::TakeErrorText(), "detail");
  EXPECT_EQ(store::TakeErrorText(), "");
}

TEST(CoreTest, HaltWithoutAnErrorDoesNothing) {
  platform::ResetMemoryConsole();
  store::ErrorCode = 0;
  store::ErrorHalt();
  EXPECT_EQ(platform::ScreenRow(0), std::string(80, ' '));
  EXPECT_EQ(platform::ScreenRow(1), std::string(80, ' '));
}

// Trailing blanks go and each row ends in "|", so a blank row becomes a lone "|" and the pattern
// can pin row breaks.
void DumpScreen() {
  std::string all;
  for (int r = 0; r < 6; ++r) {
    std::string row = platform::ScreenRow(r);
    while (!row.empty() && row.back() == ' ') row.pop_back();
    all += row + "|";
  }
  std::fprintf(stderr, "%s\n", all.c_str());
}

TEST_F(TableTest, HaltReportsAndEndsWithTheCode) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        platform::ResetMemoryConsole();
        std::atexit(DumpScreen);
        store::SetErrorHaltOn();
        char vars[8];
        store::USE("X", vars, sizeof vars);
      },
      ::testing::ExitedWithCode(2),
      "\\|Program halted\\.\\|Error #   2 \\(File not found\\)\\|"
      "Failure to open X\\.DBF \\[OpenDbf\\]\\|");
}

// Leading zeros and outer blanks do not matter: "044" gives 2, "34 " gives 6.
TEST(CoreTest, CountrySetsTheDateFormat) {
  const struct {
    const char* value;  // nullptr: unset
    int format;
  } cases[] = {
      {"044", 2}, {" 49", 5}, {"001", 0}, {"39", 3}, {"033", 4},
      {"34 ", 6}, {"81", 0},  {"1", 0},   {"", 0},
  };
  for (const auto& c : cases) {
    // Starting from 3 shows that cases expecting 0 really write it.
    store::DateFormat = 3;
    setenv("COUNTRY", c.value, 1);
    store::GetCountryInfo();
    EXPECT_EQ(store::DateFormat, c.format) << "[" << c.value << "]";
  }
  unsetenv("COUNTRY");
  store::DateFormat = 0;
  store::GetCountryInfo();
  EXPECT_EQ(store::DateFormat, 0);
  store::DateFormat = 0;
}

TEST(CoreTest, RaiseCutsTheTextAndHaltsOnlyWhenOn) {
  // With halting on, the raise below would end the test process.
  store::SetErrorHaltOff();
  store::RaiseStoreError(220, std::string(300, 'x'));
  EXPECT_EQ(store::ErrorCode, 220);
  // Of the 300 characters, the last 45 are dropped.
  EXPECT_EQ(store::ErrorText.size(), 255u);
  store::ClearError();
  EXPECT_EQ(store::ErrorCode, 0);
  EXPECT_EQ(store::ErrorText, "");
}

}  // namespace
