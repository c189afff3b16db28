// The index an erase builds from the keys its pack took (PackKeepingKeys, then Index_On):
// byte for byte the index a build from the table writes, and never built from keys the
// table no longer holds.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/files.h"
#include "store/core.h"
#include "store/index.h"
#include "store/table.h"
#include "tests/store/index_test_support.h"

namespace {

namespace fs = std::filesystem;

using namespace indextest;

KeyRec g_other;

class PackKeysTest : public IndexFixture {
 protected:
  void SetUp() override {
    IndexFixture::SetUp();
    store::SetKeyFields(&KeyOfVars, {"KEY"});
  }
  void TearDown() override {
    store::SetKeyFields(&KeyOfVars, {});
    IndexFixture::TearDown();
  }

  // Few distinct keys, so that runs of equal keys are long.
  static std::vector<std::string> FewKeys(int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<std::string> keys;
    for (int i = 0; i < n; ++i) keys.push_back(std::string(1, static_cast<char>('A' + rng() % 5)));
    return keys;
  }

  // The table with its index, the records `erase` marked deleted and the index closed, as
  // the erase leaves them before its pack.
  void Prepare(const std::vector<std::string>& keys, const std::vector<std::int32_t>& erase) {
    MakeTable(keys);
    store::Index_On(&KeyOfVars, "T");
    ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
    for (std::int32_t n : erase) {
      store::GO(n);
      store::DeleteRec();
      ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
    }
    store::SET_INDEX_TO(&KeyOfVars, "", 1);
    ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
  }

  // Index_On, closed: the file's bytes.
  std::string Build() {
    store::Index_On(&KeyOfVars, "T");
    EXPECT_EQ(store::ErrorCode, 0) << store::ErrorText;
    store::CloseIndexes();
    return ReadBytes("T.IND");
  }
};

// Erases of the first, a middle and the last records, of several scattered and of a run at
// the end (cut off the table), over long runs of equal keys, in memory and through the work
// file: the build from the pack's keys writes the fresh build's bytes and reads no record.
TEST_F(PackKeysTest, TheErasesIndexIsTheFreshBuildsByteForByte) {
  struct Case {
    const char* name;
    int records;
    std::vector<std::int32_t> erase;
    std::size_t sortMemory;
  } cases[] = {
      {"first", 3000, {1}, 0},
      {"middle", 3000, {1500}, 0},
      {"last", 3000, {3000}, 0},
      {"scattered", 3000, {2, 17, 18, 999, 2500}, 0},
      {"a run at the end", 3000, {2998, 2999, 3000}, 0},
      {"all but one", 4, {1, 2, 4}, 0},
      {"through the work file", 700, {1, 350, 700}, 3000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store::SetSortMemory(c.sortMemory);
    Prepare(FewKeys(c.records, 5), c.erase);
    store::PackKeepingKeys(&KeyOfVars);
    ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
    ASSERT_EQ(store::RecCount(), c.records - static_cast<int>(c.erase.size()));
    const long callsBefore = platform::FileCallCount();
    std::string fromPack = Build();
    EXPECT_EQ(store::LastBuildUsedPackedKeys(), store::RecCount() >= 2);
    const long callsFromPack = platform::FileCallCount() - callsBefore;
    std::string fresh = Build();
    EXPECT_FALSE(store::LastBuildUsedPackedKeys());
    EXPECT_TRUE(fromPack == fresh);
    if (store::RecCount() >= 2 && c.sortMemory == 0) {
      EXPECT_LT(callsFromPack, platform::FileCallCount() - callsBefore - callsFromPack);
    }
    store::CloseDatabases();
  }
}

// Equal keys order by the low 16 bits of the record number, so renumbering past 65,536
// records reorders them: the erase of the first record still writes the fresh build's index.
TEST_F(PackKeysTest, EqualKeysBeyond65535RecordsAreOrderedByTheirNewNumbers) {
  Prepare(std::vector<std::string>(65540, "A"), {1});
  store::PackKeepingKeys(&KeyOfVars);
  ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
  std::string fromPack = Build();
  EXPECT_TRUE(store::LastBuildUsedPackedKeys());
  EXPECT_TRUE(fromPack == Build());
}

// Whatever opens, closes or writes a table between the pack and the build makes the build
// read the table: its index holds what the table holds, the new key of a replaced record
// included.
TEST_F(PackKeysTest, AChangeBetweenThePackAndTheBuildMakesTheBuildReadTheTable) {
  struct Case {
    const char* name;
    void (*between)();
  } cases[] = {
      {"a replaced key",
       [] {
         store::GO(2);
         g_vars.key = "ZZZZ";
         store::Replace();
       }},
      {"an append",
       [] {
         g_vars.key = "AAAA";
         store::Append();
       }},
      {"a deleted mark",
       [] {
         store::GO(3);
         store::DeleteRec();
       }},
      {"the table reopened",
       [] {
         store::CloseDatabases();
         store::USE("T.DBF", &g_vars, sizeof g_vars);
       }},
      {"another table opened",
       [] {
         store::CreateTable("U.DBF", kFields, 2);
         store::Select(2);
         store::USE("U.DBF", &g_other, sizeof g_other);
         store::Select(1);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Prepare(FewKeys(50, 9), {10});
    store::PackKeepingKeys(&KeyOfVars);
    ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
    c.between();
    ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
    std::string built = Build();
    EXPECT_FALSE(store::LastBuildUsedPackedKeys());
    EXPECT_TRUE(built == Build());
    store::SET_INDEX_TO(&KeyOfVars, "T", 1);
    store::FIND("ZZZZ");
    EXPECT_EQ(store::Found, std::string(c.name) == "a replaced key");
    store::CloseDatabases();
  }
}

// The pack with each file call failing in turn: the field variables of a pack that failed
// are as they were, and the index built afterwards is the fresh build's, whatever the pack
// left on disk.
TEST_F(PackKeysTest, FailingEachFileCallOfThePackKeepsTheBuildTrue) {
  bool finished = false;
  int failures = 0;
  for (long n = 1; n < 500 && !finished; ++n) {
    fs::remove("T.DB~");
    Prepare(FewKeys(40, 3), {1, 20});
    store::GO(7);
    const KeyRec before = g_vars;
    platform::FailFileCallAt(n);
    store::PackKeepingKeys(&KeyOfVars);
    finished = platform::FileFaultPending();
    platform::FailFileCallAt(0);
    const bool packed = store::ErrorCode == 0;
    if (!packed) {
      ++failures;
      EXPECT_EQ(std::memcmp(&before, &g_vars, sizeof g_vars), 0) << n;
      // What the failed pack left is read as the next opening reads it.
      store::CloseDatabases();
      store::USE("T.DBF", &g_vars, sizeof g_vars);
      ASSERT_EQ(store::ErrorCode, 0) << n << ": " << store::ErrorText;
    }
    std::string built = Build();
    EXPECT_EQ(store::LastBuildUsedPackedKeys(), packed) << n;
    EXPECT_TRUE(built == Build()) << n;
    store::CloseDatabases();
  }
  EXPECT_TRUE(finished);
  EXPECT_GT(failures, 3);
}

}  // namespace
