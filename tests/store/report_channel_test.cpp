// The report channel: screen and alternate-file switches, opening, appending, failures.
#include "store/report_channel.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/files.h"
#include "platform/memconsole.h"
#include "store/core.h"
#include "tests/store/table_test_support.h"

namespace {

using namespace tabletest;

// Sends report text through the store's global switches and checks where it lands: in the bytes of
// the alternate file, or in the rows of an in-memory console. The file tests name a file, switch
// writing on, write, then set an empty name to close the file before reading it back. Switches and
// open file outlive a test object, so TearDown resets them before the base class cleans up.
class ReportChannelTest : public TableTest {
 protected:
  void SetUp() override {
    TableTest::SetUp();
    platform::ResetMemoryConsole();
  }
  void TearDown() override {
    store::SetAlternateOff();
    store::SetAlternateTo("");
    store::SetConsoleOff();
    TableTest::TearDown();
  }
};

TEST_F(ReportChannelTest, AlternateFileGetsTheLinesOnceSwitchedOn) {
  // Outer blanks are dropped, the name is upper-cased, and .TXT is added because no extension was
  // given.
  store::SetAlternateTo("  report  ");
  ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
  EXPECT_TRUE(store::AlternateOpen());
  EXPECT_EQ(store::AlternateFileName(), "REPORT.TXT");
  store::ReportWriteLn("not yet");  // the switch is still off
  store::SetAlternateOn();
  store::SetConsoleOff();
  store::ReportWrite("Total: ");
  store::ReportWriteLn("12.5");
  store::ReportWriteLn();
  EXPECT_EQ(store::ErrorCode, 0);
  store::SetAlternateOff();
  store::SetAlternateTo("");
  EXPECT_FALSE(store::AlternateOpen());
  EXPECT_EQ(ReadBytes("REPORT.TXT"), "Total: 12.5\r\n\r\n");
  // "not yet" was written before SetConsoleOff, so a blank row also shows that the console switch
  // starts off.
  EXPECT_EQ(platform::ScreenRow(0), std::string(80, ' '));
  store::SetAlternateTo("   ");  // closing again does nothing
  EXPECT_EQ(store::ErrorCode, 0);
}

TEST_F(ReportChannelTest, AppendWordAppendsOnlyToAnExistingFile) {
  store::SetAlternateTo("log.prn APPEND");
  EXPECT_EQ(store::AlternateFileName(), "LOG.PRN");
  store::SetAlternateOn();
  store::ReportWriteLn("one");
  store::SetAlternateTo("");
  store::SetAlternateTo("LOG.PRN append");
  store::SetAlternateOn();
  store::ReportWriteLn("two");
  store::SetAlternateTo("LOG.PRN");  // no APPEND: replaced
  store::ReportWriteLn("three");
  store::SetAlternateTo("");
  EXPECT_EQ(ReadBytes("LOG.PRN"), "three\r\n");
  // No SetAlternateOn follows, yet "four" is written: the switch stays on across closing and
  // reopening.
  store::SetAlternateTo("log.prn append");
  store::ReportWriteLn("four");
  store::SetAlternateTo("");
  EXPECT_EQ(ReadBytes("LOG.PRN"), "three\r\nfour\r\n");
}

TEST_F(ReportChannelTest, BothSwitchesOffWritesNowhere) {
  // A stale code, to show that a write clears it even when nothing is output.
  store::ErrorCode = 5;
  store::ReportWriteLn("lost");
  EXPECT_EQ(store::ErrorCode, 0);
  EXPECT_EQ(platform::ScreenRow(0), std::string(80, ' '));
  store::SetAlternateOn();  // no file open: stays off
  EXPECT_FALSE(store::AlternateOn());
}

TEST_F(ReportChannelTest, ConsoleSwitchShowsTheText) {
  store::SetConsoleOn();
  store::ReportWriteLn("on screen");
  store::ReportWrite("next");
  EXPECT_EQ(platform::ScreenAt(0, 0, 9), "on screen");
  EXPECT_EQ(platform::ScreenAt(1, 0, 4), "next");
}

TEST_F(ReportChannelTest, FailuresAreReported) {
  store::SetAlternateTo("NODIR\\OUT");
  EXPECT_NE(store::ErrorCode, 0);
  EXPECT_EQ(store::ErrorText, "Error creating alternate file: NODIR\\OUT.TXT");
  EXPECT_FALSE(store::AlternateOpen());
  EXPECT_EQ(store::AlternateFileName(), "");
  store::SetAlternateOn();
  EXPECT_FALSE(store::AlternateOn());

  store::SetAlternateTo("OUT");
  store::SetAlternateOn();
  platform::FailFileCallAt(1);
  store::ReportWriteLn("doomed");
  EXPECT_EQ(store::ErrorCode, 101);
  EXPECT_EQ(store::ErrorText, "Output error, alternate file: OUT.TXT");
  // The fault hits one call only. The lost line is not retried, so the file ends up with just this
  // one.
  store::ReportWriteLn("fine");
  EXPECT_EQ(store::ErrorCode, 0);
  store::SetAlternateTo("");
  EXPECT_EQ(ReadBytes("OUT.TXT"), "fine\r\n");
}

}  // namespace
