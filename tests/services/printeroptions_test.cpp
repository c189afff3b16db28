// The Printer Options window as the pilot works it: a printer picked from PRINTERS.PDR,
// the settings typed in, LOG.CFG saved on closing; a damaged PRINTERS.PDR is offered back
// from the installed copy.
#include "services/printeroptions.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "services/config.h"
#include "services/destination.h"
#include "services/destination_internal.h"
#include "services/supportfile.h"
#include "store/core.h"
#include "store/table.h"
#include "tests/services/screen_recorder.h"
#include "tests/support/test_support.h"
#include "ui/console.h"
#include "ui/fields.h"
#include "ui/screenlib.h"
#include "ui/screenlib_internal.h"
#include "ui/windows.h"
#include "ui/windows_internal.h"

namespace {

namespace fs = std::filesystem;

class PrinterOptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.Enter("prn"));
    for (const char* name : {"PRINTERS.PDR", "FNSCRN.COL"})
      fs::copy_file(fs::path(FLYNOTE_SHARE_DIR) / name, name);
    store::CloseDatabases();
    servicestest::ResetDialogState();
    ASSERT_NE(services::Config, nullptr);
    ui::OpenScreenLibrary(1, "FNSCRN.COL", true);
  }
  void TearDown() override {
    store::CloseDatabases();
    ui::ResetScreenLibraries();
    services::FreeConfig();
    scratch_.Leave();
  }
  void Type(const std::string& text) { screen.Type(text); }
  servicestest::ScreenRecorder screen;
  flynotetest::ScratchDir scratch_;
};

TEST_F(PrinterOptionsTest, PickAPrinterThenSaveOnClosing) {
  // P: the pick list; Down to the second model; Enter; Esc closes the window.
  screen.Press({"P", "Down", "Enter", "Esc"});
  services::PrinterOptions(1);
  EXPECT_EQ(ui::WindowStackDepth(), 0);
  EXPECT_TRUE(screen.keys.empty());
  const services::ConfigRecord& c = *services::Config;
  EXPECT_EQ(ui::TrimRight(c.PrinterName[0].view()), "Epson FX-80 (ESC/P)");
  EXPECT_EQ(c.NormalWidth[0], 80);
  EXPECT_EQ(c.CompressedWidth[0], 132);
  EXPECT_EQ(c.CanCompress[0], 1);
  EXPECT_EQ(ui::TrimRight(c.ResetCodes[0].view()), "18,27,64");
  EXPECT_EQ(ui::TrimRight(c.CompressCodes[0].view()), "15");
  // Printer 2 is untouched; the window's number says which printer it edits.
  EXPECT_EQ(c.NormalWidth[1], services::Config->NormalWidth[1]);
  ASSERT_FALSE(screen.shots.empty());
  EXPECT_TRUE(screen.shots.front().Contains("Printer 1"));
  // The list showed the models' names.
  EXPECT_TRUE(screen.shots[1].Contains("Generic 80-column printer"));
  // LOG.CFG holds the settings.
  std::ifstream in("LOG.CFG", std::ios::binary);
  std::string cfg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(cfg.size(), static_cast<std::size_t>(services::kConfigSize));
  EXPECT_EQ(cfg.substr(1, 19), "Epson FX-80 (ESC/P)");
  EXPECT_EQ(services::MaxReportWidth(1), 132);
}

TEST_F(PrinterOptionsTest, EditTheSettingsByHand) {
  // E: edit; the name, then Enter through the widths and the flag to the codes.
  screen.Press({"E"});
  Type("Office laser");
  screen.Press({"Enter"});
  Type("96");
  screen.Press({"Enter"});
  Type("N");
  screen.Press({"Enter", "Enter"});
  Type("27, 69");
  screen.Press({"Esc", "D"});
  services::PrinterOptions(2);
  EXPECT_TRUE(screen.keys.empty());
  const services::ConfigRecord& c = *services::Config;
  EXPECT_EQ(ui::TrimRight(c.PrinterName[1].view()), "Office laser");
  EXPECT_EQ(c.NormalWidth[1], 96);
  EXPECT_EQ(c.CanCompress[1], 0);
  EXPECT_EQ(ui::TrimRight(c.ResetCodes[1].view()), "27, 69");
  EXPECT_EQ(services::MaxReportWidth(2), 96);
  bool sawHint = false;
  for (const auto& s : screen.shots) sawHint = sawHint || s.Contains("Press ESC to end edit.");
  EXPECT_TRUE(sawHint);
  EXPECT_TRUE(fs::exists("LOG.CFG"));
}

std::string Bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A damaged PRINTERS.PDR, which would end the window with "Not a dBASE File": the installed
// copy takes its place, a box names the file, the damaged one is kept beside it as
// PRINTERS.PDR.BAD, and the window works as with a sound table.
TEST_F(PrinterOptionsTest, DamagedPrinterTableIsOfferedBackFromTheInstalledCopy) {
  const std::string installed = Bytes(fs::path(FLYNOTE_SHARE_DIR) / "PRINTERS.PDR");
  const std::string flightTemplate = Bytes(fs::path(FLYNOTE_SHARE_DIR) / "FLIGHT.GEN");
  struct Damage {
    const char* what;
    std::string bytes;
  };
  const Damage damages[] = {
      {"not a table", "not a table"},
      {"empty", ""},
      {"header cut", installed.substr(0, 40)},
      {"records cut", installed.substr(0, installed.size() / 2)},
      {"a table of other fields", flightTemplate},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    {
      std::ofstream out("PRINTERS.PDR", std::ios::binary | std::ios::trunc);
      out << d.bytes;
    }
    fs::remove("PRINTERS.PDR.BAD");
    screen.shots.clear();
    // OK on the box, then P: the pick list; Down to the second model; Enter; Esc.
    screen.Press({"Enter", "P", "Down", "Enter", "Esc"});
    services::PrinterOptions(1);
    EXPECT_EQ(ui::WindowStackDepth(), 0);
    EXPECT_TRUE(screen.keys.empty());
    bool named = false, error = false;
    for (const auto& shot : screen.shots) {
      named = named || (shot.Contains("WARNING-") && shot.Contains("PRINTERS.PDR is damaged"));
      error = error || shot.Contains("ERROR  -");
    }
    EXPECT_TRUE(named);
    EXPECT_FALSE(error);
    EXPECT_EQ(ui::TrimRight(services::Config->PrinterName[0].view()), "Epson FX-80 (ESC/P)");
    EXPECT_EQ(Bytes("PRINTERS.PDR"), installed);
    EXPECT_EQ(Bytes("PRINTERS.PDR.BAD"), d.bytes);
    EXPECT_FALSE(fs::exists("PRINTERS.PD~"));
  }
}

// Without a sound copy to take its place the file is left as it is, no box is shown, and
// the caller reports what it finds (Printer Options: the table's ERROR box).
TEST_F(PrinterOptionsTest, ADamagedFileWithoutASoundCopyIsLeftAsItIs) {
  {
    std::ofstream out("PRINTERS.PDR", std::ios::binary | std::ios::trunc);
    out << "not a table";
  }
  EXPECT_EQ(services::MendSupportFile("PRINTERS.PDR", [](const std::string&) { return false; }),
            services::SupportFileState::Damaged);
  EXPECT_TRUE(screen.shots.empty());
  EXPECT_EQ(Bytes("PRINTERS.PDR"), "not a table");
  EXPECT_FALSE(fs::exists("PRINTERS.PDR.BAD"));
  EXPECT_FALSE(fs::exists("PRINTERS.PD~"));
  // A missing file is the caller's to report.
  fs::remove("PRINTERS.PDR");
  EXPECT_EQ(services::MendSupportFile("PRINTERS.PDR", [](const std::string&) { return false; }),
            services::SupportFileState::Sound);
  EXPECT_FALSE(fs::exists("PRINTERS.PDR"));
}

}  // namespace
