// Saving a one-record file (a filter, a report definition) stopped at every point: killed at
// each writing call in a child process, or with each file call failing. The file on disk is
// always the old one or the new one whole, never empty or cut, and no copy is left beside it
// after a failure that was reported.
#include "reports/recordfile.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/files.h"
#include "tests/logbook/logbook_test_support.h"

namespace {

namespace fs = std::filesystem;
using logbooktest::ReadBytes;
using logbooktest::WriteBytes;

constexpr const char* kFile = "HOURS.RDF";
constexpr const char* kCopy = "HOURS.RD~";

const std::string kRecord(1058, 'R');

// What the save starts from: no file, or a file with these bytes.
struct Start {
  const char* name;
  std::optional<std::string> old;
  std::string saved;  // the file after a save that went through
};

const Start kStarts[] = {
    {"new file", std::nullopt, kRecord},
    {"over a shorter file", std::string(300, 'o'), kRecord},
    // A longer file keeps its bytes after the record.
    {"over a longer file", std::string(1200, 'o'), kRecord + std::string(142, 'o')},
};

void Prepare(const Start& s) {
  fs::remove(kFile);
  fs::remove(kCopy);
  if (s.old) WriteBytes(kFile, *s.old);
}

// The file is as it was before the save, or as the save makes it.
void ExpectOldOrNew(const Start& s, bool saved) {
  bool exists = fs::exists(kFile);
  std::string now = exists ? ReadBytes(kFile) : std::string();
  if (saved) {
    EXPECT_EQ(now, s.saved);
  } else if (s.old) {
    EXPECT_TRUE(exists && (now == *s.old || now == s.saved)) << now.size() << " bytes";
  } else {
    EXPECT_TRUE(!exists || now == s.saved) << now.size() << " bytes";
  }
}

class RecordFileTest : public logbooktest::LogbookTest {};

TEST_F(RecordFileTest, AKillAtAnyWriteLeavesTheOldFileOrTheNewOne) {
  for (const Start& s : kStarts) {
    SCOPED_TRACE(s.name);
    bool finished = false;
    int killed = 0;
    for (long k = 1; k <= 50 && !finished; ++k) {
      SCOPED_TRACE("killed at write " + std::to_string(k));
      Prepare(s);
      std::fflush(nullptr);
      pid_t pid = fork();
      if (pid == 0) {
        platform::CrashAtFileWrite(k);
        bool ok = reports::SaveRecordFile(kFile, kRecord.data(), kRecord.size(), "saving report.");
        platform::CrashAtFileWrite(0);
        _exit(ok ? 0 : 1);
      }
      ASSERT_GT(pid, 0);
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      bool wasKilled = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
      ASSERT_TRUE(wasKilled || (WIFEXITED(status) && WEXITSTATUS(status) == 0));
      finished = !wasKilled;
      if (wasKilled) ++killed;
      ExpectOldOrNew(s, finished);
    }
    EXPECT_TRUE(finished) << "the save makes more writes than the test tries";
    EXPECT_GE(killed, 3);  // the copy's write, its commit and the rename at least
  }
}

TEST_F(RecordFileTest, AFailingFileCallIsReportedAndLeavesTheFileAsItWas) {
  for (const Start& s : kStarts) {
    SCOPED_TRACE(s.name);
    bool saved = false;
    for (long n = 1; n <= 20 && !saved; ++n) {
      SCOPED_TRACE("failing call " + std::to_string(n));
      Prepare(s);
      console_.screens.clear();
      logbooktest::Queue({"Enter"});
      platform::FailFileCallAt(n);
      saved = reports::SaveRecordFile(kFile, kRecord.data(), kRecord.size(), "saving report.");
      bool pending = platform::FileFaultPending();
      platform::FailFileCallAt(0);
      while (platform::PendingKeys() > 0) platform::ReadKey();
      // (The close of the old file, only read, may fail without harm to the save.)
      EXPECT_TRUE(saved || !pending);
      EXPECT_EQ(console_.Saw("ERROR  -"), !saved);
      if (saved) {
        EXPECT_EQ(ReadBytes(kFile), s.saved);
      } else if (s.old) {
        EXPECT_EQ(ReadBytes(kFile), *s.old);
      } else {
        EXPECT_FALSE(fs::exists(kFile));
      }
      EXPECT_FALSE(fs::exists(kCopy));
    }
    EXPECT_TRUE(saved);
  }
}

}  // namespace
