// The automatic backups: made when the data changed, skipped when not, pruned to the newest,
// and harmless when they fail.
#include "exchange/backup.h"

#include <cerrno>
#include <string>
#include <vector>

#include "platform/memconsole.h"
#include "program/program.h"
#include "tests/exchange/exchange_test_support.h"
#include "tests/services/screen_recorder.h"

namespace {

using namespace exchangetest;

class BackupTest : public ExchangeTest {
 protected:
  void SetUp() override {
    ExchangeTest::SetUp();
    PutLogbook({MakeFlight(Day(2024, 1, 1), "N1", "KBOS", "KPVD", 90)},
               {MakeAircraft("N1", "C152", "AIR", "SEL")});
    WriteText("FLIGHT.CFG", "grid");
  }

  static exchange::BackupOutcome Backup(std::string* folder = nullptr) {
    std::string f, error;
    exchange::BackupOutcome outcome = exchange::BackupIfChanged(&f, &error);
    if (outcome == exchange::kBackupFailed) ADD_FAILURE() << error;
    if (folder) *folder = f;
    return outcome;
  }

  static void ChangeLogbook(int n) {
    PutLogbook({MakeFlight(Day(2024, 2, 1) + n, "N1", "KBOS", "KPVD", 60)}, {});
  }

  static std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const exchange::BackupInfo& b : exchange::ListBackups()) names.push_back(b.name);
    return names;
  }
};

TEST_F(BackupTest, CopiesTheDataFilesIntoADatedFolder) {
  std::string folder;
  ASSERT_EQ(Backup(&folder), exchange::kBackupMade);
  EXPECT_EQ(folder.rfind("backups/2026-03-14_", 0), 0u) << folder;
  for (const char* name : {"PILOT.TBL", "AIRCRAFT.TBL", "FLIGHT.TBL", "FLIGHT.CFG", "LOG.CFG"}) {
    EXPECT_TRUE(ReadText(fs::path(folder) / name) == ReadText(name)) << name;
  }
  EXPECT_FALSE(fs::exists(fs::path(folder) / "FLIGHT.IND"));  // derived, built on opening
  std::vector<exchange::BackupInfo> list = exchange::ListBackups();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].files, 5);
  EXPECT_EQ(list[0].bytes,
            static_cast<long long>(fs::file_size("FLIGHT.TBL") + fs::file_size("AIRCRAFT.TBL") +
                                   fs::file_size("PILOT.TBL") + 4 + 388));
}

TEST_F(BackupTest, SkippedWhileNothingChanged) {
  ASSERT_EQ(Backup(), exchange::kBackupMade);
  EXPECT_EQ(Backup(), exchange::kBackupUnchanged);
  // LOG.CFG moves with the menu: no reason for a backup of its own.
  WriteText("LOG.CFG", std::string(388, 'x'));
  EXPECT_EQ(Backup(), exchange::kBackupUnchanged);
  ChangeLogbook(0);
  EXPECT_EQ(Backup(), exchange::kBackupMade);
  // A data file that went away is a change too.
  fs::remove("FLIGHT.CFG");
  EXPECT_EQ(Backup(), exchange::kBackupMade);
  EXPECT_EQ(Names().size(), 3u);
}

TEST_F(BackupTest, NoLogbookNoBackup) {
  for (const char* name : {"PILOT.TBL", "AIRCRAFT.TBL", "FLIGHT.TBL", "FLIGHT.CFG"}) {
    fs::remove(name);
  }
  EXPECT_EQ(Backup(), exchange::kBackupNoData);
  EXPECT_TRUE(Names().empty());
}

TEST_F(BackupTest, OnlyTheNewestAreKept) {
  std::vector<std::string> made;
  for (int i = 0; i < exchange::kBackupsKept + 3; ++i) {
    ChangeLogbook(i);
    std::string folder;
    ASSERT_EQ(Backup(&folder), exchange::kBackupMade);
    made.push_back(folder.substr(std::string("backups/").size()));
  }
  std::vector<std::string> names = Names();
  ASSERT_EQ(names.size(), static_cast<std::size_t>(exchange::kBackupsKept));
  // Names sort by time, also within one second, so the oldest three are the ones gone.
  EXPECT_EQ(names, std::vector<std::string>(made.begin() + 3, made.end()));
  EXPECT_TRUE(ReadText(fs::path("backups") / names.back() / "FLIGHT.TBL") ==
              ReadText("FLIGHT.TBL"));
}

TEST_F(BackupTest, AFailingBackupLeavesNoHalfFolderAndTheDataAlone) {
  ASSERT_EQ(Backup(), exchange::kBackupMade);
  ChangeLogbook(1);
  const std::string flightTable = ReadText("FLIGHT.TBL");
  int failures = 0;
  for (long n = 1;; ++n) {
    SCOPED_TRACE("file call " + std::to_string(n));
    platform::FailFileCallAt(n, 101);  // the disk is full
    std::string folder, error;
    exchange::BackupOutcome outcome = exchange::BackupIfChanged(&folder, &error);
    bool fired = !platform::FileFaultPending();
    platform::FailFileCallAt(0);
    EXPECT_TRUE(ReadText("FLIGHT.TBL") == flightTable);
    for (const auto& entry : fs::directory_iterator("backups")) {
      EXPECT_EQ(entry.path().extension(), "") << entry.path();  // no ".partial" left
    }
    if (outcome == exchange::kBackupFailed) {
      ++failures;
      EXPECT_NE(error, "");
      EXPECT_EQ(Names().size(), 1u);
    } else if (outcome == exchange::kBackupMade) {
      fs::remove_all(folder);  // try the next call on the same change
    }
    if (!fired) break;
  }
  EXPECT_GT(failures, 0);
}

// A table that is there but cannot be read would be missing from the backup: the backup
// fails, says why, and leaves no folder.
TEST_F(BackupTest, ATableThatCannotBeReadFailsTheBackup) {
  struct Case {
    const char* what;
    void (*make)();
    void (*undo)();
    const char* reason;
  };
  const Case cases[] = {
      {"mode 000", [] { fs::permissions("FLIGHT.TBL", fs::perms::none); },
       [] { fs::permissions("FLIGHT.TBL", fs::perms(0644)); }, "FLIGHT.TBL: Permission denied"},
      {"another owner", [] { platform::DenyFileAccess("AIRCRAFT.TBL", EACCES); },
       [] { platform::DenyFileAccess("", 0); }, "AIRCRAFT.TBL: Permission denied"},
      {"a link to nothing",
       [] {
         fs::rename("PILOT.TBL", "PILOT.real");
         fs::create_symlink("/nonexistent-drive/PILOT.TBL", "PILOT.TBL");
       },
       [] {
         fs::remove("PILOT.TBL");
         fs::rename("PILOT.real", "PILOT.TBL");
       },
       "PILOT.TBL: No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.make();
    std::string folder, error;
    EXPECT_EQ(exchange::BackupIfChanged(&folder, &error), exchange::kBackupFailed);
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_EQ(error.find("DOS error"), std::string::npos) << error;
    c.undo();
    EXPECT_TRUE(Names().empty());
    EXPECT_TRUE(!fs::exists("backups") || fs::is_empty("backups"));
  }
  EXPECT_EQ(Backup(), exchange::kBackupMade);
}

// A logbook that lost a table makes no backup: in time it would push out the backups that
// still hold the table.
TEST_F(BackupTest, ALogbookMissingATableKeepsItsOlderBackups) {
  ASSERT_EQ(Backup(), exchange::kBackupMade);
  fs::rename("FLIGHT.TBL", "FLIGHT.moved");
  for (int i = 0; i < exchange::kBackupsKept + 2; ++i) {
    std::string folder, error;
    EXPECT_EQ(exchange::BackupIfChanged(&folder, &error), exchange::kBackupFailed);
    EXPECT_NE(error.find("FLIGHT.TBL is missing beside the logbook's other tables"),
              std::string::npos)
        << error;
  }
  std::vector<exchange::BackupInfo> list = exchange::ListBackups();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].files, 5);
  fs::rename("FLIGHT.moved", "FLIGHT.TBL");
}

// The program run as a pilot runs it: the splash box, the menu left with Esc, the reminder.
class ProgramEndTest : public BackupTest {
 protected:
  void SetUp() override {
    BackupTest::SetUp();
    for (const char* name : {"FNSCRN.COL", "FNSCRN.BW", "PRINTERS.PDR"}) {
      fs::copy_file(fs::path(FLYNOTE_SHARE_DIR) / name, name);
    }
    platform::ResetMemoryConsole();
  }
  void TearDown() override {
    platform::SetConsoleBackend(nullptr);
    BackupTest::TearDown();
  }
  int Run(std::vector<std::string> args) {
    args.insert(args.begin(), {"flynote", "--home", dir_.string()});
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    screen_.Press({"Enter", "Esc", "Enter"});
    int code = program::RunProgram(static_cast<int>(argv.size()), argv.data(), false);
    store::CloseDatabases();
    return code;
  }
  servicestest::ScreenRecorder screen_;
};

TEST_F(ProgramEndTest, TheProgramBacksUpAtItsNormalEnd) {
  EXPECT_EQ(Run({}), 0);
  ASSERT_EQ(Names().size(), 1u);
  EXPECT_EQ(Run({}), 0);
  EXPECT_EQ(Names().size(), 1u);  // nothing changed
  ChangeLogbook(3);
  EXPECT_EQ(Run({"--list-backups"}), 0);
  EXPECT_EQ(Names().size(), 1u);  // listing them is no reason for another
  EXPECT_EQ(Run({}), 0);
  EXPECT_EQ(Names().size(), 2u);
}

TEST_F(ProgramEndTest, ABackupThatCannotBeWrittenDoesNotStopTheEnd) {
  WriteText("backups", "a file where the folder should be");
  const std::string flightTable = ReadText("FLIGHT.TBL");
  EXPECT_EQ(Run({}), 0);
  EXPECT_TRUE(ReadText("FLIGHT.TBL") == flightTable);
  EXPECT_EQ(ReadText("backups"), "a file where the folder should be");
}

}  // namespace
