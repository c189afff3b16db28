// Report files where a Linux user names them: a long path with .pdf typed into the FILE
// name, "~" and names relative to where the program was started, a bare name in the home,
// a named pipe written into, a folder refused.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "logbook/tables.h"
#include "platform/output.h"
#include "reports/pagewriter.h"
#include "reports/tally.h"
#include "services/config.h"
#include "store/table.h"
#include "tests/logbook/logbook_test_support.h"
#include "ui/dates.h"
#include "ui/screenlib.h"

namespace {

namespace fs = std::filesystem;
using logbooktest::Queue;
using logbooktest::ReadBytes;

class ReportOutputTest : public logbooktest::LogbookTest {
 protected:
  void SetUp() override {
    LogbookTest::SetUp();
    ui::OpenScreenLibrary(1, "FNSCRN.COL", true);
    // The program was started in start/ and works in its home (the scratch folder).
    fs::create_directories(dir_ / "start" / "reports");
    fs::create_directories(dir_ / "pilot");
    fs::current_path(dir_ / "start");
    platform::RememberStartDirectory();
    fs::current_path(dir_);
    const char* home = ::getenv("HOME");
    savedHome_ = home ? home : "";
    ::setenv("HOME", (dir_ / "pilot").c_str(), 1);
    ASSERT_FALSE(logbook::OpenLogbookTables()) << store::ErrorText;
    store::Select(logbook::kFlightArea);
    store::ClearRecord();
    logbook::Flight.Date = ui::DateToDays(3, 1, 2026);
    logbook::Flight.AircraftId = "N123AB  ";
    logbook::Flight.FlightTime = 90;
    logbook::Flight.PicDay = 90;
    logbook::Flight.DepartureTime = logbook::Flight.ArrivalTime = -1;
    store::Append();
    ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
    store::CloseDatabases();
  }
  void TearDown() override {
    ::setenv("HOME", savedHome_.c_str(), 1);
    LogbookTest::TearDown();
  }
  // The tally sheet calculated and sent to FILE under the typed name.
  void PrintTallyTo(const std::string& typed, const std::vector<std::string>& after = {}) {
    std::vector<std::string> keys = {"C", "P", "Right", "Enter", "'" + typed, "Enter"};
    keys.insert(keys.end(), after.begin(), after.end());
    keys.push_back("Esc");
    Queue(keys);
    reports::TallySheet();
    EXPECT_EQ(platform::PendingKeys(), 0);
  }
  std::string savedHome_;
};

TEST_F(ReportOutputTest, ALongNameWithPdfWritesThatPdfWhereAShellWouldPutIt) {
  const std::string longName = "reports/logbook2026-annual-summary-for-the-examiner.pdf";
  struct Case {
    std::string typed;
    fs::path written;
  };
  const Case cases[] = {
      {longName, dir_ / "start" / longName},
      {"~/logbook2026.pdf", dir_ / "pilot" / "logbook2026.pdf"},
      {(dir_ / "pilot" / "Tally Sheet.pdf").string(), dir_ / "pilot" / "Tally Sheet.pdf"},
      {"./tally", dir_ / "start" / "tally.TXT"},
      // A bare name keeps going to the home, in capitals.
      {"logbook2026.pdf", dir_ / "LOGBOOK2026.PDF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    console_.screens.clear();
    PrintTallyTo(c.typed);
    ASSERT_TRUE(fs::exists(c.written));
    EXPECT_EQ(reports::ReportFilePath(), c.written.string());
    bool pdf = c.written.extension() != ".TXT";
    EXPECT_EQ(ReadBytes(c.written.string()).substr(0, 5), pdf ? "%PDF-" : "    =");
  }
  EXPECT_FALSE(fs::exists(dir_ / "LOGBOOK2026F.TXT"));
}

TEST_F(ReportOutputTest, TheFileNameFieldScrollsInsideItsBox) {
  const std::string longName = "reports/logbook2026-annual-summary-for-the-examiner.pdf";
  PrintTallyTo(longName);
  bool tailShown = false;
  for (const std::string& s : console_.screens) {
    if (s.find("File Name") != std::string::npos &&
        s.find("for-the-examiner.pdf") != std::string::npos)
      tailShown = true;
  }
  EXPECT_TRUE(tailShown);
}

TEST_F(ReportOutputTest, APdfReportGoesIntoANamedPipeAndAFolderIsRefused) {
  const std::string pipe = (dir_ / "start" / "report.pdf").string();
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  std::string got;
  std::thread reader([&] {
    int fd = ::open(pipe.c_str(), O_RDONLY);
    char buffer[4096];
    ssize_t n;
    while (fd >= 0 && (n = ::read(fd, buffer, sizeof buffer)) > 0) got.append(buffer, n);
    if (fd >= 0) ::close(fd);
  });
  PrintTallyTo("./report.pdf");
  reader.join();
  EXPECT_FALSE(reports::ReportFailed()) << reports::ReportFailureText();
  EXPECT_EQ(got.substr(0, 5), "%PDF-");
  EXPECT_NE(got.find("%%EOF"), std::string::npos);
  EXPECT_TRUE(fs::is_fifo(pipe));

  // A folder's name: said on the dialogue's last row, and the destination is chosen again.
  console_.screens.clear();
  PrintTallyTo("./reports", {"Right", "Enter", "'./reports/sheet.pdf", "Enter"});
  EXPECT_TRUE(console_.Saw("reports is a folder."));
  EXPECT_TRUE(fs::is_directory(dir_ / "start" / "reports"));
  EXPECT_TRUE(fs::exists(dir_ / "start" / "reports" / "sheet.pdf"));
}

}  // namespace
