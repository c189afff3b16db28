// The aircraft listing: pages of 54 aircraft in identification order to a file (golden of
// the second page) and to a printer on a path (form feeds between pages), the message for
// an empty table, and ESC stopping the listing.
#include "reports/aircraftlist.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "logbook/tables.h"
#include "platform/video.h"
#include "platform/video_internal.h"
#include "services/config.h"
#include "store/table.h"
#include "tests/logbook/logbook_test_support.h"
#include "ui/screenlib.h"
#include "ui/windows_internal.h"

namespace {

using logbook::Aircraft;
using logbooktest::Queue;
using logbooktest::ReadBytes;

class AircraftListTest : public logbooktest::LogbookTest {
 protected:
  void SetUp() override {
    LogbookTest::SetUp();
    ui::OpenScreenLibrary(1, "FNSCRN.COL", true);
  }
  void TearDown() override {
    unsetenv("FLYNOTE_LPT1");
    LogbookTest::TearDown();
  }
  // n aircraft, appended in reverse identification order so that the index does the sort.
  static void Seed(int n) {
    ASSERT_FALSE(logbook::OpenLogbookTables()) << store::ErrorText;
    store::Select(logbook::kPilotArea);
    logbook::Pilot.PilotName = "JANE Q. AVIATOR";
    store::Replace();
    store::Select(logbook::kAircraftArea);
    for (int i = n; i >= 1; --i) {
      store::ClearRecord();
      char id[16];
      std::snprintf(id, sizeof id, "N%03dAB", i);
      Aircraft.AircraftId = id;
      Aircraft.MakeModel = i % 2 ? "C172 SKYHAWK" : "PA-28-181";
      Aircraft.Category = "AIR ";
      Aircraft.Class = i % 3 ? "SEL " : "MEL ";
      Aircraft.TypeRating = i % 5 == 0;
      // Aircraft 7's tags fill all 34 characters.
      Aircraft.Tags = i == 7 ? std::string(34, 'T') : std::string("IFR GPS");
      store::Append();
      ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
    }
    store::CloseDatabases();
  }
  void Run(const std::vector<std::string>& keys) {
    Queue(keys);
    reports::AircraftListing();
    EXPECT_EQ(platform::PendingKeys(), 0);
    EXPECT_EQ(ui::WindowStackDepth(), 0);
  }
  static std::vector<std::string> Lines(const std::string& text) {
    return flynotetest::SplitLines(text);
  }
};

TEST_F(AircraftListTest, FiftyFiveAircraftToAFile) {
  Seed(55);
  Run({"Right", "Enter", "'list.txt", "Enter"});
  std::string text = ReadBytes("LIST.TXT");
  std::vector<std::string> lines = Lines(text);
  // Page 1: 6 heading lines and 54 aircraft, then two empty lines; page 2: 6 and 1.
  ASSERT_EQ(lines.size(), 6u + 54u + 2u + 6u + 1u);
  EXPECT_EQ(lines[6].substr(0, 12), "    N001AB  ");
  EXPECT_EQ(lines[59].substr(4, 6), "N054AB");
  EXPECT_EQ(lines[60], "");
  EXPECT_EQ(lines[61], "");
  // Aircraft 7's tags end in column 75 after the margin.
  EXPECT_EQ(lines[12].size(), 79u);
  EXPECT_EQ(lines[12].substr(45), std::string(34, 'T'));
  // The second page is the golden.
  std::string page2;
  for (std::size_t i = 62; i < lines.size(); ++i) page2 += lines[i] + "\r\n";
  std::string path = std::string(FLYNOTE_SOURCE_DIR) + "/tests/reports/golden/aircraft_page2.txt";
  if (getenv("FLYNOTE_UPDATE_GOLDENS") != nullptr) logbooktest::WriteBytes(path, page2);
  EXPECT_EQ(page2, ReadBytes(path));
}

TEST_F(AircraftListTest, PagesOnAPrinterEndWithAFormFeed) {
  struct Case {
    int aircraft;
    int formFeedsBetween;
  };
  const Case cases[] = {{54, 0}, {55, 1}, {109, 2}};
  for (const Case& c : cases) {
    std::string lpt = (dir_ / "lpt1.out").string();
    std::filesystem::remove(lpt);
    setenv("FLYNOTE_LPT1", lpt.c_str(), 1);
    services::Config->NormalWidth[0] = 80;
    Seed(c.aircraft);
    Run({"Enter"});
    std::string out = ReadBytes(lpt);
    int between = 0;
    for (std::size_t at = out.find("\f\r\n"); at != std::string::npos;
         at = out.find("\f\r\n", at + 1))
      ++between;
    EXPECT_EQ(between, c.formFeedsBetween) << c.aircraft;
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back(), '\f') << c.aircraft;
    // Headings, aircraft, the form feeds' lines and the closing form feed.
    EXPECT_EQ(Lines(out).size(),
              static_cast<std::size_t>(c.aircraft + 6 * (c.formFeedsBetween + 1) +
                                       c.formFeedsBetween + 1))
        << c.aircraft;
    std::filesystem::remove("AIRCRAFT.TBL");
    std::filesystem::remove("AIRCRAFT.IND");
  }
}

TEST_F(AircraftListTest, NoAircraftSaysSoAndPrintsNothing) {
  Seed(0);
  Run({"Enter"});
  EXPECT_EQ(console_.CountShowing("There are no aircraft records on file."), 1);
  EXPECT_FALSE(logbooktest::Exists("LOG.TXT"));
}

// A table whose every record is marked deleted lists none, but its page of headings is
// written and the notice says where and how long.
TEST_F(AircraftListTest, AllDeletedWritesThePageOfHeadings) {
  Seed(3);
  ASSERT_FALSE(logbook::OpenLogbookTables());
  store::Select(logbook::kAircraftArea);
  for (store::GoTop(); !store::Eof(); store::SKIP(1)) store::DeleteRec();
  ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
  store::CloseDatabases();
  Run({"Right", "Enter", "'list.txt", "Enter"});
  std::vector<std::string> lines = Lines(ReadBytes("LIST.TXT"));
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[1].substr(0, 27), "    Aircraft Listing Report");
  EXPECT_EQ(lines[4].substr(0, 12), "    AIRCRAFT");
  const std::string notice = "Report written to " + (dir_ / "LIST.TXT").string() + ": 6 lines.";
  EXPECT_EQ(platform::PendingKeyNotice(), notice);
}

TEST_F(AircraftListTest, EscStopsTheListingAndTheFileIsClosed) {
  Seed(20);
  Run({"Right", "Enter", "'esc.txt", "Enter", "Esc"});
  std::vector<std::string> lines = Lines(ReadBytes("ESC.TXT"));
  EXPECT_EQ(lines.size(), 6u) << "the heading only: ESC was waiting before the first aircraft";
  // Stopped is not called written.
  EXPECT_EQ(platform::PendingKeyNotice(),
            "Report stopped: only its first 6 lines went to " + (dir_ / "ESC.TXT").string() + ".");
  // The next report opens the file anew.
  Run({"Right", "Enter", "'esc.txt", "Enter", "Y"});
  EXPECT_EQ(Lines(ReadBytes("ESC.TXT")).size(), 26u);
  EXPECT_EQ(platform::PendingKeyNotice(),
            "Report written to " + (dir_ / "ESC.TXT").string() + ": 26 lines.");
}

}  // namespace
