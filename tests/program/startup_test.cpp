/*
 * Runs the program in process from the splash screen to the closing box and checks what it showed
 * and what it left on disk. A test queues keys in the ScreenRecorder, starts the program, and then
 * reads the pictures taken, one for each key read: shot 0 is the splash, the next the menu, and in
 * a normal run the last is the backup box. The plain path therefore takes three keys: Enter, Esc
 * and Enter. MenuShown and BarItem turn a picture back into a menu and an item, while LOG.CFG
 * carries the position from one run to the next.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "exchange/backup.h"
#include "platform/memconsole.h"
#include "program/program.h"
#include "services/config.h"
#include "tests/services/screen_recorder.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using servicestest::ScreenRecorder;
using servicestest::Snapshot;
using Bytes = std::vector<unsigned char>;

const char* const kSupportFiles[] = {"FNSCRN.COL",   "FNSCRN.BW",  "PILOT.GEN",
                                     "AIRCRAFT.GEN", "FLIGHT.GEN", "PRINTERS.PDR"};

// The bytes are unsigned, so a stored 255 compares as 255 and not as -1. A file that cannot be
// opened reads as empty.
Bytes ReadFile(const fs::path& name) {
  std::ifstream in(name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Which drop-down a screen shows (1..3; 0 none), by the first line of its box.
int MenuShown(const Snapshot& s) {
  // The first line of each box is looked for at its own row and column, so the same words
  // elsewhere on the screen do not pass for an open menu.
  if (s.At(2, 3, 17) == "Pilot Information") return 1;
  if (s.At(2, 14, 13) == "Flight Report") return 2;
  if (s.At(2, 23, 20) == "Re-Build Index Files") return 3;
  return 0;
}

// The item under the light bar (1..5; 0 none), found by its attribute.
int BarItem(const Snapshot& s) {
  // Indexed by menu, with entry 0 unused; each column lies two to the right of where MenuShown
  // looks. Item 1 is on row 2, so a bar on row 5 gives 4.
  const int col[4] = {0, 5, 16, 25};
  int menu = MenuShown(s);
  if (menu == 0) return 0;
  for (int row = 2; row <= 6; ++row) {
    if (s.Attr(row, col[menu]) == 0x70) return row - 1;
  }
  return 0;
}

// Each test gets a scratch home with the support files and no LOG.CFG, so its first run starts
// without saved settings. A second Run within the test finds what the first one saved.
class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.Enter("startup"));
    home_ = scratch_.path();
    for (const char* f : kSupportFiles) {
      fs::copy_file(fs::path(FLYNOTE_SHARE_DIR) / f, home_ / f);
    }
    platform::ResetMemoryConsole();
  }
  void TearDown() override { scratch_.Leave(); }
  int Run(std::vector<std::string> args = {}) { return program::RunFlynote(args); }

  flynotetest::ScratchDir scratch_;
  fs::path home_;
  ScreenRecorder screen;
};

// The last box asks for a backup only when the data files changed since the newest one,
// and says when that was on a line of its own; when nothing changed it names the backup and
// its time instead. The box takes one key either way.
TEST_F(StartupTest, LastBoxNamesTheLastBackup) {
  // A logbook's files, as far as a backup looks at them: their bytes.
  for (const char* table : {"PILOT.TBL", "AIRCRAFT.TBL", "FLIGHT.TBL"})
    std::ofstream(home_ / table, std::ios::binary) << table;
  std::ofstream(home_ / "FLIGHT.CFG", std::ios::binary) << "flight form settings";
  // Goes through a complete run by the shortest way and returns the closing box. If no picture was
  // taken it returns an empty one, so that back() is not called on an empty vector.
  auto lastBox = [this]() -> Snapshot {
    screen.shots.clear();
    screen.Press({"Enter", "Esc", "Enter"});
    EXPECT_EQ(Run(), 0);
    EXPECT_TRUE(screen.keys.empty());
    return screen.shots.empty() ? Snapshot{} : screen.shots.back();
  };

  Snapshot first = lastBox();
  EXPECT_TRUE(first.Contains("WARNING- The Bit Bandit comes like a thief in the")) << first.Text();
  EXPECT_TRUE(first.Contains("night!  Backup your data files.")) << first.Text();
  EXPECT_TRUE(first.Contains("FLYNOTE makes its first backup in")) << first.Text();

  std::string folder, error;
  // The backup is made directly and not through the program, so that its folder name and time are
  // known and can be looked for in the box.
  ASSERT_EQ(exchange::BackupIfChanged(&folder, &error), exchange::kBackupMade) << error;
  std::string name = fs::path(folder).filename().string();
  std::string time = exchange::BackupTime(name);
  ASSERT_EQ(time.size(), 19u) << name;
  Snapshot unchanged = lastBox();
  EXPECT_FALSE(unchanged.Contains("Bit Bandit")) << unchanged.Text();
  EXPECT_TRUE(unchanged.Contains("Your data files are as in the last")) << unchanged.Text();
  EXPECT_TRUE(unchanged.Contains("backup, of " + time + ":")) << unchanged.Text();
  EXPECT_TRUE(unchanged.Contains("backups/" + name)) << unchanged.Text();

  // One changed file out of the four is enough to bring the warning back, now with the time of the
  // backup made above.
  std::ofstream(home_ / "FLIGHT.CFG", std::ios::binary) << "changed settings";
  Snapshot changed = lastBox();
  EXPECT_TRUE(changed.Contains("night!  Backup your data files.")) << changed.Text();
  // The new words start the box's third line.
  EXPECT_TRUE(changed.Contains("Backup your data files.          \xBA")) << changed.Text();
  EXPECT_TRUE(changed.Contains("Last backup: " + time + ".")) << changed.Text();
  EXPECT_TRUE(changed.Contains("FLYNOTE makes a new one in backups/ as")) << changed.Text();
}

TEST_F(StartupTest, SplashMenuAndEscWithTheBackupReminder) {
  screen.Press({"Enter", "Esc", "Enter"});
  EXPECT_EQ(Run(), 0);
  ASSERT_EQ(screen.shots.size(), 3u);

  const Snapshot& splash = screen.shots[0];
  EXPECT_EQ(splash.At(6, 34, 7), "FLYNOTE");
  EXPECT_EQ(splash.At(7, 21, 35), "A Computerized Logbook For Aviators");
  EXPECT_EQ(splash.At(9, 28, 22), "Version 1.2   09/30/89");
  EXPECT_EQ(splash.At(13, 17, 44), std::string(44, static_cast<char>(196)));
  EXPECT_EQ(splash.At(14, 18, 41), "If you are using a single-drive computer,");
  EXPECT_EQ(splash.At(15, 21, 34), "insert your FLYNOTE data disk now.");
  EXPECT_EQ(splash.At(16, 17, 44), std::string(44, static_cast<char>(196)));
  EXPECT_EQ(splash.At(17, 24, 28), "Press Enter to start FLYNOTE");
  EXPECT_EQ(splash.Attr(6, 34), 0x3F);
  EXPECT_EQ(splash.Attr(0, 0), 0x1F);  // the cleared screen in colour set 3

  const Snapshot& menu = screen.shots[1];
  EXPECT_EQ(MenuShown(menu), 1);
  EXPECT_EQ(BarItem(menu), 1);
  EXPECT_EQ(menu.At(0, 2, 7), "Logbook");
  EXPECT_NE(menu.Row(24).find("Position Bar: "), std::string::npos) << menu.Row(24);
  EXPECT_NE(menu.Row(24).find("Quit: ESC"), std::string::npos) << menu.Row(24);
  EXPECT_EQ(menu.At(24, 8, 18), "     V1.2  9/30/89");
  EXPECT_EQ(menu.Attr(24, 13), 0x70);  // enhanced pair of colour set 3

  const Snapshot& reminder = screen.shots[2];
  EXPECT_EQ(MenuShown(reminder), 0);  // the drop-down was cleared
  EXPECT_EQ(reminder.At(0, 2, 7), "Logbook");
  EXPECT_TRUE(reminder.Contains("WARNING- The Bit Bandit comes like a thief in the"))
      << reminder.Text();
  EXPECT_TRUE(reminder.Contains("night!  Backup your data files.")) << reminder.Text();
  EXPECT_TRUE(reminder.Contains(" OK ")) << reminder.Text();
  EXPECT_EQ(screen.bells, 0);

  // The settings are written even though nothing was chosen. Byte 249 holds the menu item and byte
  // 250 the menu, both 1 here.
  Bytes cfg = ReadFile(home_ / "LOG.CFG");
  ASSERT_EQ(cfg.size(), 388u);
  EXPECT_EQ(cfg[249], 1);
  EXPECT_EQ(cfg[250], 1);
  EXPECT_EQ(platform::VideoCell(12, 40).ch, ' ');
  EXPECT_EQ(platform::VideoCell(12, 40).attr, 0x07);
}

TEST_F(StartupTest, LeftAndRightWrapAround) {
  screen.Press({"Enter", "Right", "Right", "Right", "Left", "Esc", "Enter"});
  EXPECT_EQ(Run(), 0);
  ASSERT_EQ(screen.shots.size(), 7u);
  // From menu 1, Right goes to 2 and 3 and then round to 1, and Left from 1 goes round to 3. Shot
  // 0 is the splash, hence the i + 1 below.
  const int expect[] = {1, 2, 3, 1, 3};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(MenuShown(screen.shots[i + 1]), expect[i]) << "after key " << i;
    EXPECT_EQ(BarItem(screen.shots[i + 1]), 1) << "after key " << i;
  }
  EXPECT_EQ(screen.shots[2].At(3, 14, 13), "Aircraft List");
  EXPECT_EQ(screen.shots[3].At(6, 23, 20), "Execute DOS Commands");
  // Nothing was chosen: the position stays.
  Bytes cfg = ReadFile(home_ / "LOG.CFG");
  EXPECT_EQ(cfg[249], 1);
  EXPECT_EQ(cfg[250], 1);
}

TEST_F(StartupTest, ChosenPositionIsKeptAndReopenedNextRun) {
  // Down twice, then T picks Tally Sheet; Esc leaves it and the menu returns on it.
  screen.Press({"Enter", "Down", "Down", "t", "Esc", "Esc", "Enter"});
  EXPECT_EQ(Run(), 0);
  ASSERT_EQ(screen.shots.size(), 7u);
  EXPECT_EQ(BarItem(screen.shots[1]), 1);
  EXPECT_EQ(BarItem(screen.shots[2]), 2);
  EXPECT_EQ(BarItem(screen.shots[3]), 3);
  EXPECT_TRUE(screen.shots[4].Contains("TALLY SHEET"));
  EXPECT_EQ(MenuShown(screen.shots[5]), 1);
  // The bar stood on item 3 when T was pressed, so a 4 here shows that choosing by letter moves
  // it.
  EXPECT_EQ(BarItem(screen.shots[5]), 4);
  Bytes cfg = ReadFile(home_ / "LOG.CFG");
  EXPECT_EQ(cfg[249], 4);
  EXPECT_EQ(cfg[250], 1);

  // Enter on Utilities item 4, Transfer ADT Changes: Esc answers its question.
  screen.shots.clear();
  // This run starts from the saved menu 1, item 4. Left wraps to menu 3 and the bar stays on 4, so
  // Enter runs the fourth item there. The first Esc answers its question and the second leaves the
  // menu.
  screen.Press({"Enter", "Left", "Enter", "Esc", "Esc", "Enter"});
  EXPECT_EQ(Run(), 0);
  ASSERT_EQ(screen.shots.size(), 6u);
  EXPECT_EQ(MenuShown(screen.shots[1]), 1);
  EXPECT_EQ(BarItem(screen.shots[1]), 4);
  EXPECT_EQ(MenuShown(screen.shots[2]), 3);  // Left from Logbook, item 4 offered
  EXPECT_EQ(BarItem(screen.shots[2]), 4);
  EXPECT_TRUE(screen.shots[3].Contains("WARNING- If you proceed")) << screen.shots[3].Text();
  EXPECT_EQ(MenuShown(screen.shots[4]), 3);
  cfg = ReadFile(home_ / "LOG.CFG");
  EXPECT_EQ(cfg[249], 4);
  EXPECT_EQ(cfg[250], 3);
}

TEST_F(StartupTest, ChosenEntryRunsAndComesBackToTheMenu) {
  // Pilot Information opens the logbook tables; Esc leaves the form.
  screen.Press({"Enter", "Enter", "Esc", "Esc", "Enter"});
  EXPECT_EQ(Run(), 0);
  ASSERT_GE(screen.shots.size(), 4u);
  EXPECT_EQ(MenuShown(screen.shots[1]), 1);
  EXPECT_EQ(MenuShown(screen.shots[2]), 0);  // the form, not the menu
  // The number of pictures is left open, so the menu is found from the end: the last picture is
  // the closing box, and the one before it shows the menu after the return from the form.
  const Snapshot& back = screen.shots[screen.shots.size() - 2];
  EXPECT_EQ(MenuShown(back), 1);
  EXPECT_EQ(BarItem(back), 1);
  EXPECT_TRUE(fs::exists(home_ / "PILOT.TBL"));
  EXPECT_EQ(screen.dryReads, 0);
}

TEST_F(StartupTest, LetterOfNoItemLeavesTheMenuOnScreen) {
  screen.Press({"Enter", "A", "Z", "Esc", "Enter"});
  EXPECT_EQ(Run(), 0);
  ASSERT_EQ(screen.shots.size(), 5u);
  // Shots 1 to 3 are the menu as first opened, after A and after Z: neither letter may move the
  // bar or close the box.
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(MenuShown(screen.shots[i]), 1) << i;
    EXPECT_EQ(BarItem(screen.shots[i]), 1) << i;
  }
  EXPECT_EQ(ReadFile(home_ / "LOG.CFG")[250], 1);
}

TEST_F(StartupTest, StoredMenuOutsideOneToThreeOpensLogbook) {
  for (unsigned char stored : {0, 7, 255}) {
    SCOPED_TRACE(static_cast<int>(stored));
    // The settings are written to LOG.CFG first, because Run loads them from there. The stored
    // item 2 is still honoured; just the menu number gives way to 1, and that for display alone.
    services::InitConfig();
    services::Config->LastMenu = stored;
    services::Config->LastMenuItem = 2;
    services::SaveConfig();
    screen.shots.clear();
    screen.Press({"Enter", "Esc", "Enter"});
    EXPECT_EQ(Run(), 0);
    ASSERT_EQ(screen.shots.size(), 3u);
    EXPECT_EQ(MenuShown(screen.shots[1]), 1);
    EXPECT_EQ(BarItem(screen.shots[1]), 2);
    // Loaded unchanged and, as nothing was chosen, saved unchanged.
    EXPECT_EQ(ReadFile(home_ / "LOG.CFG")[250], stored);
  }
}

TEST_F(StartupTest, CommandLineSwitchesByTheOneArgumentRule) {
  struct Case {
    std::vector<std::string> args;
    bool monochrome;
    bool blackAndWhite;
    bool atp;
  };
  // Switches count when there is exactly one argument, and are found anywhere in it and in either
  // case: /ATP/BW sets both and x/atp sets one, while /BW and /ATP as two arguments set neither. A
  // monochrome screen gives black and white in each case listed.
  const Case cases[] = {
      {{}, false, false, false},
      {{}, true, true, false},
      {{"/bw"}, false, true, false},
      {{"/ATP/BW"}, false, true, true},
      {{"x/atp"}, false, false, true},
      {{"/BW", "/ATP"}, false, false, false},
      {{"/BW", "/ATP"}, true, true, false},
      {{"/ATP"}, true, false, true},
  };
  for (const Case& c : cases) {
    std::string name;
    for (const std::string& a : c.args) name += a + " ";
    SCOPED_TRACE(name + (c.monochrome ? "(monochrome)" : "(colour)"));
    screen.monochrome = c.monochrome;
    screen.shots.clear();
    screen.Press({"Enter", "Esc", "Enter"});
    EXPECT_EQ(Run(c.args), 0);
    EXPECT_EQ(services::BlackAndWhite, c.blackAndWhite);
    EXPECT_EQ(services::AtpMode, c.atp);
    ASSERT_EQ(screen.shots.size(), 3u);
    const Snapshot& splash = screen.shots[0];
    if (c.atp) {
      EXPECT_EQ(splash.At(6, 31, 13), "FLYNOTE - ATP");
      EXPECT_EQ(screen.shots[1].At(24, 8, 18), "-ATP V1.2  9/30/89");
    } else {
      EXPECT_EQ(splash.At(6, 34, 7), "FLYNOTE");
      EXPECT_EQ(splash.At(6, 31, 13).find("ATP"), std::string::npos);
    }
    // The black-and-white set: a solid frame, white on black.
    EXPECT_EQ(static_cast<unsigned char>(splash.At(5, 16, 1)[0]), c.blackAndWhite ? 219 : 201);
    EXPECT_EQ(splash.Attr(6, 34), c.blackAndWhite ? 0x0F : 0x3F);
    // The "-M" drop-downs in black and white, the "-C" ones in colour.
    EXPECT_EQ(MenuShown(screen.shots[1]), 1);
    EXPECT_EQ(screen.shots[1].Attr(0, 2), c.blackAndWhite ? 0x70 : 0x30);
    EXPECT_EQ(screen.shots[1].Attr(0, 12), c.blackAndWhite ? 0x0F : 0x70);
  }
  screen.monochrome = false;
}

TEST_F(StartupTest, MissingTemplateEndsAfterItsBox) {
  for (const char* missing : {"PILOT.GEN", "AIRCRAFT.GEN", "FLIGHT.GEN"}) {
    SCOPED_TRACE(missing);
    // The file is renamed and put back at the end of the round, so that one template alone is
    // absent each time.
    fs::rename(home_ / missing, home_ / "HIDDEN");
    screen.shots.clear();
    screen.bells = 0;
    // Two keys are enough, for the splash and the error box. The menu and the backup reminder do
    // not come, yet the settings are saved and the exit status is 0.
    screen.Press({"Enter", "Enter"});
    EXPECT_EQ(Run(), 0);
    ASSERT_EQ(screen.shots.size(), 2u);
    const Snapshot& box = screen.shots[1];
    EXPECT_TRUE(box.Contains("ERROR  - Required \"GEN\" files not on default")) << box.Text();
    EXPECT_TRUE(box.Contains("directory.")) << box.Text();
    EXPECT_EQ(screen.bells, 1);
    EXPECT_EQ(ReadFile(home_ / "LOG.CFG").size(), 388u);
    fs::rename(home_ / "HIDDEN", home_ / missing);
  }
}

TEST_F(StartupTest, MissingScreenLibraryEndsAfterItsBox) {
  struct Case {
    std::vector<std::string> args;
    const char* file;
  };
  // The library needed goes with the colour set: the other one is present in each case and is not
  // taken in its place. An absent library ends the run, whereas a damaged one, in the next test,
  // is replaced and the run goes on.
  const Case cases[] = {{{}, "FNSCRN.COL"}, {{"/BW"}, "FNSCRN.BW"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    fs::rename(home_ / c.file, home_ / "HIDDEN");
    screen.shots.clear();
    screen.bells = 0;
    screen.Press({"Enter", "Enter"});
    EXPECT_EQ(Run(c.args), 0);
    ASSERT_EQ(screen.shots.size(), 2u);
    const Snapshot& box = screen.shots[1];
    EXPECT_TRUE(box.Contains(std::string("ERROR  - ") + c.file + " is not on the default"))
        << box.Text();
    EXPECT_TRUE(box.Contains("          directory.")) << box.Text();
    EXPECT_EQ(screen.bells, 1);
    fs::rename(home_ / "HIDDEN", home_ / c.file);
  }
}

// A damaged screen library would give forms without labels: start-up names the damaged
// file, keeps it beside as <name>.BAD and goes on with the installed copy.
TEST_F(StartupTest, DamagedScreenLibraryIsNamedAndTheInstalledCopyUsed) {
  struct Case {
    const char* what;
    void (*apply)(std::string* b);
  };
  // The damage ranges from half a file and a bare 30 bytes to a library of full length with 40
  // bytes overwritten or a zeroed count, so a check of the size alone would not find them all.
  const Case cases[] = {
      {"cut short", [](std::string* b) { b->resize(b->size() / 2); }},
      {"header only", [](std::string* b) { b->resize(30); }},
      {"a record's bytes garbled",
       [](std::string* b) {
         for (std::size_t i = b->size() / 2; i < b->size() / 2 + 40; ++i) (*b)[i] = '\xFF';
       }},
      {"directory count zero", [](std::string* b) { (*b)[22] = (*b)[23] = 0; }},
  };
  const fs::path installed = fs::path(FLYNOTE_SHARE_DIR) / "FNSCRN.COL";
  std::ifstream in(installed, std::ios::binary);
  // The extra parentheses keep the compiler from reading this line as the declaration of a
  // function.
  const std::string sound((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string damaged = sound;
    c.apply(&damaged);
    {
      // The inner block closes the stream, so the bytes are written out before the program opens
      // the file.
      std::ofstream out(home_ / "FNSCRN.COL", std::ios::binary | std::ios::trunc);
      out << damaged;
    }
    // A .BAD file left by the round before could otherwise be taken for the one this round has to
    // make.
    fs::remove(home_ / "FNSCRN.COL.BAD");
    screen.shots.clear();
    // One Enter more than in a plain run, for the box that names the damaged file.
    screen.Press({"Enter", "Enter", "Esc", "Enter"});
    EXPECT_EQ(Run(), 0);
    bool named = false;
    for (const Snapshot& shot : screen.shots)
      named = named || shot.Contains("FNSCRN.COL is damaged");
    EXPECT_TRUE(named);
    std::ifstream now(home_ / "FNSCRN.COL", std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(now)), std::istreambuf_iterator<char>()),
              sound);
    std::ifstream kept(home_ / "FNSCRN.COL.BAD", std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>()),
              damaged);
  }
  // A sound library is left alone and gives no word.
  screen.shots.clear();
  screen.Press({"Enter", "Esc", "Enter"});
  EXPECT_EQ(Run(), 0);
  for (const Snapshot& shot : screen.shots) EXPECT_FALSE(shot.Contains("damaged"));
}

TEST_F(StartupTest, CommandLineSeedsAFreshHome) {
  fs::path fresh = home_ / "fresh" / "home";
  std::string homeArg = fresh.string();
  // argv points into these strings, so the vector must outlive both calls and stay unchanged
  // between them. --home and its value do not count under the one-argument rule: /ATP still takes
  // effect beside them.
  std::vector<std::string> argv_ = {"flynote", "--home", homeArg, "/ATP"};
  std::vector<char*> argv;
  for (std::string& a : argv_) argv.push_back(a.data());
  screen.Press({"Enter", "Esc", "Enter"});
  EXPECT_EQ(program::RunProgram(static_cast<int>(argv.size()), argv.data(), false), 0);
  // Neither directory level existed before the call: the program makes the home and changes into
  // it, so relative names mean the fresh home from then on.
  EXPECT_EQ(fs::canonical(fs::current_path()), fs::canonical(fresh));
  for (const char* f : kSupportFiles) {
    EXPECT_EQ(ReadFile(fresh / f), ReadFile(fs::path(FLYNOTE_SHARE_DIR) / f)) << f;
  }
  EXPECT_EQ(ReadFile(fresh / "LOG.CFG").size(), 388u);
  EXPECT_TRUE(services::AtpMode);
  ASSERT_EQ(screen.shots.size(), 3u);

  // A home that has its files keeps them: only missing ones are copied, and the screen
  // libraries, the program's own pictures, follow the installed ones.
  std::ofstream(fresh / "PRINTERS.PDR", std::ios::trunc) << "mine";
  // The second run meets three cases at once: a changed printer file that must stay, a screen
  // library that must be replaced, and a removed template that must be copied again.
  std::ofstream(fresh / "FNSCRN.BW", std::ios::trunc) << "older";
  fs::remove(fresh / "PILOT.GEN");
  screen.Press({"Enter", "Esc", "Enter"});
  EXPECT_EQ(program::RunProgram(static_cast<int>(argv.size()), argv.data(), false), 0);
  EXPECT_EQ(ReadFile(fresh / "PRINTERS.PDR").size(), 4u);
  EXPECT_EQ(ReadFile(fresh / "FNSCRN.BW"), ReadFile(fs::path(FLYNOTE_SHARE_DIR) / "FNSCRN.BW"));
  EXPECT_TRUE(fs::exists(fresh / "PILOT.GEN"));
}

TEST_F(StartupTest, HelpVersionAndUnknownOptionsDoNotStart) {
  struct Case {
    std::vector<std::string> args;
    int code;
  };
  // --help is obeyed even after a switch and ends with 0. An unknown option, and --home without a
  // directory, end with 2.
  const Case cases[] = {
      {{"flynote", "--help"}, 0},   {{"flynote", "--version"}, 0},
      {{"flynote", "--colour"}, 2}, {{"flynote", "/BW", "--help"}, 0},
      {{"flynote", "--home"}, 2},
  };
  for (const Case& c : cases) {
    std::vector<std::string> copy = c.args;
    std::vector<char*> argv;
    for (std::string& a : copy) argv.push_back(a.data());
    EXPECT_EQ(program::RunProgram(static_cast<int>(argv.size()), argv.data(), false), c.code)
        << c.args[1];
  }
  // No picture means that no key was read: each of these calls came back before the splash.
  EXPECT_TRUE(screen.shots.empty());
}

}  // namespace
