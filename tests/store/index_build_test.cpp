// The index build: the tree it writes, its sort storage (in memory and through the work
// file), the state it leaves, and failures injected into every file call of a build and of
// updates with an index open.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/memconsole.h"
#include "platform/video.h"
#include "store/core.h"
#include "store/index.h"
#include "store/index_sort_internal.h"
#include "store/table.h"
#include "tests/store/index_test_support.h"

namespace {

namespace fs = std::filesystem;

using namespace indextest;

std::string EmptyKey() { return std::string(); }

struct DiskNode {
  std::int32_t recNo, own, right, left, parent;
  std::string key;
  bool operator==(const DiskNode&) const = default;
};
DiskNode NodeAt(const std::string& f, int n) {
  std::size_t at = static_cast<std::size_t>(n) * kNode;
  return {Le32(f, at),      Le32(f, at + 4),  Le32(f, at + 8),
          Le32(f, at + 12), Le32(f, at + 16), f.substr(at + 21, 4)};
}

class IndexBuildTest : public IndexFixture {
 protected:
  static std::vector<std::string> RandomKeys(int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<std::string> keys;
    for (int i = 0; i < n; ++i)
      keys.push_back(std::string(1, static_cast<char>('A' + rng() % 26)) +
                     std::string(1, static_cast<char>('a' + rng() % 26)));
    return keys;
  }
  // (key, N) of every record in record order, read without an index.
  std::vector<std::pair<std::string, int>> Records() {
    std::vector<std::pair<std::string, int>> out;
    store::USE("T.DBF", &g_vars, sizeof g_vars);
    store::GoTop();
    while (!store::Eof() && store::ErrorCode == 0) {
      int n = g_vars.n;  // a packed member cannot bind to a reference
      out.emplace_back(g_vars.key.str(), n);
      store::SKIP(1);
    }
    store::CloseDatabases();
    return out;
  }
  // The record numbers of `keys` (record order) in the build's order: key, then record number.
  static std::vector<std::int32_t> Sorted(const std::vector<std::string>& keys) {
    std::vector<std::int32_t> recs;
    for (std::size_t i = 0; i < keys.size(); ++i) recs.push_back(static_cast<std::int32_t>(i + 1));
    std::stable_sort(recs.begin(), recs.end(), [&](std::int32_t a, std::int32_t b) {
      return Pad(keys[static_cast<std::size_t>(a - 1)]) <
             Pad(keys[static_cast<std::size_t>(b - 1)]);
    });
    return recs;
  }
};

TEST_F(IndexBuildTest, SevenRecordsAreNumberedLeftSideFirst) {
  MakeTable({"A", "B", "C", "D", "E", "F", "G"});
  store::Index_On(&KeyOfVars, "T");
  ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
  EXPECT_EQ(store::RecNo(), 1);
  store::CloseDatabases();
  std::string f = ReadBytes("T.IND");
  ASSERT_EQ(f.size(), 8u * kNode);
  EXPECT_EQ(f.substr(0, 2), "1T");
  EXPECT_EQ(Le32(f, 2), 1);
  EXPECT_EQ(Le32(f, 6), 7);
  EXPECT_EQ(f[10], 4);
  EXPECT_EQ(Le32(f, 13), 7);
  EXPECT_EQ(f.substr(21, kNode - 21), std::string(kNode - 21, '\0'));
  // own: record, right, left, parent.
  const DiskNode expect[] = {
      {4, 1, 3, 2, 0, "D   "}, {2, 2, 5, 4, 1, "B   "}, {6, 3, 7, 6, 1, "F   "},
      {1, 4, 0, 0, 2, "A   "}, {3, 5, 0, 0, 2, "C   "}, {5, 6, 0, 0, 3, "E   "},
      {7, 7, 0, 0, 3, "G   "},
  };
  for (int n = 1; n <= 7; ++n) EXPECT_EQ(NodeAt(f, n), expect[n - 1]) << "node " << n;
  for (int n = 1; n <= 7; ++n) EXPECT_EQ(f[static_cast<std::size_t>(n) * kNode + 20], 4);
}

TEST_F(IndexBuildTest, RunsOfEqualKeysHangRightOfTheirFirstEntry) {
  MakeTable({"B", "A", "B", "B", "C"});
  store::Index_On(&KeyOfVars, "T");
  ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
  EXPECT_EQ(store::RecNo(), 2);  // A, the first in key order
  EXPECT_EQ(Forward(), (std::vector<std::int32_t>{2, 1, 3, 4, 5}));
  store::CloseDatabases();
  std::string f = ReadBytes("T.IND");
  // Sorted: A(2) B(1) B(3) B(4) C(5); the midpoint B(3) moves left to B(1).
  EXPECT_EQ(NodeAt(f, 1), (DiskNode{1, 1, 3, 2, 0, "B   "}));
  EXPECT_EQ(NodeAt(f, 2), (DiskNode{2, 2, 0, 0, 1, "A   "}));
  // The right side B(3) B(4) C(5) starts again at its first B: a chain to the right.
  EXPECT_EQ(NodeAt(f, 3), (DiskNode{3, 3, 4, 0, 1, "B   "}));
  EXPECT_EQ(NodeAt(f, 4), (DiskNode{4, 4, 5, 0, 3, "B   "}));
  EXPECT_EQ(NodeAt(f, 5), (DiskNode{5, 5, 0, 0, 4, "C   "}));
}

TEST_F(IndexBuildTest, OneRecordGivesASingleRoot) {
  MakeTable({"X"});
  store::Index_On(&KeyOfVars, "ONE.NDX");
  ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
  store::CloseDatabases();
  std::string f = ReadBytes("ONE.NDX");
  ASSERT_EQ(f.size(), 2u * kNode);
  EXPECT_EQ(Le32(f, 2), 1);
  EXPECT_EQ(Le32(f, 6), 1);
  EXPECT_EQ(f[11], 0);
  EXPECT_EQ(f[12], 0);
  EXPECT_EQ(Le32(f, 13), 1);
  EXPECT_EQ(NodeAt(f, 1), (DiskNode{1, 1, 0, 0, 0, "X   "}));
}

TEST_F(IndexBuildTest, BuildLeavesTheTableOnTheFirstVisibleRecord) {
  MakeTable({"C", "A", "B"});
  store::GO(2);
  store::DeleteRec();
  store::SetDeletedOn();
  store::Index_On(&KeyOfVars, "T");
  ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
  EXPECT_EQ(store::RecNo(), 3);
  EXPECT_EQ(g_vars.key.str(), "B   ");
  store::IndexInfo info;
  ASSERT_TRUE(store::GetIndexInfo(1, &info));
  EXPECT_EQ(info.storedKey, "B   ");
  // Deleted records stay in the index.
  EXPECT_EQ(Forward(), (std::vector<std::int32_t>{2, 3, 1}));
}

TEST_F(IndexBuildTest, ArgumentsAreChecked) {
  MakeTable({"A"});
  store::Index_On(&KeyOfVars, "   ");
  EXPECT_EQ(store::ErrorCode, 220);
  EXPECT_EQ(store::ErrorText, "Index filename not specified. [Index_On]");
  store::Index_On(&EmptyKey, "T");
  EXPECT_EQ(store::ErrorCode, 216);
  EXPECT_FALSE(fs::exists("T.IND"));
  store::CloseDatabases();
  store::Index_On(&KeyOfVars, "T");
  EXPECT_EQ(store::ErrorCode, 215);
  EXPECT_EQ(store::ErrorText, "Database not open attempting to index to T.IND. [Index_On]");
}

TEST_F(IndexBuildTest, SortPagesArePlannedFromTheFreeMemory) {
  struct Case {
    std::size_t memory;
    int keyLength;
    bool fits;
    std::size_t pagesInMemory, pageBlocks, perPage;
  } cases[] = {
      {655360, 8, true, 10, 508, 4334},  // 640 KB
      {64u << 20, 8, true, 1024, 508, 4334}, {3000, 4, true, 3, 2, 23}, {2100, 4, false, 3, 0, 0},
      {200000, 100, true, 4, 384, 459},  // 386 blocks round down to 384
  };
  for (const Case& c : cases) {
    store::index_detail::SortPlan plan;
    EXPECT_EQ(store::index_detail::PlanSortStorage(c.memory, c.keyLength, &plan), c.fits)
        << c.memory;
    EXPECT_EQ(plan.recordBytes, static_cast<std::size_t>(c.keyLength) + 7);
    EXPECT_EQ(plan.pagesInMemory, c.pagesInMemory) << c.memory;
    EXPECT_EQ(plan.pageBlocks, c.pageBlocks) << c.memory;
    EXPECT_EQ(plan.perPage, c.perPage) << c.memory;
  }
}

TEST_F(IndexBuildTest, SpillingThroughTheWorkFileWritesTheSameIndex) {
  std::vector<std::string> keys = RandomKeys(700, 7);
  MakeTable(keys);
  store::Index_On(&KeyOfVars, "T");
  ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
  EXPECT_FALSE(store::LastBuildSpilled());
  std::vector<std::int32_t> sorted = Sorted(keys);
  EXPECT_EQ(Forward(), sorted);
  store::CloseIndexes();
  std::string inMemory = ReadBytes("T.IND");

  store::SetSortMemory(3000);  // three pages of 23 sort records
  store::Index_On(&KeyOfVars, "T");
  ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
  EXPECT_TRUE(store::LastBuildSpilled());
  EXPECT_FALSE(fs::exists(store::kSortWorkFile));
  EXPECT_EQ(Forward(), sorted);
  store::CloseIndexes();
  EXPECT_TRUE(ReadBytes("T.IND") == inMemory);

  store::SetSortMemory(2100);
  store::Index_On(&KeyOfVars, "T");
  EXPECT_EQ(store::ErrorCode, 254);
  EXPECT_EQ(store::ErrorText, "Failure during key sort for T.IND. [Index_On]");
  EXPECT_FALSE(fs::exists("T.IND"));
}

// The tree a fresh build must write, worked out here from the sorted positions: the root
// of lo..hi is the middle, moved left to the first of its run of equal keys but not below
// lo; children are numbered when their parent is placed, left before right.
struct BuildModel {
  const std::vector<std::string>* keys;  // padded, record order
  std::vector<std::int32_t> sorted;      // record numbers in key order
  std::vector<DiskNode> nodes;
  std::int32_t counter = 1;
  const std::string& Key(std::int32_t p) const {
    return (*keys)[static_cast<std::size_t>(sorted[static_cast<std::size_t>(p - 1)] - 1)];
  }
  void Place(std::int32_t lo, std::int32_t hi, std::int32_t node, std::int32_t parent) {
    std::int32_t mid = lo + (hi - lo) / 2;
    while (mid > lo && Key(mid - 1) == Key(mid)) --mid;
    std::int32_t left = mid - 1 < lo ? 0 : ++counter;
    std::int32_t right = mid + 1 > hi ? 0 : ++counter;
    nodes[static_cast<std::size_t>(node)] = {
        sorted[static_cast<std::size_t>(mid - 1)], node, right, left, parent, Key(mid)};
    if (left != 0) Place(lo, mid - 1, left, node);
    if (right != 0) Place(mid + 1, hi, right, node);
  }
};

// A table whose nodes take more than a megabyte, with long runs of equal keys: built in
// memory and through the work file, the file is node for node the tree worked out above.
TEST_F(IndexBuildTest, ABigTableGetsTheTreeOfItsSortedPositions) {
  std::vector<std::string> keys = RandomKeys(60000, 21);
  MakeTable(keys);
  std::vector<std::string> padded;
  for (const std::string& k : keys) padded.push_back(Pad(k));
  BuildModel model{&padded, Sorted(keys), {}, 1};
  model.nodes.resize(keys.size() + 1);
  model.Place(1, static_cast<std::int32_t>(keys.size()), 1, 0);
  for (std::size_t memory : {std::size_t(0), std::size_t(200000)}) {
    SCOPED_TRACE(memory);
    store::SetSortMemory(memory);
    store::Index_On(&KeyOfVars, "T");
    ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
    EXPECT_EQ(store::LastBuildSpilled(), memory != 0);
    store::CloseIndexes();
    std::string f = ReadBytes("T.IND");
    ASSERT_EQ(f.size(), (keys.size() + 1) * kNode);
    for (std::size_t n = 1; n <= keys.size(); ++n)
      ASSERT_EQ(NodeAt(f, static_cast<int>(n)), model.nodes[n]) << "node " << n;
  }
}

// The number field as a key, for a key maker whose field is named wrongly.
std::string NumberKey() {
  char k[8];
  std::snprintf(k, sizeof k, "%6d", static_cast<int>(g_vars.n));
  return std::string(k, 6);
}

// A key maker that names its fields gets the same index while the build converts only
// those; a name that is no field of the table has every field converted. Afterwards every
// record reads back whole.
TEST_F(IndexBuildTest, NamedKeyFieldsBuildTheSameIndex) {
  std::vector<std::string> keys = RandomKeys(500, 13);
  MakeTable(keys);
  struct Case {
    store::KeyMaker maker;
    std::vector<std::string> fields;
  };
  for (const Case& c : {Case{&KeyOfVars, {"KEY"}}, Case{&KeyOfVars, {"key", "N"}},
                        Case{&NumberKey, {"NOSUCH"}}, Case{&NumberKey, {"N"}}}) {
    SCOPED_TRACE(c.fields[0]);
    store::SetKeyFields(c.maker, {});
    store::Index_On(c.maker, "T");
    ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
    store::CloseIndexes();
    std::string whole = ReadBytes("T.IND");
    store::SetKeyFields(c.maker, c.fields);
    store::Index_On(c.maker, "T");
    ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
    std::int32_t first = store::RecNo();
    std::int32_t n = g_vars.n;  // a packed member cannot bind to a reference
    EXPECT_EQ(n, first);
    EXPECT_EQ(g_vars.key.str(), Pad(keys[static_cast<std::size_t>(first - 1)]));
    for (std::int32_t r : {1, 2, 250, 499, 500}) {
      store::GO(r);
      n = g_vars.n;
      ASSERT_EQ(n, r);
      ASSERT_EQ(g_vars.key.str(), Pad(keys[static_cast<std::size_t>(r - 1)]));
    }
    store::CloseIndexes();
    EXPECT_TRUE(ReadBytes("T.IND") == whole);
    store::SetKeyFields(c.maker, {});
  }
}

// Keys of other widths, made from the stored key and the record's number modulo small
// primes, so that every 8-byte part of a key tells records apart that the parts before it
// do not: the build in memory writes what the merge through the work file writes.
int g_keyWidth = 4;
std::string WideKey() {
  char k[32];
  int n = g_vars.n;
  std::snprintf(k, sizeof k, "%.4s%3d%3d%3d%.4s%3d%3d", g_vars.key.data, n % 7, n % 5, n % 11,
                g_vars.key.data, n % 3, n % 13);
  return std::string(k, static_cast<std::size_t>(g_keyWidth));
}

TEST_F(IndexBuildTest, KeysOfEveryWidthSortAsThroughTheWorkFile) {
  std::vector<std::string> keys = RandomKeys(400, 11);
  MakeTable(keys);
  for (int width : {1, 3, 8, 9, 12, 16, 17, 23}) {
    g_keyWidth = width;
    store::SetSortMemory(0);
    store::Index_On(&WideKey, "T");
    ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
    EXPECT_FALSE(store::LastBuildSpilled());
    store::CloseIndexes();
    std::string inMemory = ReadBytes("T.IND");
    ASSERT_EQ(inMemory.size(), 401u * static_cast<std::size_t>(width + 21));
    store::SetSortMemory(4000);
    store::Index_On(&WideKey, "T");
    ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
    EXPECT_TRUE(store::LastBuildSpilled()) << width;
    store::CloseIndexes();
    EXPECT_TRUE(ReadBytes("T.IND") == inMemory) << "key width " << width;
  }
  g_keyWidth = 4;
}

// Keys of `g_caseWidth` bytes: the stored 4 bytes, then a constant part, then from byte 8 on
// a part made from the record number, so that keys equal in their first 8 bytes may differ
// after them.
int g_caseWidth = 4;
std::string CaseKey() {
  std::string k(static_cast<std::size_t>(g_caseWidth), '-');
  int n = g_vars.n;
  for (int i = 0; i < g_caseWidth; ++i) {
    if (i < 4)
      k[static_cast<std::size_t>(i)] = g_vars.key.data[i];
    else if (i >= 8)
      k[static_cast<std::size_t>(i)] = static_cast<char>('a' + (n / (i - 6)) % 3);
  }
  return k;
}

std::uint64_t Fnv1a(const std::string& bytes) {
  std::uint64_t h = 14695981039346656037ull;
  for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
  return h;
}

// Fresh builds write, byte for byte, what the build has always written: the digests are of
// files written by the earlier build (records as a table of keys sorted by record number,
// one sort buffer per key). Keys come in random order with repeats (and bytes above 0x7F),
// ascending, descending, all equal, or as a logbook's dates; through the work file the build
// writes the same.
TEST_F(IndexBuildTest, FreshBuildsMatchTheEarlierBuildByteForByte) {
  // kDated: a logbook's dates, ascending in runs of equal keys with now and then one
  // entered late.
  enum Arrival { kRandom, kAscending, kDescending, kAllEqual, kDated };
  struct Case {
    int count, width;
    Arrival arrival;
    std::uint64_t digest;
  } cases[] = {
      {0, 8, kRandom, 0x1134a87ad92897bd},        {1, 8, kRandom, 0x743aa77dcc680130},
      {2, 8, kDescending, 0xebed035ecb67c56b},    {2, 8, kAllEqual, 0x52bb3111a94964d6},
      {3, 1, kRandom, 0x4b562dbe82bef0d7},        {3, 8, kDescending, 0x56e8581688aa2ec2},
      {7, 9, kAscending, 0x6ebf44015d8321de},     {100, 1, kRandom, 0x2da2c26cb3f10065},
      {100, 8, kAllEqual, 0x79a3ad6f8f0dbfa4},    {1000, 1, kRandom, 0x90390693d8469263},
      {1000, 3, kDescending, 0xa233dbd1251b118c}, {1000, 8, kRandom, 0x7a0dc354706efe3f},
      {1000, 9, kRandom, 0x3a1aec5cbf7cc4e9},     {1000, 16, kRandom, 0xad03d4d20949a3fa},
      {1000, 17, kRandom, 0xb6ca233861eaa586},    {1000, 23, kAscending, 0x61eae21e539607d9},
      {1000, 40, kRandom, 0xf7660d9450fc5d32},    {66000, 8, kRandom, 0xc96298c266dfc90},
      {66000, 12, kAllEqual, 0xcb3467fddde428e8}, {1000, 8, kDated, 0xfb33f2e3a7abe6d2},
      {140000, 8, kDated, 0x3048399a8687083d},
  };
  const char kBytes[] = {' ', '0', '9', 'A', 'B', 'z', '\x7f', '\x80', '\xe9', '\xff'};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.count << " records, width " << c.width << ", arrival " << c.arrival);
    std::mt19937 rng(static_cast<unsigned>(c.count * 31 + c.width));
    std::vector<std::string> keys;
    for (int i = 0; i < c.count; ++i) {
      std::string k(4, ' ');
      if (c.arrival == kRandom) {
        for (int j = 0; j < 2; ++j) k[static_cast<std::size_t>(j)] = kBytes[rng() % sizeof kBytes];
      } else if (c.arrival != kAllEqual) {
        int v = c.arrival == kAscending ? i : c.count - i;
        if (c.arrival == kDated) v = i % 49999 == 1 ? static_cast<int>(rng() % 5000) : i / 27;
        for (int j = 3; j >= 0; --j, v /= 10) k[static_cast<std::size_t>(j)] = '0' + v % 10;
      }
      keys.push_back(k);
    }
    fs::remove("T.DBF");
    MakeTable(keys);
    g_caseWidth = c.width;
    store::SetSortMemory(0);
    store::Index_On(&CaseKey, "T");
    ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
    if (c.count > 1) {  // fewer need no sort
      EXPECT_FALSE(store::LastBuildSpilled());
    }
    store::CloseIndexes();
    std::string built = ReadBytes("T.IND");
    ASSERT_EQ(built.size(), static_cast<std::size_t>(std::max(c.count, 1) + 1) * (c.width + 21));
    EXPECT_EQ(Fnv1a(built), c.digest) << std::hex << "0x" << Fnv1a(built);
    if (c.count <= 1000) {
      store::SetSortMemory(4000);
      store::Index_On(&CaseKey, "T");
      ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
      store::CloseIndexes();
      EXPECT_TRUE(ReadBytes("T.IND") == built);
    }
    store::CloseDatabases();
  }
  g_caseWidth = 4;
}

// Beyond 65535 records the two record-number bytes of the sort string repeat, so equal keys
// come by the low 16 bits of their record numbers.
TEST_F(IndexBuildTest, EqualKeysBeyond65535RecordsOrderByTheLow16Bits) {
  MakeTable({});
  g_vars.deleted = false;
  g_vars.key = "SAME";
  for (int i = 1; i <= 65540; ++i) {
    g_vars.n = i;
    store::Append();
    ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
  }
  store::Index_On(&KeyOfVars, "T");
  ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
  std::vector<std::int32_t> walk = Forward();
  ASSERT_EQ(walk.size(), 65540u);
  EXPECT_EQ(std::vector<std::int32_t>(walk.begin(), walk.begin() + 11),
            (std::vector<std::int32_t>{65536, 1, 65537, 2, 65538, 3, 65539, 4, 65540, 5, 6}));
  EXPECT_EQ(walk.back(), 65535);
}

// The activity mark turns while a build reads its keys and writes its nodes, named fields
// or not.
TEST_F(IndexBuildTest, ABuildTurnsTheActivityMark) {
  MakeTable(RandomKeys(1000, 17));
  for (bool named : {false, true}) {
    SCOPED_TRACE(named);
    store::SetKeyFields(&KeyOfVars,
                        named ? std::vector<std::string>{"KEY"} : std::vector<std::string>{});
    platform::ResetMemoryConsole();
    platform::SetRowFirstCoordinates(false);
    store::SetActivityAt(40, 3);
    store::SetActivityOn();
    store::Index_On(&KeyOfVars, "T");
    store::SetActivityOff();
    ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
    const std::string marks = "\x10\x1F\x11\x1E";
    EXPECT_NE(marks.find(platform::ScreenAt(2, 39, 1)), std::string::npos);
  }
  store::SetKeyFields(&KeyOfVars, {});
}

// Every file call of a build fails in turn: each run ends in success or an error code, the
// table is untouched, and a failed build leaves neither index nor work file behind.
TEST_F(IndexBuildTest, FailingEachFileCallOfABuild) {
  std::vector<std::string> keys = RandomKeys(120, 3);
  MakeTable(keys);
  store::CloseDatabases();
  const std::string table = ReadBytes("T.DBF");
  // With the key's field named the keys are read by a scan of the table.
  for (auto [memory, named] :
       {std::pair{std::size_t(0), false}, std::pair{std::size_t(3000), false},
        std::pair{std::size_t(0), true}, std::pair{std::size_t(3000), true}}) {
    SCOPED_TRACE(testing::Message() << memory << (named ? " named" : ""));
    store::SetSortMemory(memory);
    store::SetKeyFields(&KeyOfVars,
                        named ? std::vector<std::string>{"KEY"} : std::vector<std::string>{});
    bool finished = false;
    int failures = 0;
    for (long n = 1; n < 5000 && !finished; ++n) {
      store::USE("T.DBF", &g_vars, sizeof g_vars);
      ASSERT_EQ(store::ErrorCode, 0);
      platform::FailFileCallAt(n);
      store::Index_On(&KeyOfVars, "T");
      finished = platform::FileFaultPending();
      platform::FailFileCallAt(0);
      int code = store::ErrorCode;
      if (code != 0) {
        ++failures;
        EXPECT_FALSE(fs::exists("T.IND")) << n << ": " << code << " " << store::ErrorText;
        EXPECT_FALSE(fs::exists(store::kSortWorkFile)) << n;
      } else {
        // Only a failed erase of the work file may leave it behind; the index is whole.
        EXPECT_EQ(Forward(), Sorted(keys)) << n;
        fs::remove(store::kSortWorkFile);
      }
      store::CloseDatabases();
      EXPECT_EQ(ReadBytes("T.DBF"), table) << n;
      fs::remove("T.IND");
    }
    EXPECT_TRUE(finished);
    EXPECT_GT(failures, 5);
  }
  store::SetKeyFields(&KeyOfVars, {});
}

// Appends and replacements with the index open, in flush mode, with each file call failing
// in turn: no record is lost or altered, and after a rebuild the index holds every record.
TEST_F(IndexBuildTest, FailingEachFileCallOfAnIndexedUpdate) {
  std::vector<std::string> keys = RandomKeys(30, 5);
  MakeTable(keys);
  store::Index_On(&KeyOfVars, "T");
  store::CloseDatabases();
  const std::string table = ReadBytes("T.DBF"), index = ReadBytes("T.IND");
  std::vector<std::pair<std::string, int>> before;
  for (std::size_t i = 0; i < keys.size(); ++i)
    before.emplace_back(Pad(keys[i]), static_cast<int>(i + 1));
  for (bool append : {true, false}) {
    SCOPED_TRACE(append ? "Append" : "Replace");
    bool finished = false;
    for (long n = 1; n < 500 && !finished; ++n) {
      WriteBytes("T.DBF", table);
      WriteBytes("T.IND", index);
      store::USE("T.DBF", &g_vars, sizeof g_vars);
      store::SET_INDEX_TO(&KeyOfVars, "T", 1);
      ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
      if (!append) {
        store::GO(5);
      }
      g_vars.key = "ZZ  ";
      g_vars.n = append ? 31 : 5;
      store::SetFlushOn();
      platform::FailFileCallAt(n);
      if (append)
        store::Append();
      else
        store::Replace();
      finished = platform::FileFaultPending();
      platform::FailFileCallAt(0);
      store::SetFlushOff();
      int code = store::ErrorCode;
      if (finished) {
        EXPECT_EQ(code, 0) << store::ErrorText;
      }
      if (code == 0) {
        std::vector<std::int32_t> walk = Forward();
        EXPECT_EQ(walk.size(), append ? 31u : 30u) << n;
        if (!walk.empty()) {
          EXPECT_EQ(walk.back(), append ? 31 : 5) << n;
        }
      }
      store::CloseDatabases();
      std::vector<std::pair<std::string, int>> after = Records();
      std::vector<std::pair<std::string, int>> expect = before;
      bool changed = false;
      if (append && after.size() == 31) {
        expect.emplace_back("ZZ  ", 31);
        changed = true;
      }
      if (!append && after.size() > 4 && after[4].first == "ZZ  ") {
        expect[4].first = "ZZ  ";
        changed = true;
      }
      EXPECT_EQ(after, expect) << n << " code " << code;
      if (code == 0) {
        EXPECT_TRUE(changed) << n;
      }
      store::USE("T.DBF", &g_vars, sizeof g_vars);
      store::Index_On(&KeyOfVars, "T");
      ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
      EXPECT_EQ(Forward().size(), expect.size()) << n;
      store::CloseDatabases();
    }
    EXPECT_TRUE(finished);
  }
}

// When halting on errors stops the program in the middle of a build, the exit handler
// erases the half-built index.
TEST_F(IndexBuildTest, HaltDuringABuildErasesTheHalfBuiltFile) {
  MakeTable(RandomKeys(50, 9));
  auto exitedWithError = [](int status) { return WIFEXITED(status) && WEXITSTATUS(status) != 0; };
  EXPECT_EXIT(
      {
        store::SetErrorHaltOn();
        platform::FailFileCallAt(4);  // a record read, after the file was created
        store::Index_On(&KeyOfVars, "T");
        std::exit(0);
      },
      exitedWithError, "");
  EXPECT_FALSE(fs::exists("T.IND"));
  store::SetErrorHaltOff();
}

}  // namespace
