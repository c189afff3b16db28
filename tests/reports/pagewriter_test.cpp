// The report page writer: placements on the line buffer as a case table, the bytes of a
// text file, of a printer on a path (codes, lines, form feed) and the lines of a PDF
// document read back with pdftotext.
#include "reports/pagewriter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/keys.h"
#include "platform/video.h"
#include "platform/video_internal.h"
#include "services/config.h"
#include "services/destination.h"
#include "store/report_channel.h"
#include "tests/logbook/logbook_test_support.h"
#include "ui/console.h"

namespace {

using logbooktest::ReadBytes;
using logbooktest::WriteBytes;

class PageWriterTest : public logbooktest::LogbookTest {
 protected:
  void TearDown() override {
    unsetenv("FLYNOTE_LPT1");
    logbooktest::LogbookTest::TearDown();
  }
  // A printer on a file in the scratch directory.
  std::string PrinterFile() {
    std::string path = (dir_ / "lpt1.out").string();
    setenv("FLYNOTE_LPT1", path.c_str(), 1);
    return path;
  }
};

// One line built by placements on a fresh buffer, written to a file with margin 0.
struct Placement {
  int column;
  std::string text;
};
struct PlacementCase {
  const char* what;
  int width;
  std::vector<Placement> placed;
  std::string line;  // as written, without CR LF
};

TEST_F(PageWriterTest, PlacementsOnTheLineBuffer) {
  const std::string long200(200, 'a');
  const PlacementCase cases[] = {
      {"all blanks change nothing", 20, {{3, "    "}}, ""},
      {"ten characters at column 0 of 76", 76, {{0, "ABCDEFGHIJ"}}, "ABCDEFGHIJ"},
      {"two texts keep their places",
       79,
       {{61, "12345"}, {67, "ABCDEFGH"}},
       std::string(61, ' ') + "12345 ABCDEFGH"},
      {"later overwrites earlier", 20, {{2, "XXXXXX"}, {4, "ab"}}, "  XXabXX"},
      {"trailing blanks do not blank what lies right",
       20,
       {{2, "XXXXXX"}, {2, "ab   "}},
       "  abXXXX"},
      {"leading blanks stay", 20, {{0, "XXXXXX"}, {0, "  7"}}, "  7XXX"},
      {"at the end is added after the last character", 10, {{10, "END"}}, "          END"},
      {"beyond the end is added without a gap", 10, {{40, "END"}}, "          END"},
      {"a text running past the end lengthens the line", 10, {{8, "ABCD"}}, "        ABCD"},
      {"nothing beyond 255 is kept",
       80,
       {{70, long200}},
       std::string(70, ' ') + long200.substr(0, 185)},
      {"a fresh line wider than 255 is 255 blanks",
       300,
       {{254, "XY"}},
       std::string(254, ' ') + "X"},
  };
  for (const PlacementCase& c : cases) {
    reports::OpenReport(services::kDestFile, c.width, 0, 0, "PLACE.TXT");
    for (const Placement& p : c.placed) reports::PutReportText(p.column, p.text);
    reports::WriteReportLine();
    reports::CloseReport();
    EXPECT_FALSE(reports::ReportFailed()) << c.what;
    EXPECT_EQ(ReadBytes("PLACE.TXT"), c.line + "\r\n") << c.what;
  }
}

TEST_F(PageWriterTest, MarginRulesEmptyLinesAndPagesInATextFile) {
  reports::OpenReport(services::kDestFile, 80, 60, 4, "report");
  EXPECT_EQ(services::Config->OutputFileName.str(), "report");
  EXPECT_FALSE(store::ConsoleOn());
  reports::WriteReportLine();  // an empty line is the margin alone
  reports::PutReportText(0, "kept");
  reports::WriteReportRule('=', 76);  // the buffer is not touched by a rule
  reports::SkipReportLines(2);
  reports::SkipReportLines(0);
  reports::SkipReportLines(-3);
  reports::WriteReportLine();
  reports::EndReportPage();
  reports::PutReportText(5, "page 2   ");
  reports::WriteReportLine();
  reports::CloseReport();
  EXPECT_TRUE(store::ConsoleOn());
  EXPECT_FALSE(store::AlternateOpen());
  EXPECT_FALSE(reports::ReportFailed());
  // The report channel adds ".TXT" to a name without a dot.
  EXPECT_EQ(ReadBytes("REPORT.TXT"), "    \r\n    " + std::string(76, '=') +
                                         "\r\n\r\n\r\n    kept\r\n\r\n\r\n         page 2\r\n");
}

TEST_F(PageWriterTest, LongNameIsWrittenWholeAndAFailedFileIsReported) {
  // The settings keep the first 12 characters; the file gets the whole name.
  reports::OpenReport(services::kDestFile, 80, 0, 0, "ABCDEFGH.TXTXYZ");
  EXPECT_EQ(services::Config->OutputFileName.str(), "ABCDEFGH.TXT");
  reports::WriteReportLine();
  reports::CloseReport();
  EXPECT_TRUE(logbooktest::Exists("ABCDEFGH.TXTXYZ"));
  EXPECT_FALSE(logbooktest::Exists("ABCDEFGH.TXT"));

  // A report file in a directory that is not there: the report says it failed, with the
  // channel's words, in an ERROR box.
  platform::PressKeys({"Enter"});
  reports::OpenReport(services::kDestFile, 80, 0, 0, "NODIR\\X.TXT");
  reports::PutReportText(0, "lost");
  reports::WriteReportLine();
  reports::CloseReport();
  EXPECT_TRUE(reports::ReportFailed());
  EXPECT_NE(reports::ReportFailureText().find("Error creating alternate file"), std::string::npos)
      << reports::ReportFailureText();
  EXPECT_EQ(console_.CountShowing("ERROR  -"), 1);
}

TEST_F(PageWriterTest, AFailedReportLeavesTheOldFileAsItWas) {
  // Each file call of the report in turn fails. A report that says it failed leaves the old
  // file whole and no temporary file; one that says it succeeded is there whole.
  const std::string old = "the old report\r\n";
  const std::string fresh = "new line 0\r\nnew line 1\r\nnew line 2\r\n";
  int failures = 0;
  for (long n = 1; n < 40; ++n) {
    WriteBytes("REPORT.TXT", old);
    console_.screens.clear();
    platform::ResetMemoryConsole();
    platform::PressKeys({"Enter"});
    platform::FailFileCallAt(n);
    reports::OpenReport(services::kDestFile, 80, 0, 0, "report");
    for (int i = 0; i < 3; ++i) {
      reports::PutReportText(0, "new line " + std::to_string(i));
      reports::WriteReportLine();
    }
    reports::CloseReport();
    bool reached = !platform::FileFaultPending();
    platform::FailFileCallAt(0);
    if (reports::ReportFailed()) {
      EXPECT_EQ(ReadBytes("REPORT.TXT"), old) << n;
      EXPECT_EQ(console_.CountShowing("ERROR  -"), 1) << n;
      ++failures;
    } else {
      EXPECT_EQ(ReadBytes("REPORT.TXT"), fresh) << n;
    }
    for (const auto& e : std::filesystem::directory_iterator("."))
      EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << n;
    if (!reached) break;  // the report made fewer than n calls
  }
  // Creating, the write of the lines (one block), opening and committing, and the rename
  // can each fail.
  EXPECT_GE(failures, 5);
}

// A remark with accents and a ruled box: UTF-8 in the file by default, the code page's own
// bytes when FLYNOTE_TEXT asks for them; line ends as they are either way.
TEST_F(PageWriterTest, TextFilesAreUtf8UnlessCodePage437IsAskedFor) {
  struct {
    const char* setting;  // FLYNOTE_TEXT, nullptr: unset
    std::string bytes;
  } cases[] = {
      {nullptr, "Jos\xc3\xa9 M\xc3\xbcller \xe2\x95\x90\xc2\xbd\r\n"},
      {"utf-8", "Jos\xc3\xa9 M\xc3\xbcller \xe2\x95\x90\xc2\xbd\r\n"},
      {"cp437", "Jos\x82 M\x81ller \xcd\xab\r\n"},
      {"CP437", "Jos\x82 M\x81ller \xcd\xab\r\n"},
  };
  for (const auto& c : cases) {
    if (c.setting != nullptr)
      setenv("FLYNOTE_TEXT", c.setting, 1);
    else
      unsetenv("FLYNOTE_TEXT");
    reports::OpenReport(services::kDestFile, 80, 0, 0, "REMARK.TXT");
    reports::PutReportText(0, "Jos\x82 M\x81ller \xcd\xab");
    reports::WriteReportLine();
    reports::CloseReport();
    EXPECT_FALSE(reports::ReportFailed()) << reports::ReportFailureText();
    EXPECT_EQ(ReadBytes("REMARK.TXT"), c.bytes) << (c.setting ? c.setting : "(unset)");
  }
  unsetenv("FLYNOTE_TEXT");
}

TEST_F(PageWriterTest, PrinterOnAPathGetsCodesLinesAndTheFormFeed) {
  std::string out = PrinterFile();
  WriteBytes(out, "earlier job\f");  // a path is appended to
  services::Config->NormalWidth[0] = 80;
  services::Config->CanCompress[0] = 1;
  services::Config->CompressedWidth[0] = 132;
  services::Config->CompressCodes[0] = " 27, 15 ";
  services::Config->ResetCodes[0] = "27,64";
  reports::OpenReport(services::kDestPrinter1, 132, 60, 4, "LOG.TXT");
  reports::PutReportText(0, "first");
  reports::WriteReportLine();
  reports::EndReportPage();
  reports::WriteReportRule('-', 3);
  reports::CloseReport();
  EXPECT_FALSE(reports::ReportFailed()) << reports::ReportFailureText();
  EXPECT_EQ(ReadBytes(out), "earlier job\f\x1b\x0f    first\r\n\f\r\n    ---\r\n\x1b\x40\f");
  // No text file was written for a printed report.
  EXPECT_FALSE(logbooktest::Exists("LOG.TXT"));

  // A report no wider than the normal width gets no compress codes; the reset codes go
  // whenever the printer can compress.
  WriteBytes(out, "");
  reports::OpenReport(services::kDestPrinter1, 80, 0, 4, "LOG.TXT");
  reports::PutReportText(0, "x");
  reports::WriteReportLine();
  reports::CloseReport();
  EXPECT_EQ(ReadBytes(out), "    x\r\n\x1b\x40\f");
}

TEST_F(PageWriterTest, PrinterThatCannotBeOpenedIsReported) {
  setenv("FLYNOTE_LPT1", (dir_ / "missing" / "lpt").c_str(), 1);
  platform::PressKeys({"Enter"});
  reports::OpenReport(services::kDestPrinter1, 80, 0, 4, "LOG.TXT");
  reports::WriteReportLine();
  reports::CloseReport();
  EXPECT_TRUE(reports::ReportFailed());
  EXPECT_NE(reports::ReportFailureText().find("Printer-1"), std::string::npos);
  EXPECT_EQ(console_.CountShowing("ERROR  -"), 1);
}

TEST_F(PageWriterTest, PrinterThatGoesAwayEndsTheJobNotTheProgram) {
  // A pipe whose reader takes a little and leaves: the writes meet a broken pipe.
  std::string fifo = (dir_ / "lpt.fifo").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  setenv("FLYNOTE_LPT1", fifo.c_str(), 1);
  std::thread reader([&] {
    int fd = open(fifo.c_str(), O_RDONLY);
    char buf[16];
    if (fd >= 0) {
      (void)!read(fd, buf, sizeof buf);
      close(fd);
    }
  });
  platform::PressKeys({"Enter"});
  reports::OpenReport(services::kDestPrinter1, 80, 0, 4, "LOG.TXT");
  for (int i = 0; i < 20000 && !reports::ReportFailed(); ++i) {
    reports::PutReportText(0, "a line of the report that goes nowhere");
    reports::WriteReportLine();
  }
  reports::CloseReport();
  reader.join();
  EXPECT_TRUE(reports::ReportFailed());
  EXPECT_NE(reports::ReportFailureText().find("Printer-1"), std::string::npos);
  EXPECT_EQ(console_.CountShowing("ERROR  -"), 1);
}

using flynotetest::RunCommand;

// The value of a pdfinfo field ("Pages:     2").
std::string InfoField(std::string info, const std::string& name) {
  info.insert(0, "\n");
  std::size_t at = info.find("\n" + name + ":");
  if (at == std::string::npos) return "(none)";
  std::size_t end = info.find('\n', at + 1);
  return ui::TrimLeft(info.substr(at + name.size() + 2, end - at - name.size() - 2));
}

TEST_F(PageWriterTest, PdfFileHoldsTheLinesOnePagePerReportPage) {
  reports::SetReportTitle("TALLY SHEET");
  reports::OpenReport(services::kDestFile, 80, 0, 4, "sheet.pdf");
  reports::WriteReportRule('=', 76);
  reports::PutReportText(0, "A. PILOT");
  reports::PutReportText(65, "TALLY SHEET");
  reports::WriteReportLine();
  reports::EndReportPage();
  reports::PutReportText(10, "second page");
  reports::WriteReportLine();
  reports::CloseReport();
  ASSERT_FALSE(reports::ReportFailed()) << reports::ReportFailureText();
  ASSERT_TRUE(logbooktest::Exists("SHEET.PDF"));
  EXPECT_FALSE(logbooktest::Exists("SHEET.PDF.part"));
  EXPECT_EQ(ReadBytes("SHEET.PDF").substr(0, 5), "%PDF-");
  std::string info = RunCommand("pdfinfo SHEET.PDF 2>&1");
  EXPECT_EQ(InfoField(info, "Title"), "TALLY SHEET") << info;
  EXPECT_EQ(InfoField(info, "Pages"), "2") << info;
  std::string first = RunCommand("pdftotext -layout -f 1 -l 1 SHEET.PDF - 2>&1");
  EXPECT_NE(first.find(std::string(76, '=') + "\nA. PILOT" + std::string(57, ' ') + "TALLY SHEET"),
            std::string::npos)
      << first;
  std::string second = RunCommand("pdftotext -layout -f 2 -l 2 SHEET.PDF - 2>&1");
  EXPECT_NE(second.find("second page"), std::string::npos) << second;
}

// A PDF report of several pages goes to the document a page at a time. Each file call of it
// in turn fails, then the disk fills, then the report fails for a reason of its own: a report
// that says it failed leaves the old file whole and no temporary file; one that says it
// succeeded has every page.
TEST_F(PageWriterTest, AFailedPdfReportLeavesTheOldFileAsItWas) {
  const std::string old = "the old report";
  auto report = [](const char* why) {
    reports::OpenReport(services::kDestFile, 80, 20, 4, "log.pdf");
    for (int page = 1; page <= 3; ++page) {
      if (page > 1) reports::EndReportPage();
      for (int i = 0; i < 20; ++i) {
        reports::PutReportText(0, "page " + std::to_string(page) + " line " + std::to_string(i));
        reports::WriteReportLine();
      }
    }
    if (why != nullptr) reports::FailReport(why);
    reports::CloseReport();
  };
  int failures = 0;
  for (long n = 1; n < 40; ++n) {
    SCOPED_TRACE("file call " + std::to_string(n));
    WriteBytes("LOG.PDF", old);
    console_.screens.clear();
    platform::ResetMemoryConsole();
    platform::PressKeys({"Enter"});
    platform::FailFileCallAt(n);
    report(nullptr);
    bool reached = !platform::FileFaultPending();
    platform::FailFileCallAt(0);
    if (reports::ReportFailed()) {
      EXPECT_EQ(ReadBytes("LOG.PDF"), old);
      EXPECT_EQ(console_.CountShowing("ERROR  -"), 1);
      ++failures;
    } else {
      EXPECT_EQ(InfoField(RunCommand("pdfinfo LOG.PDF 2>&1"), "Pages"), "3");
      std::string last = RunCommand("pdftotext -layout -f 3 -l 3 LOG.PDF - 2>&1");
      EXPECT_NE(last.find("page 3 line 19"), std::string::npos) << last;
    }
    for (const auto& e : std::filesystem::directory_iterator("."))
      EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << n;
    if (!reached) break;
  }
  EXPECT_GE(failures, 4);  // creating, the write, committing, the rename

  const std::string path = std::filesystem::current_path().string() + "/LOG.PDF";
  struct {
    const char* what;
    std::int64_t room;  // bytes the disk takes, -1: as many as it needs
    const char* why;    // the report's own reason to fail
    std::string failure;
  } cases[] = {
      {"full disk", 100, nullptr, path + ": No space left on device"},
      {"the report's own reason", -1, "stopped by the test", "stopped by the test"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes("LOG.PDF", old);
    platform::PressKeys({"Enter"});
    platform::SetDiskFullAfter(c.room);
    report(c.why);
    platform::SetDiskFullAfter(-1);
    EXPECT_TRUE(reports::ReportFailed());
    EXPECT_EQ(reports::ReportFailureText(), c.failure);
    EXPECT_EQ(ReadBytes("LOG.PDF"), old);
  }
}

// A report that went through says where it went and how many lines it has, on the bottom
// row at the next key wait; that key takes the notice away and goes on to its reader. A
// failed report says nothing of the kind.
TEST_F(PageWriterTest, DeliveredReportSaysWhereAndHowLong) {
  std::string lpt = PrinterFile();
  const std::string home = std::filesystem::current_path().string();
  struct Case {
    const char* what;
    int destination;
    const char* name;
    std::string done;
  };
  const Case cases[] = {
      {"text file", services::kDestFile, "sheet",
       "Report written to " + home + "/SHEET.TXT: 4 lines."},
      {"PDF document", services::kDestFile, "sheet.pdf",
       "Report written to " + home + "/SHEET.PDF: 2 lines on 2 pages."},
      {"printer on a path", services::kDestPrinter1, "LOG.TXT",
       "Report sent to Printer-1 (" + lpt + "): 2 lines."},
      {"file that cannot be written", services::kDestFile, "NODIR\\X.TXT", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    console_.screens.clear();
    logbooktest::Queue({"Enter", "'x"});
    reports::OpenReport(c.destination, 80, 0, 0, c.name);
    reports::PutReportText(0, "one");
    reports::WriteReportLine();
    // Two empty lines in a text file (which has 4 lines then), a new page in a PDF.
    reports::EndReportPage();
    reports::PutReportText(0, "two");
    reports::WriteReportLine();
    reports::CloseReport();
    EXPECT_EQ(reports::ReportDoneText(), c.done);
    if (c.done.empty()) {
      // The ERROR box took the Enter; no notice waits.
      EXPECT_EQ(console_.CountShowing("ERROR  -"), 1);
      EXPECT_EQ(platform::PendingKeyNotice(), "");
      EXPECT_EQ(ui::ReadKey(), 'x');
      continue;
    }
    EXPECT_EQ(ui::ReadKey(), platform::kKeyEnter) << "the key goes on";
    ASSERT_FALSE(console_.screens.empty());
    std::string bottom = console_.screens.back().substr(24 * 81, 80);
    EXPECT_EQ(bottom, c.done + std::string(80 - c.done.size(), ' '));
    // The next key wait shows the screen as it was.
    EXPECT_EQ(ui::ReadKey(), 'x');
    EXPECT_EQ(console_.screens.back().substr(24 * 81, 80).find("Report"), std::string::npos);
  }
}

// A notice longer than a row takes the two bottom rows, broken at a blank.
TEST_F(PageWriterTest, LongNoticeTakesTwoRows) {
  std::string path = "/" + std::string(40, 'd') + "/" + std::string(20, 'f') + ".TXT";
  std::string text = "Report written to " + path + ": 12 lines.";
  platform::PostKeyNotice(text);
  platform::PressKeys({"Esc"});
  EXPECT_EQ(ui::ReadKey(), platform::kKeyEsc);
  std::string screen = console_.screens.back();
  auto row = [&](int r) {
    return ui::TrimRight(screen.substr(static_cast<std::size_t>(r) * 81, 80));
  };
  EXPECT_EQ(row(23), "Report written to");
  EXPECT_EQ(row(24), path + ": 12 lines.");
}

}  // namespace
