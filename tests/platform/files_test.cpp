#include "platform/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/dirsearch.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.Enter("files"));
    dir_ = scratch_.path();
    fs::create_directories(dir_ / "Data");
    platform::FailFileCallAt(0);
  }
  void TearDown() override {
    platform::FailFileCallAt(0);
    scratch_.Leave();
  }
  flynotetest::ScratchDir scratch_;
  fs::path dir_;
};

TEST_F(FilesTest, FindsExistingComponentsWhateverTheirCase) {
  std::ofstream(dir_ / "Data" / "Pilot.tbl") << "x";
  std::string path;
  ASSERT_EQ(platform::ResolvePath("DATA\\PILOT.TBL", &path), 0);
  EXPECT_EQ(path, "Data/Pilot.tbl");
  // A new file keeps the name as given.
  ASSERT_EQ(platform::ResolvePath("data\\NEW.TBL", &path), 0);
  EXPECT_EQ(path, "Data/NEW.TBL");
}

// Spellings of one name that differ only in case: the file opened is the one the directory
// search lists, the spelling that sorts first, whatever order the directory holds them in.
TEST_F(FilesTest, CaseVariantsOpenTheFileTheSearchLists) {
  const std::string name = "log.cfg";
  std::vector<std::string> spellings;
  for (unsigned bits = 0; bits < (1u << name.size()); ++bits) {
    std::string s = name;
    for (std::size_t i = 0; i < s.size(); ++i) {
      if ((bits >> i & 1u) != 0 && s[i] >= 'a' && s[i] <= 'z') s[i] = static_cast<char>(s[i] - 32);
    }
    if (s == "LOG.CFG" || std::find(spellings.begin(), spellings.end(), s) != spellings.end()) {
      continue;  // the exact spelling is found as it is
    }
    spellings.push_back(s);
  }
  // File k holds k + 1 bytes, so its size tells which spelling was taken.
  for (std::size_t k = 0; k < spellings.size(); ++k) {
    std::ofstream(dir_ / "Data" / spellings[k]) << std::string(k + 1, 'x');
  }
  std::string first = *std::min_element(spellings.begin(), spellings.end());

  std::string path;
  ASSERT_EQ(platform::ResolvePath("DATA\\LOG.CFG", &path), 0);
  EXPECT_EQ(path, "Data/" + first);

  platform::DirSearch search;
  platform::DirEntry listed;
  ASSERT_EQ(platform::FindFirst("DATA\\*.CFG", platform::kAttrAnyFile, &search, &listed), 0);
  EXPECT_EQ(listed.name, "LOG.CFG");
  EXPECT_EQ(platform::FindNext(&search, &listed), platform::kDosNoMoreFiles);

  int h = -1;
  ASSERT_EQ(platform::FileOpen("DATA\\LOG.CFG", platform::OpenMode::Read, &h), 0);
  std::int64_t size = 0;
  EXPECT_EQ(platform::FileSize(h, &size), 0);
  EXPECT_EQ(platform::FileClose(h), 0);
  EXPECT_EQ(size, search.matches[0].size);
}

TEST_F(FilesTest, DriveLettersComeFromTheEnvironment) {
  std::string path;
  ::unsetenv("FLYNOTE_DRIVE_Q");
  EXPECT_EQ(platform::ResolvePath("Q:\\LOG.CFG", &path), 15);
  ::setenv("FLYNOTE_DRIVE_Q", (dir_ / "Data").c_str(), 1);
  ASSERT_EQ(platform::ResolvePath("q:\\LOG.CFG", &path), 0);
  EXPECT_EQ(path, (dir_ / "Data" / "LOG.CFG").string());
  ::unsetenv("FLYNOTE_DRIVE_Q");
}

TEST_F(FilesTest, HostErrorsBecomeDosCodes) {
  int h = -1;
  EXPECT_EQ(platform::FileOpen("MISSING.DBF", platform::OpenMode::Read, &h), 2);
  EXPECT_EQ(platform::FileOpen("NODIR\\X.DBF", platform::OpenMode::Read, &h), 2);
  EXPECT_EQ(platform::FileOpen("DATA", platform::OpenMode::Read, &h), 5);
}

TEST_F(FilesTest, InjectedFaultHitsTheNthCallOnly) {
  int h = -1;
  ASSERT_EQ(platform::FileCreate("T.BIN", &h), 0);
  std::size_t n = 0;
  platform::ResetFileCallCount();
  platform::FailFileCallAt(2);
  EXPECT_EQ(platform::FileWriteAt(h, 0, "abc", 3, &n), 0);
  EXPECT_EQ(platform::FileWriteAt(h, 3, "def", 3, &n), 101);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(platform::FileWriteAt(h, 3, "def", 3, &n), 0);
  EXPECT_EQ(platform::FileCallCount(), 3);
  std::int64_t size = 0;
  EXPECT_EQ(platform::FileSize(h, &size), 0);
  EXPECT_EQ(size, 6);
  platform::FailFileCallAt(1);
  EXPECT_NE(platform::FileClose(h), 0);  // reported, yet the handle is released
}

// The fuzz targets skip the host's syncs; the commits still count, meet injected faults and
// refuse a handle that is not open, so fault and crash tests see the same calls either way.
TEST_F(FilesTest, SkippedCommitsStillCountAndFail) {
  int h = -1;
  ASSERT_EQ(platform::FileCreate("T.BIN", &h), 0);
  platform::SetCommitsSkipped(true);
  platform::ResetFileCallCount();
  EXPECT_EQ(platform::FileCommit(h), 0);
  platform::FailFileCallAt(1);
  EXPECT_EQ(platform::FileCommit(h), 101);
  EXPECT_EQ(platform::FolderCommit("T.BIN"), 0);
  EXPECT_EQ(platform::FileCallCount(), 3);
  EXPECT_EQ(platform::FileClose(h), 0);
  EXPECT_EQ(platform::FileCommit(h), 6);
  platform::SetCommitsSkipped(false);
}

// The status query tells what is at a name apart, so that no caller takes a file it may not
// use for a missing one. Permission bits count for every user (this test may run as root);
// the DenyFileAccess seam stands for a file of another owner.
TEST_F(FilesTest, StatusTellsMissingUnreadableAndNotAFileApart) {
  using platform::FileKind;
  struct Case {
    const char* what;
    void (*make)();
    FileKind kind;
    int err;
    bool writable;
    const char* text;
  };
  const Case cases[] = {
      {"a plain file", [] { std::ofstream("T.TBL") << "x"; }, FileKind::Regular, 0, true, "a file"},
      {"nothing", [] {}, FileKind::Missing, 0, false, "No such file or directory"},
      {"mode 000",
       [] {
         std::ofstream("T.TBL") << "x";
         fs::permissions("T.TBL", fs::perms::none);
       },
       FileKind::Unreadable, EACCES, false, "Permission denied"},
      {"another owner",
       [] {
         std::ofstream("T.TBL") << "x";
         platform::DenyFileAccess("T.TBL", EACCES);
       },
       FileKind::Unreadable, EACCES, false, "Permission denied"},
      {"mode 0444",
       [] {
         std::ofstream("T.TBL") << "x";
         fs::permissions("T.TBL", fs::perms(0444));
       },
       FileKind::Regular, 0, false, "read-only"},
      {"a link to nothing", [] { fs::create_symlink("/nonexistent-drive/T.TBL", "T.TBL"); },
       FileKind::Unreadable, ENOENT, false,
       "No such file or directory (a symbolic link to nothing)"},
      {"a link to a file",
       [] {
         std::ofstream("REAL.TBL") << "x";
         fs::create_symlink("REAL.TBL", "T.TBL");
       },
       FileKind::Regular, 0, true, "a file"},
      {"a directory", [] { fs::create_directory("T.TBL"); }, FileKind::NotRegular, EISDIR, true,
       "a directory, not a file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.make();
    platform::FileStatus status;
    ASSERT_EQ(platform::QueryFile("t.tbl", &status), 0);
    EXPECT_EQ(status.kind, c.kind);
    EXPECT_EQ(status.err, c.err);
    EXPECT_EQ(status.writable, c.writable);
    EXPECT_EQ(platform::FileStatusText(status), c.text);
    // An open agrees with the query: no write into a file that allows none, no read of one
    // that allows none (the system's own answer for root aside, the seam's for the owner).
    int handle = -1;
    int rc = platform::FileOpen("T.TBL", platform::OpenMode::ReadWrite, &handle);
    if (rc == 0) platform::FileClose(handle);
    EXPECT_EQ(rc == 0, c.writable && c.kind == FileKind::Regular);
    platform::DenyFileAccess("", 0);
    std::error_code ec;
    fs::permissions("T.TBL", fs::perms(0644), ec);
    fs::remove_all("T.TBL");
    fs::remove("REAL.TBL");
  }
  // A drive whose variable is not set cannot be resolved at all.
  ::unsetenv("FLYNOTE_DRIVE_Q");
  platform::FileStatus status;
  EXPECT_EQ(platform::QueryFile("Q:T.TBL", &status), platform::kDosInvalidDrive);
  EXPECT_NE(platform::FileErrorText(platform::kDosInvalidDrive).find("FLYNOTE_DRIVE_"),
            std::string::npos);
}

// The lock on a directory is exclusive between open handles, as between two programs.
TEST_F(FilesTest, ADirectoryLockIsExclusive) {
  int first = -1, second = -1;
  ASSERT_EQ(platform::LockDirectory("DATA", &first), 0);
  EXPECT_EQ(platform::LockDirectory("Data", &second), 33);
  EXPECT_EQ(second, -1);
  ASSERT_EQ(platform::FileClose(first), 0);
  ASSERT_EQ(platform::LockDirectory("Data", &second), 0);
  platform::FileClose(second);
  EXPECT_NE(platform::LockDirectory("NOSUCH", &first), 0);
}

}  // namespace

// The kernel copy, and the way through a buffer that the disk-full and short-write modes
// take: the same bytes land at the target's position; a full disk stops the copy where the
// room ends and says so.
TEST_F(FilesTest, CopyRangeCopiesTheBytesInEveryMode) {
  std::string source(300 * 1000, '\0');
  for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<char>('a' + i % 23);
  std::ofstream("SRC.BIN", std::ios::binary) << source;
  struct Case {
    const char* mode;
    std::int64_t room;  // bytes the disk takes; -1 no limit
    std::size_t shortWrites;
    std::size_t expected;  // bytes copied
  };
  const Case cases[] = {
      {"kernel copy", -1, 0, 250000},
      {"short writes", -1, 4096, 250000},
      {"disk full", 70000, 0, 70000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    int from = -1, to = -1;
    ASSERT_EQ(platform::FileOpen("SRC.BIN", platform::OpenMode::Read, &from), 0);
    ASSERT_EQ(platform::FileCreate("DST.BIN", &to), 0);
    std::size_t n = 0;
    ASSERT_EQ(platform::FileWriteAt(to, 0, "head:", 5, &n), 0);
    platform::SetDiskFullAfter(c.room);
    platform::SetShortWrites(c.shortWrites);
    std::size_t copied = 0;
    int e = platform::FileCopyRange(from, 1000, to, 5, 250000, &copied);
    platform::SetDiskFullAfter(-1);
    platform::SetShortWrites(0);
    EXPECT_EQ(copied, c.expected);
    if (c.expected < 250000) {
      EXPECT_EQ(e, 101);
      EXPECT_TRUE(platform::LastWriteOutOfSpace());
    } else {
      EXPECT_EQ(e, 0);
    }
    platform::FileClose(from);
    platform::FileClose(to);
    std::ifstream in("DST.BIN", std::ios::binary);
    std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(got, "head:" + source.substr(1000, c.expected));
  }
  // The source ending early is no error: the count says how far it went.
  int from = -1, to = -1;
  ASSERT_EQ(platform::FileOpen("SRC.BIN", platform::OpenMode::Read, &from), 0);
  ASSERT_EQ(platform::FileCreate("DST.BIN", &to), 0);
  std::size_t copied = 0;
  EXPECT_EQ(platform::FileCopyRange(from, 299000, to, 0, 5000, &copied), 0);
  EXPECT_EQ(copied, 1000u);
  platform::FileClose(from);
  platform::FileClose(to);
}

TEST_F(FilesTest, RenameRefusesAnExistingTargetReplaceTakesItsPlace) {
  auto read = [](const fs::path& p) {
    std::ifstream in(p);
    std::string s;
    std::getline(in, s);
    return s;
  };
  std::ofstream(dir_ / "Data" / "report.txt") << "old";
  std::ofstream(dir_ / "NEW.TMP") << "new";
  EXPECT_EQ(platform::FileRename("NEW.TMP", "DATA\\REPORT.TXT"), 5);
  EXPECT_EQ(platform::FileReplace("NEW.TMP", "DATA\\REPORT.TXT"), 0);
  EXPECT_EQ(read(dir_ / "Data" / "report.txt"), "new");  // the existing entry, whatever its case
  EXPECT_FALSE(fs::exists(dir_ / "NEW.TMP"));
  // Without a target it is a rename; a failure leaves both files as they were.
  std::ofstream(dir_ / "A.TMP") << "a";
  EXPECT_EQ(platform::FileReplace("A.TMP", "B.TXT"), 0);
  EXPECT_EQ(read(dir_ / "B.TXT"), "a");
  std::ofstream(dir_ / "C.TMP") << "c";
  platform::FailFileCallAt(1);
  EXPECT_NE(platform::FileReplace("C.TMP", "B.TXT"), 0);
  EXPECT_EQ(read(dir_ / "B.TXT"), "a");
  EXPECT_EQ(read(dir_ / "C.TMP"), "c");
}
