// The destination dialogue as the pilot works it (keys through a recording console), the
// width limits, the printer code lists as case tables.
#include "services/destination.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/video.h"
#include "platform/video_internal.h"
#include "services/config.h"
#include "services/destination_internal.h"
#include "store/core.h"
#include "tests/services/screen_recorder.h"
#include "tests/support/test_support.h"
#include "ui/console.h"
#include "ui/fields.h"
#include "ui/windows.h"

namespace {

using servicestest::ScreenRecorder;

// A text counts as a number only if it starts with a digit or a sign and digits follow. "12x"
// stops at the x and gives 12, yet "1-2" gives 0, and so do a leading blank, a lone sign and the
// eleven-digit number. The byte range is not applied here: 300 and -3 come back as they are, and
// CodeBytes leaves such codes out.
TEST(CodeListTest, CodeValue) {
  struct Case {
    const char* text;
    int value;
  };
  const Case cases[] = {
      {"27,15", 27}, {"15", 15}, {"300", 300}, {"+15", 15}, {"-3", -3},         {"1-2", 0},
      {"", 0},       {" 15", 0}, {"abc", 0},   {"12x", 12}, {"99999999999", 0}, {"-", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(services::CodeValue(c.text), c.value) << c.text;
}

// CodeBytes splits the list at the commas and sends one byte for a code from 1 to 255. Others drop
// out without stopping the rest: "0,256,x,-1,15" still sends the single byte 15, and an empty
// place in "27,,64" or after a last comma adds nothing.
TEST(CodeListTest, BytesSentForACodeList) {
  struct Case {
    const char* list;
    std::string bytes;
  };
  const Case cases[] = {
      {"27,15", "\x1b\x0f"},
      // Blanks around a code are ignored: the second code is sent, no lone ESC.
      {"27, 15", "\x1b\x0f"},
      {"  27 ,  15  ", "\x1b\x0f"},
      {"300", ""},
      {"15", "\x0f"},
      {"", ""},
      {"   ", ""},
      {"0,256,x,-1,15", "\x0f"},
      {"27,,64", "\x1b\x40"},
      {"27,15,", "\x1b\x0f"},
      {"1,255", std::string("\x01\xff", 2)},
  };
  for (const Case& c : cases) EXPECT_EQ(services::CodeBytes(c.list), c.bytes) << c.list;
}

// Runs the dialogue in a scratch folder, with printer 1 led to a file there through FLYNOTE_LPT1.
// ChooseDestination returns only when the box is answered, so a test queues its keys on screen
// first, then calls, then looks at the answer, the shots and the keys left over.
class DestinationTest : public ::testing::Test {
 protected:
  // The scratch folder comes first because the printer path is built from it. The dialogue state
  // is reset before services::Config is touched, and a missing Config ends the test here, ahead of
  // the first write through it.
  void SetUp() override {
    ASSERT_TRUE(scratch_.Enter("dest"));
    dir_ = scratch_.path();
    servicestest::ResetDialogState();
    ASSERT_NE(services::Config, nullptr);
    // The name a cancelled or refused choice must leave standing; the file name tests compare
    // against it.
    services::Config->OutputFileName = "LOG.TXT";
    lpt_ = (dir_ / "lpt1.out").string();
    setenv("FLYNOTE_LPT1", lpt_.c_str(), 1);
  }
  // The variable is removed so that a later test does not print to a path in a folder that is
  // gone.
  void TearDown() override {
    unsetenv("FLYNOTE_LPT1");
    services::FreeConfig();
    scratch_.Leave();
  }
  void Type(const std::string& text) { screen.Type(text); }
  // FILE chosen in the destination box, then the keys: "=text" types the text, any other
  // is a key's name. The box's answer.
  int ChooseFileTyping(const std::vector<std::string>& keys) {
    // With kReportOptions the box offers PRINTER-1, FILE and CANCEL, so a single Right reaches
    // FILE.
    screen.Press({"Right", "Enter"});
    for (const std::string& k : keys) {
      if (k[0] == '=') {
        Type(k.substr(1));
      } else {
        screen.Press({k});
      }
    }
    return services::ChooseDestination("Choose destination for TALLY SHEET.", 80,
                                       services::kReportOptions);
  }
  // Sets slot 0, which belongs to printer 1; printer 2 has slot 1.
  void SetPrinter(int normal, bool compress, int compressed) {
    services::Config->NormalWidth[0] = static_cast<std::int16_t>(normal);
    services::Config->CanCompress[0] = compress ? 1 : 0;
    services::Config->CompressedWidth[0] = static_cast<std::int16_t>(compressed);
  }
  // The shots that show the text.
  int Showing(const std::string& text) const {
    int n = 0;
    for (const auto& s : screen.shots) n += s.Contains(text) ? 1 : 0;
    return n;
  }

  ScreenRecorder screen;
  flynotetest::ScratchDir scratch_;
  std::filesystem::path dir_;
  std::string lpt_;
};

// A printer takes its normal width, or its compressed width if it can compress, and in either case
// no more than 255: a compressed width of 300 gives 255. Screen (3) and file (4) give 255 whatever
// the printer settings are. The test stands outside the fixture, so it makes and frees the
// configuration itself.
TEST(MaxReportWidthTest, ByDestinationAndPrinterSettings) {
  services::InitConfig();
  struct Case {
    int destination;
    int normal, compressed;
    bool compress;
    int max;
  };
  const Case cases[] = {
      {1, 80, 132, true, 132},  {1, 80, 132, false, 80}, {2, 80, 300, true, 255},
      {3, 80, 132, false, 255}, {4, 10, 10, false, 255}, {2, 96, 132, false, 96},
  };
  for (const Case& c : cases) {
    // Destinations 3 and 4 write their widths to slot 0 as well, to show that these are ignored:
    // with 10 and 10 set there, the file still takes 255.
    int n = c.destination == 2 ? 1 : 0;
    services::Config->NormalWidth[n] = static_cast<std::int16_t>(c.normal);
    services::Config->CompressedWidth[n] = static_cast<std::int16_t>(c.compressed);
    services::Config->CanCompress[n] = c.compress ? 1 : 0;
    EXPECT_EQ(services::MaxReportWidth(c.destination), c.max) << c.destination << " " << c.normal;
  }
  services::FreeConfig();
}

// An option that is not offered leaves its place blank and the others do not move up: FILE starts
// 34 columns into the row both with two options and with four.
TEST_F(DestinationTest, DialogueLayoutAndCancel) {
  screen.Press({"Esc"});
  int d = services::ChooseDestination("Choose destination for TALLY SHEET.", 80,
                                      services::kReportOptions);
  EXPECT_EQ(d, services::kDestCancel);
  ASSERT_FALSE(screen.shots.empty());
  const servicestest::Snapshot& s = screen.shots.front();
  // One message line: the window's interior is 48 x 5, rows 10..14, columns 15..62; the
  // rules run from the frame's left to its right side.
  EXPECT_EQ(s.At(10, 15, 35), "Choose destination for TALLY SHEET.");
  EXPECT_EQ(s.At(11, 14, 50), std::string(50, static_cast<char>(196)));
  EXPECT_EQ(s.At(13, 14, 50), std::string(50, static_cast<char>(196)));
  EXPECT_EQ(s.At(12, 15, 48), " PRINTER-1                        FILE   CANCEL ");
  // The highlight starts on the first option.
  EXPECT_NE(s.Attr(12, 16), s.Attr(12, 50));
  // All four offered.
  screen.Press({"Esc"});
  services::ChooseDestination("x", 80, 15);
  // The shots of the first call are still in the list, so the second box is the last one.
  EXPECT_EQ(screen.shots.back().At(12, 15, 48), " PRINTER-1   PRINTER-2   SCREEN   FILE   CANCEL ");
}

// A refused choice does not end the dialogue: the reason appears in the box's last row and the
// pilot may choose again. The width is tested at its edge, 255 passing and 256 failing, while the
// printers that are not ready get a report of 80 columns, which fits, so that only readiness can
// refuse it.
TEST_F(DestinationTest, WidthAndReadinessAreAnsweredOnTheLastRow) {
  struct Case {
    const char* what;
    unsigned options;
    int rights;  // Right presses to the option
    int width;
    int normal, compressed;
    bool compress;
    const char* lpt;  // nullptr: the scratch file
    const char* message;
    int result;
    const char* cause = "";  // under the dialogue, on the screen's last row
  };
  const Case cases[] = {
      {"compressing printer takes 132", services::kReportOptions, 0, 132, 80, 132, true, nullptr,
       "", 1},
      {"non-compressing printer refuses 132", services::kReportOptions, 0, 132, 80, 132, false,
       nullptr, "Report is too wide for Printer. Max width= 80.", 5},
      {"printer not ready", services::kReportOptions, 0, 80, 80, 132, true, "/nonexistent/dir/lpt",
       "Printer-1 is not ready.", 5, "Printer-1: /nonexistent/dir: No such file or directory."},
      {"printer path that is a folder", services::kReportOptions, 0, 80, 80, 132, true, "/tmp/",
       "Printer-1 is not ready.", 5, "Printer-1: /tmp/: Is a directory."},
      {"file too wide", services::kReportOptions, 1, 256, 80, 132, true, nullptr,
       "Report is too wide for File. Max width=255.", 5},
      {"screen too wide", 15, 2, 256, 80, 132, true, nullptr,
       "Report is too wide for Screen. Max width=255.", 5},
      {"screen takes 255", 15, 2, 255, 80, 132, true, nullptr, "", 3},
  };
  for (const Case& c : cases) {
    screen.shots.clear();
    screen.bells = 0;
    SetPrinter(c.normal, c.compress, c.compressed);
    // Set anew for each case, as the one before may have left a path that cannot be opened.
    setenv("FLYNOTE_LPT1", c.lpt ? c.lpt : lpt_.c_str(), 1);
    // Right steps over the offered options only: with all four offered, SCREEN is two steps away.
    for (int i = 0; i < c.rights; ++i) screen.Press({"Right"});
    screen.Press({"Enter"});
    // The box is still open after a refusal, so this Esc closes it and is what gives the 5.
    if (c.result == 5) screen.Press({"Esc"});
    int d = services::ChooseDestination("Choose destination for TALLY SHEET.", c.width, c.options);
    EXPECT_EQ(d, c.result) << c.what;
    if (*c.message != '\0') {
      // One shot from before the choice and one with the refusal on it.
      ASSERT_GE(screen.shots.size(), 2u) << c.what;
      EXPECT_EQ(screen.shots.back().At(14, 15, static_cast<int>(std::string(c.message).size())),
                c.message)
          << c.what;
      std::string last = screen.shots.back().At(24, 0, 80);
      if (*c.cause != '\0') {
        std::string cause(c.cause);
        // The whole row is compared, so the cause is filled with blanks to 80 columns and nothing
        // else may stand beside it.
        cause.resize(80, ' ');
        EXPECT_EQ(last, cause) << c.what;
      } else {
        // A width refusal has no printer cause, and none may remain from an earlier case.
        EXPECT_EQ(last.find("Printer-"), std::string::npos) << c.what;
      }
    }
    EXPECT_TRUE(platform::PendingKeyNotice().empty()) << c.what;
    // A key left over would be taken as an answer by the next case.
    EXPECT_TRUE(screen.keys.empty()) << c.what;
  }
}

// OutputFileName changes only when the name is accepted, in capitals; every way back leaves
// LOG.TXT. A name refused with the tone keeps the entry open, so those cases need two Escs, one
// for the entry and one for the box, whereas an empty name or N is already back at the box and
// needs one.
TEST_F(DestinationTest, FileNameEntry) {
  std::ofstream("OLD.TXT") << "old";
  std::ofstream("REPORT.TXT") << "old";
  struct Case {
    const char* what;
    std::vector<std::string> keys;  // after FILE is chosen; "=x" types x
    int result;
    const char* name;      // OutputFileName afterwards
    const char* question;  // shown, or ""
    int tones;
  };
  // In the last case the new text replaces the refused one: prn, then out, gives OUT and not
  // PRNOUT.
  const Case cases[] = {
      {"a new name", {"=out.txt", "Enter"}, 4, "OUT.TXT", "", 0},
      {"an empty name chooses again", {"Enter", "Esc"}, 5, "LOG.TXT", "", 0},
      {"Esc in the name chooses again", {"=abc", "Esc", "Esc"}, 5, "LOG.TXT", "", 0},
      {"an existing file, N",
       {"=old.txt", "Enter", "n", "Esc"},
       5,
       "LOG.TXT",
       "OLD.TXT exists. Overwrite (Y/N)?",
       0},
      {"an existing file, Y",
       {"=old.txt", "Enter", "Y"},
       4,
       "OLD.TXT",
       "OLD.TXT exists. Overwrite (Y/N)?",
       0},
      // The report file gets ".TXT" added; the question is about the file that would go.
      {"a name the channel extends",
       {"=report", "Enter", "y"},
       4,
       "REPORT",
       "REPORT.TXT exists. Overwrite (Y/N)?",
       0},
      {"a blank is refused with the tone",
       {"=my file", "Enter", "Esc", "Esc"},
       5,
       "LOG.TXT",
       "",
       1},
      {"a second dot is refused", {"=a.b.c", "Enter", "Esc", "Esc"}, 5, "LOG.TXT", "", 1},
      {"PRN is refused", {"=prn", "Enter", "Esc", "Esc"}, 5, "LOG.TXT", "", 1},
      {"refused, then mended", {"=prn", "Enter", "=out", "Enter"}, 4, "OUT", "", 1},
  };
  for (const Case& c : cases) {
    // An accepted name stays in the configuration, so it is put back before the next case.
    services::Config->OutputFileName = "LOG.TXT";
    screen.shots.clear();
    screen.bells = 0;
    int d = ChooseFileTyping(c.keys);
    EXPECT_EQ(d, c.result) << c.what;
    EXPECT_EQ(services::Config->OutputFileName.str(), c.name) << c.what;
    if (*c.question != '\0') {
      EXPECT_GE(Showing(c.question), 1) << c.what;
    } else {
      EXPECT_EQ(Showing("exists. Overwrite"), 0) << c.what;
    }
    // Only whether the tone sounded is compared, not how often.
    EXPECT_EQ(screen.bells > 0, c.tones > 0) << c.what;
    EXPECT_TRUE(screen.keys.empty()) << c.what;
    screen.keys.clear();
  }
  EXPECT_EQ(std::filesystem::file_size("OLD.TXT"), 3u);  // choosing writes nothing
}

// A name with a slash is kept as typed, where a plain out.txt becomes OUT.TXT. The question shows
// just the last part of the path. A folder is refused with a message and one Esc then ends the
// dialogue; a path ending in a slash leaves the entry open and takes two.
TEST_F(DestinationTest, PathNamesAreTakenWholeAsTyped) {
  std::filesystem::create_directory("Reports");
  std::ofstream("Reports/Old.pdf") << "old";
  const std::string longName = "./Reports/logbook2026-annual-summary-for-the-examiner.pdf";
  struct Case {
    const char* what;
    std::vector<std::string> keys;  // after FILE is chosen; "=x" types x
    int result;
    std::string chosen;    // ReportFileName afterwards
    const char* question;  // shown, or ""
  };
  const Case cases[] = {
      {"a long path keeps its length and case", {"=" + longName, "Enter"}, 4, longName, ""},
      {"an existing file in a path asks",
       {"=./Reports/Old.pdf", "Enter", "y"},
       4,
       "./Reports/Old.pdf",
       "Old.pdf exists. Overwrite (Y/N)?"},
      {"a folder is refused", {"=./Reports", "Enter", "Esc"}, 5, "LOG.TXT", "Reports is a folder."},
      {"a path ending in / names no file",
       {"=./Reports/", "Enter", "Esc", "Esc"},
       5,
       "LOG.TXT",
       ""},
  };
  for (const Case& c : cases) {
    // This is enough to make ReportFileName answer LOG.TXT again, even after a case that chose a
    // long path.
    services::Config->OutputFileName = "LOG.TXT";
    screen.shots.clear();
    int d = ChooseFileTyping(c.keys);
    EXPECT_EQ(d, c.result) << c.what;
    EXPECT_EQ(services::ReportFileName(), c.chosen) << c.what;
    if (*c.question != '\0') {
      EXPECT_GE(Showing(c.question), 1) << c.what;
    }
    EXPECT_TRUE(screen.keys.empty()) << c.what;
    screen.keys.clear();
  }
  EXPECT_EQ(std::filesystem::file_size("Reports/Old.pdf"), 3u);  // choosing writes nothing
}

}  // namespace
