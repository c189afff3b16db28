// Tables and indexes whatever happens to the machine: a failure at any file call, a full
// disk, short writes, a read-only disk, a second program, or a crash that left the files
// half way. No record is lost, doubled or hidden, and a table is never left half changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/memconsole.h"
#include "platform/video.h"
#include "store/core.h"
#include "store/index.h"
#include "store/table.h"
#include "tests/store/index_test_support.h"

namespace {

using namespace indextest;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

class DurabilityTest : public IndexFixture {
 protected:
  void TearDown() override {
    platform::SetDiskFullAfter(-1);
    platform::SetShortWrites(0);
    platform::SetReadOnlyFiles(false);
    platform::SetConsoleBackend(nullptr);
    IndexFixture::TearDown();
  }

  // T.DBF with these keys (a "*" in front marks the record deleted) and T.IND over it,
  // both closed.
  void MakeFiles(const std::vector<std::string>& keys) {
    store::CloseDatabases();
    std::filesystem::remove("T.IND");
    MakeTable({});
    for (const std::string& k : keys) {
      AppendKey(k[0] == '*' ? k.substr(1) : k);
      if (k[0] == '*') store::DeleteRec();
    }
    store::Index_On(&KeyOfVars, "T");
    ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
    store::CloseDatabases();
  }

  // Opens T.DBF and its index as the logbook does: an index that does not open is built
  // again. Fails the test when the table does not open.
  void OpenBoth() {
    store::CloseDatabases();
    store::ClearError();
    store::USE("T.DBF", &g_vars, sizeof g_vars);
    ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
    store::SET_INDEX_TO(&KeyOfVars, "T", 1);
    if (store::ErrorCode != 0) {
      store::SET_INDEX_TO(&KeyOfVars, "", 1);
      store::ClearError();
      store::Index_On(&KeyOfVars, "T");
      ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
    }
  }

  // The keys of the table in record order ("*" before deleted ones), and checks that the
  // index walks exactly the table's records.
  std::vector<std::string> Contents() {
    OpenBoth();
    std::vector<std::string> keys;
    std::int32_t count = store::RecCount();
    for (std::int32_t r = 1; r <= count; ++r) {
      store::GO(r);
      std::string k = g_vars.key.str();
      while (!k.empty() && k.back() == ' ') k.pop_back();
      keys.push_back((g_vars.deleted ? "*" : "") + k);
    }
    std::vector<std::int32_t> walked = Forward();
    std::sort(walked.begin(), walked.end());
    std::vector<std::int32_t> all;
    for (std::int32_t r = 1; r <= count; ++r) all.push_back(r);
    EXPECT_EQ(walked, all) << "the index does not hold the table's records";
    store::CloseDatabases();
    return keys;
  }
};

// The pack with each of its file calls failing in turn, then with none: the table holds the
// records as before or packed, never a mixture; the copy beside it is gone. Deleted records
// among the active ones go through the copy; deleted ones at the end only are cut off.
TEST_F(DurabilityTest, PackLeavesTheOldTableOrThePackedOneWhicheverCallFails) {
  struct Case {
    std::vector<std::string> before, packed;
  };
  const Case cases[] = {
      {{"A", "*B", "C", "*D", "E", "F"}, {"A", "C", "E", "F"}},
      {{"A", "B", "C", "*D", "*E"}, {"A", "B", "C"}},
      {{"*A", "*B"}, {}},
  };
  for (const Case& c : cases) {
    bool completed = false;
    int failures = 0;
    for (long n = 1; n < 80 && !completed; ++n) {
      SCOPED_TRACE(testing::Message() << c.before.size() << " records, call " << n);
      MakeFiles(c.before);
      store::USE("T.DBF", &g_vars, sizeof g_vars);
      platform::FailFileCallAt(n);
      store::Pack();
      completed = platform::FileFaultPending();
      platform::FailFileCallAt(0);
      bool reported = store::ErrorCode != 0;
      if (!completed) ++failures;
      store::CloseDatabases();
      std::vector<std::string> after = Contents();
      // A failure after the packed copy took the table's place (closing the old file) is no
      // failure of the pack.
      if (!completed && !reported) {
        EXPECT_EQ(after, c.packed) << "a failed pack reported success";
      }
      EXPECT_TRUE(after == c.before || after == c.packed) << after.size();
      if (completed) {
        EXPECT_EQ(after, c.packed);
      }
      EXPECT_FALSE(std::filesystem::exists("T.DB~"));
    }
    EXPECT_TRUE(completed);
    EXPECT_GT(failures, 2);
  }
}

// A crash of the cut at the end after the header's new count was committed: the records
// beyond the count are the deleted ones, taken in again on opening as they were.
TEST_F(DurabilityTest, CutOffPackInterruptedAfterTheHeaderLeavesTheOldTable) {
  MakeFiles({"A", "B", "*C"});
  const std::string whole = ReadFile("T.DBF");
  store::USE("T.DBF", &g_vars, sizeof g_vars);
  const std::size_t header = store::HeaderLength(), rl = store::RecordLength();
  store::Pack();
  ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
  store::CloseDatabases();
  const std::string packed = ReadFile("T.DBF");
  ASSERT_EQ(packed.size(), header + 2 * rl + 1);
  EXPECT_EQ(packed.substr(header, 2 * rl), whole.substr(header, 2 * rl));
  EXPECT_EQ(packed.back(), '\x1A');
  // The state between the two commits: the new header over the old records.
  std::string between = packed.substr(0, header) + whole.substr(header);
  WriteFile("T.DBF", between);
  EXPECT_EQ(Contents(), (std::vector<std::string>{"A", "B", "*C"}));
}

// Esc and Y during the pack drop the copy: the table is byte for byte as it was, and the
// area ends on its last record.
TEST_F(DurabilityTest, AbortedPackLeavesTheTableAsItWas) {
  MakeFiles({"A", "*B", "C"});
  const std::string image = ReadFile("T.DBF");
  platform::ResetMemoryConsole();
  platform::SetConsoleBackend(&platform::MemoryConsoleBackend());
  platform::PressKeys({"Esc", "Y"});
  store::USE("T.DBF", &g_vars, sizeof g_vars);
  store::Pack();
  EXPECT_EQ(store::ErrorCode, 0) << store::ErrorText;
  EXPECT_EQ(store::RecCount(), 3);
  EXPECT_EQ(store::RecNo(), 3);
  store::CloseDatabases();
  EXPECT_EQ(ReadFile("T.DBF"), image);
  EXPECT_FALSE(std::filesystem::exists("T.DB~"));
}

// What a crash between a record and the header that counts it leaves, and a cut-off record
// of a full disk: whole records beyond the count are taken in (the count on disk follows),
// a cut-off one is cut away with the end-of-file byte put back.
TEST_F(DurabilityTest, OpeningTakesInWholeRecordsBeyondTheCountAndCutsACutOffOne) {
  MakeFiles({"A", "B"});
  const std::string sound = ReadFile("T.DBF");
  store::USE("T.DBF", &g_vars, sizeof g_vars);
  const std::size_t header = store::HeaderLength(), rl = store::RecordLength();
  store::CloseDatabases();
  const std::string records = sound.substr(header, 2 * rl);  // " A     1", " B     2"
  std::string recordC = records.substr(rl, rl);
  recordC[1] = 'C';
  struct Case {
    const char* what;
    std::string tail;  // what follows the two counted records
    int count;         // the count opening finds
    std::string left;  // what follows the counted records on disk afterwards
  };
  const Case cases[] = {
      {"the end-of-file byte only", "\x1A", 2, "\x1A"},
      {"one record, no end byte", recordC, 3, recordC},
      {"one record and the end byte", recordC + "\x1A", 3, recordC + "\x1A"},
      {"two records", recordC + recordC, 4, recordC + recordC},
      {"a cut-off record", recordC.substr(0, 4), 2, "\x1A"},
      {"a record and a cut-off one", recordC + recordC.substr(0, rl - 1), 3, recordC + "\x1A"},
      {"a record and a garbage one", recordC + std::string(rl, 'x'), 3,
       recordC + std::string(rl, 'x')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile("T.DBF", sound.substr(0, header) + records + c.tail);
    store::USE("T.DBF", &g_vars, sizeof g_vars);
    ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
    EXPECT_EQ(store::RecCount(), c.count);
    store::CloseDatabases();
    std::string after = ReadFile("T.DBF");
    EXPECT_EQ(Le32(after, 4), c.count);
    EXPECT_EQ(after.substr(header), records + c.left);
    // The next append goes after every record that was there, overwriting none.
    store::USE("T.DBF", &g_vars, sizeof g_vars);
    AppendKey("Z");
    EXPECT_EQ(store::RecCount(), c.count + 1);
    store::CloseDatabases();
  }
}

// An append that runs out of disk at every byte of its record, with writes cut short or
// not, in flush mode and out of it: the table is left exactly as before, the error is the
// write error of a full disk; with room enough the record is added once.
TEST_F(DurabilityTest, AppendOnAFullDiskLeavesTheTableExactlyAsBefore) {
  for (bool flush : {true, false}) {
    for (std::size_t shortWrites : {std::size_t{0}, std::size_t{3}}) {
      for (std::int64_t room = 0; room <= 14; ++room) {
        SCOPED_TRACE("flush " + std::to_string(flush) + " short " + std::to_string(shortWrites) +
                     " room " + std::to_string(room));
        MakeFiles({"A", "B"});
        const std::string before = ReadFile("T.DBF");
        store::USE("T.DBF", &g_vars, sizeof g_vars);
        if (flush) store::SetFlushOn();
        platform::SetShortWrites(shortWrites);
        platform::SetDiskFullAfter(room);
        g_vars.key = Pad("C");
        g_vars.n = 3;
        store::Append();
        int code = store::ErrorCode;
        bool full = platform::LastWriteOutOfSpace();
        platform::SetDiskFullAfter(-1);
        platform::SetShortWrites(0);
        store::SetFlushOff();
        if (code != 0) {
          EXPECT_EQ(code, 101);
          EXPECT_TRUE(full);
          EXPECT_EQ(store::RecCount(), 2);
          EXPECT_EQ(ReadFile("T.DBF"), before);
        } else {
          EXPECT_EQ(store::RecCount(), 3);
        }
        store::CloseDatabases();
        std::vector<std::string> keys = Contents();
        std::vector<std::string> expected = {"A", "B"};
        if (code == 0) expected.push_back("C");
        EXPECT_EQ(keys, expected);
      }
    }
  }
}

// Every write path under a full disk that fills at one of a sweep of points: what the
// opening finds afterwards is the state before the operation or after it, never a third,
// and the index agrees with the table.
TEST_F(DurabilityTest, EveryWritePathUnderAFullDiskEndsInTheOldStateOrTheNew) {
  struct Path {
    const char* what;
    void (*run)();
    std::vector<std::string> after;
  };
  const std::vector<std::string> before = {"D", "*B", "A", "C"};
  const Path paths[] = {
      {"append with the index",
       [] {
         g_vars.key = Pad("E");
         g_vars.n = 5;
         store::Append();
       },
       {"D", "*B", "A", "C", "E"}},
      {"replace with the index",
       [] {
         store::GO(1);
         g_vars.key = Pad("F");
         store::Replace();
       },
       {"F", "*B", "A", "C"}},
      {"delete",
       [] {
         store::GO(3);
         store::DeleteRec();
       },
       {"D", "*B", "*A", "C"}},
      {"pack and index build",
       [] {
         store::SET_INDEX_TO(&KeyOfVars, "", 1);
         store::Pack();
         if (store::ErrorCode == 0) store::Index_On(&KeyOfVars, "T");
       },
       {"D", "A", "C"}},
      {"index build", [] { store::Index_On(&KeyOfVars, "T"); }, {"D", "*B", "A", "C"}},
  };
  for (const Path& p : paths) {
    for (std::int64_t room : {0, 1, 5, 8, 13, 21, 30, 60, 100, 150, 250, 600}) {
      for (bool flush : {false, true}) {
        SCOPED_TRACE(std::string(p.what) + " room " + std::to_string(room) + " flush " +
                     std::to_string(flush));
        MakeFiles(before);
        OpenBoth();
        if (flush) store::SetFlushOn();
        platform::SetDiskFullAfter(room);
        p.run();
        platform::SetDiskFullAfter(-1);
        store::SetFlushOff();
        store::ClearError();
        store::CloseDatabases();
        std::vector<std::string> after = Contents();
        EXPECT_TRUE(after == before || after == p.after) << after.size();
        EXPECT_FALSE(std::filesystem::exists("T.DB~"));
        EXPECT_FALSE(std::filesystem::exists("T.IN~"));
      }
    }
  }
}

// A build with each file call failing in turn leaves no half-built file under the index's
// name: the index is there whole or not at all (and then built again on opening).
TEST_F(DurabilityTest, InterruptedIndexBuildNeverLeavesAHalfFile) {
  std::vector<std::string> keys;
  for (int i = 0; i < 40; ++i)
    keys.push_back(std::string(1, static_cast<char>('A' + i % 26)) + std::to_string(i));
  bool completed = false;
  for (long n = 1; n < 60 && !completed; ++n) {
    SCOPED_TRACE(n);
    MakeFiles(keys);
    store::USE("T.DBF", &g_vars, sizeof g_vars);
    platform::FailFileCallAt(n);
    store::Index_On(&KeyOfVars, "T");
    completed = platform::FileFaultPending();
    platform::FailFileCallAt(0);
    store::CloseDatabases();
    EXPECT_FALSE(std::filesystem::exists("T.IN~"));
    if (std::filesystem::exists("T.IND")) {
      store::USE("T.DBF", &g_vars, sizeof g_vars);
      store::SET_INDEX_TO(&KeyOfVars, "T", 1);
      EXPECT_EQ(store::ErrorCode, 0) << store::ErrorText;
      EXPECT_EQ(Forward().size(), keys.size());
      store::CloseDatabases();
    }
    EXPECT_EQ(Contents(), keys);
  }
  EXPECT_TRUE(completed);
}

// A crash after an index changed but before it was closed: the files as they were at that
// moment. The index carries the being-changed mark, so its opening finds the count
// mismatch and it is built again; without the mark it would pass the count check and hide
// a record.
TEST_F(DurabilityTest, IndexLeftBeingChangedIsRebuiltOnOpening) {
  struct Step {
    const char* what;
    void (*run)();
  };
  const Step steps[] = {
      {"a replacement",
       [] {
         store::GO(2);
         g_vars.key = Pad("Z");
         store::Replace();
       }},
      {"an append",
       [] {
         g_vars.key = Pad("M");
         g_vars.n = 4;
         store::Append();
       }},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    MakeFiles({"A", "B", "C"});
    OpenBoth();
    s.run();
    ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
    const std::string table = ReadFile("T.DBF"), index = ReadFile("T.IND");
    EXPECT_EQ(static_cast<std::int32_t>(Le32(index, 13)), -1);
    store::CloseDatabases();
    EXPECT_NE(static_cast<std::int32_t>(Le32(ReadFile("T.IND"), 13)), -1);  // cleared at close
    WriteFile("T.DBF", table);
    WriteFile("T.IND", index);
    store::USE("T.DBF", &g_vars, sizeof g_vars);
    store::SET_INDEX_TO(&KeyOfVars, "T", 1);
    EXPECT_EQ(store::ErrorCode, 222);
    store::CloseDatabases();
    std::vector<std::string> keys = Contents();
    EXPECT_EQ(keys.size(), std::string(s.what) == "an append" ? 4u : 3u);
  }
}

// A read-only disk: the table and its index open and can be walked; every change is
// refused with error 5 as read-only, and nothing on disk changes.
TEST_F(DurabilityTest, ReadOnlyFilesCanBeReadButNotChanged) {
  MakeFiles({"B", "*A", "C"});
  const std::string table = ReadFile("T.DBF"), index = ReadFile("T.IND");
  platform::SetReadOnlyFiles(true);
  store::USE("T.DBF", &g_vars, sizeof g_vars);
  ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
  EXPECT_TRUE(store::TableReadOnly());
  store::SET_INDEX_TO(&KeyOfVars, "T", 1);
  ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
  EXPECT_EQ(Forward(), (std::vector<std::int32_t>{2, 1, 3}));
  struct Change {
    const char* what;
    void (*run)();
  };
  const Change changes[] = {
      {"append", [] { store::Append(); }},
      {"replace",
       [] {
         store::GO(1);
         g_vars.key = Pad("Q");
         store::Replace();
       }},
      {"delete",
       [] {
         store::GO(3);
         store::DeleteRec();
       }},
      {"pack", [] { store::Pack(); }},
      {"rewrite", [] { store::RewriteRecords([] { return true; }); }},
  };
  for (const Change& c : changes) {
    store::ClearError();
    c.run();
    EXPECT_EQ(store::ErrorCode, 5) << c.what << ": " << store::ErrorText;
    EXPECT_TRUE(store::WriteRefusedReadOnly()) << c.what;
  }
  store::CloseDatabases();
  platform::SetReadOnlyFiles(false);
  EXPECT_EQ(ReadFile("T.DBF"), table);
  EXPECT_EQ(ReadFile("T.IND"), index);
}

// Another program holding the table: opening it is refused with error 33 and changes
// nothing; once the other lets go, it opens.
TEST_F(DurabilityTest, ATableHeldByAnotherProgramIsRefused) {
  MakeFiles({"A"});
  const std::string table = ReadFile("T.DBF");
  int other = -1;
  ASSERT_EQ(platform::FileOpen("T.DBF", platform::OpenMode::ReadWrite, &other), 0);
  ASSERT_EQ(platform::FileLockExclusive(other), 0);
  store::USE("T.DBF", &g_vars, sizeof g_vars);
  EXPECT_EQ(store::ErrorCode, 33);
  EXPECT_FALSE(store::InUse());
  EXPECT_EQ(ReadFile("T.DBF"), table);
  platform::FileClose(other);
  store::USE("T.DBF", &g_vars, sizeof g_vars);
  EXPECT_EQ(store::ErrorCode, 0) << store::ErrorText;
  // The packed table, a new file, is held as well.
  store::DeleteRec();
  AppendKey("B");
  store::Pack();
  ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
  ASSERT_EQ(platform::FileOpen("T.DBF", platform::OpenMode::ReadWrite, &other), 0);
  EXPECT_EQ(platform::FileLockExclusive(other), 33);
  platform::FileClose(other);
  // So is a rewritten one.
  store::RewriteRecords([] { return true; });
  ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
  ASSERT_EQ(platform::FileOpen("T.DBF", platform::OpenMode::ReadWrite, &other), 0);
  EXPECT_EQ(platform::FileLockExclusive(other), 33);
  platform::FileClose(other);
}

// Each record's N times ten, the third record's change failing when asked to.
bool g_failThird = false;
bool TimesTen() {
  if (g_failThird && g_vars.n == 3) {
    store::RaiseStoreError(220, "stopped");
    return false;
  }
  g_vars.n *= 10;
  return true;
}

// A rewrite of every record stopped by a failing file call, or by an error of its own
// change: the table holds every old record or every new one, with its deleted marks, the
// index still walks it, and no copy is left.
TEST_F(DurabilityTest, ARewriteIsWholeOrNotAtAll) {
  struct Stop {
    const char* what;
    bool failThird;
  };
  const Stop stops[] = {{"failing file call", false}, {"change raising an error", true}};
  for (const Stop& stop : stops) {
    SCOPED_TRACE(stop.what);
    bool done = false;
    for (long n = 1; n <= 60 && !done; ++n) {
      SCOPED_TRACE(n);
      MakeFiles({"B", "*A", "C", "D"});
      OpenBoth();
      g_failThird = stop.failThird;
      if (!stop.failThird) platform::FailFileCallAt(n);
      store::RewriteRecords(TimesTen);
      const int error = store::ErrorCode;
      done = stop.failThird || platform::FileFaultPending();
      platform::FailFileCallAt(0);
      g_failThird = false;
      store::CloseDatabases();
      store::ClearError();
      EXPECT_EQ(Contents(), (std::vector<std::string>{"B", "*A", "C", "D"}));
      OpenBoth();
      std::vector<std::int32_t> values;
      for (std::int32_t r = 1; r <= store::RecCount(); ++r) {
        store::GO(r);
        const std::int32_t value = g_vars.n;  // a packed record: copy before binding
        values.push_back(value);
      }
      store::CloseDatabases();
      const std::vector<std::int32_t> old = {1, 2, 3, 4}, rewritten = {10, 20, 30, 40};
      if (stop.failThird) {
        EXPECT_NE(error, 0);
        EXPECT_EQ(values, old);
      } else if (error != 0) {
        EXPECT_EQ(values, old);
      } else {
        EXPECT_EQ(values, rewritten);
      }
      EXPECT_FALSE(std::filesystem::exists("T.DB~"));
    }
    EXPECT_TRUE(done);
  }
}

}  // namespace
