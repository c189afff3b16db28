// Index files: opening and closing, FIND, the walks in key order, insertion, key
// replacement with node deletion, the node cache against the file, and damaged files.
#include "store/index.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/files.h"
#include "store/core.h"
#include "store/table.h"
#include "tests/store/index_test_support.h"

namespace {

using namespace indextest;

std::string KeyTooLong() { return g_vars.key.str() + "X"; }

void Put32(std::string* b, std::size_t at, std::int32_t v) {
  for (int i = 0; i < 4; ++i)
    (*b)[at + i] = static_cast<char>(static_cast<std::uint32_t>(v) >> (8 * i));
}

// One node of a file, by the offsets of docs/index_format.md.
struct DiskNode {
  std::int32_t recNo, own, right, left, parent;
  int keyLen;
  std::string key;
};
DiskNode NodeAt(const std::string& file, int n, int size = kNode) {
  std::size_t at = static_cast<std::size_t>(n) * size;
  return {Le32(file, at),
          Le32(file, at + 4),
          Le32(file, at + 8),
          Le32(file, at + 12),
          Le32(file, at + 16),
          static_cast<unsigned char>(file[at + 20]),
          file.substr(at + 21, static_cast<std::size_t>(size - 21))};
}

class IndexTest : public IndexFixture {
 protected:
  void ReplaceKey(std::int32_t rec, const std::string& key) {
    store::GO(rec);
    ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
    g_vars.key = Pad(key);
    store::Replace();
    ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
  }

  // Record numbers in key order through the master index, backwards.
  std::vector<std::int32_t> Backward() {
    std::vector<std::int32_t> out;
    store::IndexInfo info;
    if (!store::GetIndexInfo(1, &info) || info.lastRecNo == 0) return out;
    std::int32_t r = store::FindLastRec();
    for (int guard = 0; guard < 100000 && store::ErrorCode == 0; ++guard) {
      out.push_back(r);
      r = store::FindPriorRec();
      if (store::IndexBof()) break;
    }
    return out;
  }
  // Record numbers visited by GoTop and SKIP(1) to end of file.
  std::vector<std::int32_t> TableWalk() {
    std::vector<std::int32_t> out;
    store::GoTop();
    for (int guard = 0; guard < 100000 && !store::Eof() && store::ErrorCode == 0; ++guard) {
      out.push_back(store::RecNo());
      store::SKIP(1);
    }
    return out;
  }
};

TEST_F(IndexTest, IndexOfAnEmptyTableHasAPlaceholderRootAndFindsNothing) {
  MakeTable({});
  store::Index_On(&KeyOfVars, "T");
  ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
  store::FIND("AB");
  EXPECT_EQ(store::ErrorCode, 0) << store::ErrorText;
  EXPECT_FALSE(store::Found);
  EXPECT_TRUE(store::Eof());
  store::CloseDatabases();
  std::string f = ReadBytes("T.IND");
  ASSERT_EQ(f.size(), 2u * kNode);
  EXPECT_EQ(f.substr(0, 2), "1T");
  EXPECT_EQ(Le32(f, 2), 0);
  EXPECT_EQ(Le32(f, 6), 0);
  EXPECT_EQ(f[10], 4);
  EXPECT_EQ(f[11], 1);
  EXPECT_EQ(f[12], 1);
  EXPECT_EQ(Le32(f, 13), 0);
  DiskNode root = NodeAt(f, 1);
  EXPECT_EQ(root.recNo, 0);
  EXPECT_EQ(root.own, 1);
  EXPECT_EQ(root.right, 0);
  EXPECT_EQ(root.left, 0);
  EXPECT_EQ(root.keyLen, 4);
  EXPECT_EQ(root.key, std::string(4, '\0'));
}

TEST_F(IndexTest, FindMatchesByPrefixAndLeavesEndOfFileWhenNothingMatches) {
  MakeTable({"N200", "N1XX", "N123"});
  store::Index_On(&KeyOfVars, "T");
  ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
  store::FIND("N1");
  EXPECT_TRUE(store::Found);
  EXPECT_EQ(store::RecNo(), 3);
  EXPECT_EQ(g_vars.key.str(), "N123");
  EXPECT_FALSE(store::Eof());
  EXPECT_FALSE(store::Bof());
  store::FIND("N1X");
  EXPECT_TRUE(store::Found);
  EXPECT_EQ(store::RecNo(), 2);
  // A key longer than the key length is cut to it.
  store::FIND("N200ZZ");
  EXPECT_TRUE(store::Found);
  EXPECT_EQ(store::RecNo(), 1);

  store::FIND("N3");
  EXPECT_EQ(store::ErrorCode, 0) << store::ErrorText;
  EXPECT_FALSE(store::Found);
  EXPECT_TRUE(store::Eof());
  EXPECT_EQ(store::RecNo(), 4);
  EXPECT_EQ(g_vars.key.str(), "    ");
  // One step back from the failed FIND reaches the last entry.
  store::SKIP(-1);
  EXPECT_EQ(store::RecNo(), 1);
  store::FIND("N0");
  EXPECT_FALSE(store::Found);
  EXPECT_EQ(store::FindPriorRec(), 1);
}

TEST_F(IndexTest, EqualKeysComeInInsertionOrder) {
  MakeTable({});
  store::Index_On(&KeyOfVars, "T");
  ASSERT_EQ(store::ErrorCode, 0);
  for (const char* k : {"BB", "AA", "BB", "CC", "BB"}) AppendKey(k);
  store::FIND("BB");
  ASSERT_TRUE(store::Found);
  EXPECT_EQ(store::RecNo(), 1);
  EXPECT_EQ(store::FindNextRec(), 3);
  EXPECT_EQ(store::FindNextRec(), 5);
  EXPECT_EQ(store::FindNextRec(), 4);
  EXPECT_EQ(Forward(), (std::vector<std::int32_t>{2, 1, 3, 5, 4}));
  EXPECT_EQ(Backward(), (std::vector<std::int32_t>{4, 5, 3, 1, 2}));
  EXPECT_EQ(TableWalk(), (std::vector<std::int32_t>{2, 1, 3, 5, 4}));
}

TEST_F(IndexTest, AscendingAppendsFormAChainToTheRight) {
  MakeTable({});
  store::Index_On(&KeyOfVars, "T");
  for (const char* k : {"A", "B", "C"}) AppendKey(k);
  EXPECT_EQ(store::RecNo(), 3);
  EXPECT_FALSE(store::Eof());
  store::CloseDatabases();
  std::string f = ReadBytes("T.IND");
  ASSERT_EQ(f.size(), 5u * kNode);
  EXPECT_EQ(Le32(f, 2), 1);   // first
  EXPECT_EQ(Le32(f, 6), 3);   // last
  EXPECT_EQ(Le32(f, 13), 3);  // count: built for 0, three appended
  EXPECT_EQ(NodeAt(f, 1).right, 2);
  for (int n = 2; n <= 4; ++n) {
    DiskNode node = NodeAt(f, n);
    EXPECT_EQ(node.own, n);
    EXPECT_EQ(node.recNo, n - 1);
    EXPECT_EQ(node.parent, n - 1);
    EXPECT_EQ(node.left, 0);
    EXPECT_EQ(node.right, n < 4 ? n + 1 : 0);
  }
}

// An index grown at one end is a chain: opening it walks more than kLopsidedWalk nodes to
// its end, which says so; a build of the same records, and one grown in no order, does not.
TEST_F(IndexTest, AChainGrownAtOneEndIsLopsidedUntilBuiltAgain) {
  struct Case {
    const char* arrival;
    int count;
    bool lopsided;
  };
  const Case cases[] = {
      {"ascending", 1100, true},
      {"descending", 1100, true},
      {"ascending", 900, false},
      {"shuffled", 1100, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.arrival << " " << c.count);
    MakeTable({});
    store::Index_On(&KeyOfVars, "T");
    std::vector<int> order;
    for (int i = 0; i < c.count; ++i)
      order.push_back(std::string(c.arrival) == "descending" ? c.count - i : i);
    if (std::string(c.arrival) == "shuffled") {
      std::mt19937 random(11);
      std::shuffle(order.begin(), order.end(), random);
    }
    for (int k : order) {
      char key[8];
      std::snprintf(key, sizeof key, "%04d", k);
      AppendKey(key);
    }
    store::CloseDatabases();
    store::USE("T.DBF", &g_vars, sizeof g_vars);
    store::SET_INDEX_TO(&KeyOfVars, "T", 1);
    ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
    EXPECT_EQ(store::IndexLopsided(), c.lopsided);
    store::Index_On(&KeyOfVars, "T");
    ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
    store::CloseDatabases();
    store::USE("T.DBF", &g_vars, sizeof g_vars);
    store::SET_INDEX_TO(&KeyOfVars, "T", 1);
    EXPECT_FALSE(store::IndexLopsided());
    store::CloseDatabases();
  }
}

TEST_F(IndexTest, ReplacingTheKeyOfTheOnlyRecordRewritesItsNode) {
  MakeTable({"OLD"});
  store::Index_On(&KeyOfVars, "T");
  ReplaceKey(1, "NEW");
  std::string f = ReadBytes("T.IND");
  EXPECT_EQ(NodeAt(f, 1).key, "NEW ");
  store::FIND("NEW");
  EXPECT_TRUE(store::Found);
  store::FIND("OLD");
  EXPECT_FALSE(store::Found);
}

TEST_F(IndexTest, NodeChangesReachTheFileAtOnceAndTheHeaderAtClose) {
  MakeTable({"M", "D", "T"});
  store::Index_On(&KeyOfVars, "T");
  AppendKey("A");
  // The new node and its parent's link are on disk before anything is closed.
  std::string f = ReadBytes("T.IND");
  ASSERT_EQ(f.size(), 5u * kNode);
  DiskNode added = NodeAt(f, 4);
  EXPECT_EQ(added.recNo, 4);
  EXPECT_EQ(added.key, "A   ");
  EXPECT_EQ(NodeAt(f, added.parent).left, 4);
  EXPECT_EQ(Le32(f, 2), 2);    // header untouched until close,
  EXPECT_EQ(Le32(f, 13), -1);  // but for the mark that the index is being changed
  store::CloseIndexes();
  f = ReadBytes("T.IND");
  EXPECT_EQ(Le32(f, 2), 4);
  EXPECT_EQ(Le32(f, 6), 3);
  EXPECT_EQ(Le32(f, 13), 4);
}

TEST_F(IndexTest, OpeningChecksItsArguments) {
  MakeTable({"A", "B"});
  store::Index_On(&KeyOfVars, "T");
  store::CloseIndexes();
  struct Case {
    const char* what;
    store::KeyMaker maker;
    const char* name;
    int order;
    int code;
    const char* text;
  } cases[] = {
      {"order 0", &KeyOfVars, "T", 0, 220, "Index Order parameter out of range"},
      {"order 8", &KeyOfVars, "T", 8, 220, "Index Order parameter out of range"},
      {"no key maker", nullptr, "T", 1, 220,
       "Attempt to open index with NIL KeyMaker. [SET_INDEX_TO]"},
      {"missing file", &KeyOfVars, "NONE", 1, 2, "Unable to open index: NONE.IND"},
      {"key too long", &KeyTooLong, "T", 1, 216,
       "Incorrect keylength returned by user defined key maker.\r\nExpected Length=   4\r\n"
       "Key= [A   X]"},
  };
  for (const Case& c : cases) {
    store::CloseIndexes();
    store::SET_INDEX_TO(c.maker, c.name, c.order);
    EXPECT_EQ(store::ErrorCode, c.code) << c.what;
    EXPECT_EQ(store::ErrorText, c.text) << c.what;
    if (c.code != 216) {
      EXPECT_FALSE(store::AnyIndexOpen()) << c.what;
    }
  }
  store::CloseDatabases();
  store::SET_INDEX_TO(&KeyOfVars, "T", 1);
  EXPECT_EQ(store::ErrorCode, 215);
  EXPECT_EQ(store::ErrorText, "Attempt to open T index file with no DBF file open. [SET_INDEX_TO]");
  store::FIND("A");
  EXPECT_EQ(store::ErrorCode, 215);
  EXPECT_EQ(store::ErrorText, "[FIND]");
}

TEST_F(IndexTest, MasterIndexOperationsNeedAnOpenIndex) {
  MakeTable({"A"});
  store::FIND("A");
  EXPECT_EQ(store::ErrorCode, 221);
  EXPECT_EQ(store::ErrorText, "Index not open. [FIND]");
  struct {
    std::int32_t (*op)();
    const char* text;
  } ops[] = {{&store::FindFirstRec, "Index not open. [FindFirstRec]"},
             {&store::FindLastRec, "Index not open. [FindLastRec]"},
             {&store::FindNextRec, "Index not open. [FindNextRec]"},
             {&store::FindPriorRec, "Index not open. [FindPriorRec]"}};
  for (auto& o : ops) {
    store::ClearError();
    o.op();
    EXPECT_EQ(store::ErrorCode, 221);
    EXPECT_EQ(store::ErrorText, o.text);
  }
  store::AppendIndex("A   ", 3);
  EXPECT_EQ(store::ErrorCode, 221);
  EXPECT_EQ(store::ErrorText, "Index not open. [AppendIndex]");
}

TEST_F(IndexTest, ForeignSignatureAndCountMismatchAreReported) {
  MakeTable({"A", "B"});
  store::Index_On(&KeyOfVars, "T");
  store::CloseDatabases();
  std::string good = ReadBytes("T.IND");

  std::string bad = good;
  bad[1] = 'X';
  WriteBytes("T.IND", bad);
  store::USE("T.DBF", &g_vars, sizeof g_vars);
  store::SET_INDEX_TO(&KeyOfVars, "T", 1);
  EXPECT_EQ(store::ErrorCode, 223);
  EXPECT_EQ(store::ErrorText, "Index file version mismatch: T.IND");
  EXPECT_FALSE(store::IndexActive());
  store::CloseDatabases();
  EXPECT_EQ(ReadBytes("T.IND"), bad);

  bad = good;
  Put32(&bad, 13, 7);
  WriteBytes("T.IND", bad);
  store::USE("T.DBF", &g_vars, sizeof g_vars);
  store::SET_INDEX_TO(&KeyOfVars, "T", 1);
  EXPECT_EQ(store::ErrorCode, 222);
  EXPECT_EQ(store::ErrorText,
            "Index file corrupted. \r\nRecord count mismatch between T.IND and T.DBF");
  EXPECT_TRUE(store::IndexActive());
  store::FIND("B");
  EXPECT_TRUE(store::Found);

  bad = good;
  bad[10] = static_cast<char>(101);
  WriteBytes("T.IND", bad);
  store::CloseIndexes();
  WriteBytes("T.IND", bad);
  store::SET_INDEX_TO(&KeyOfVars, "T", 1);
  EXPECT_EQ(store::ErrorCode, 222);
  EXPECT_EQ(store::ErrorText, "Index file corrupted. T.IND (Invalid node size).");
  EXPECT_FALSE(store::IndexActive());

  // A header without a single node: the walk to the first entry finds no node 1; over an
  // empty table nothing is walked at opening and FIND reports the file.
  WriteBytes("T.IND", good.substr(0, kNode));
  store::SET_INDEX_TO(&KeyOfVars, "T", 1);
  EXPECT_EQ(store::ErrorCode, 254);
  EXPECT_EQ(store::ErrorText, "Invalid Node Number (1) in DBF Area 1, Order 1 (L:788)");
  store::CloseDatabases();
  store::CreateTable("E.DBF", kFields, 2);
  store::USE("E.DBF", &g_vars, sizeof g_vars);
  bad = good.substr(0, kNode);
  Put32(&bad, 13, 0);
  WriteBytes("E.IND", bad);
  store::SET_INDEX_TO(&KeyOfVars, "E", 1);
  ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
  store::FIND("A");
  EXPECT_EQ(store::ErrorCode, 222);
  EXPECT_EQ(store::ErrorText, "Index file corrupted.  [FIND]");
}

// Damage that must end an operation with 222 or 254, never a crash or an endless walk, and
// leave the file as it was.
TEST_F(IndexTest, DamagedTreesEndTheWalkWithAnError) {
  MakeTable({"A", "B", "C", "D", "E", "F", "G"});
  store::Index_On(&KeyOfVars, "T");
  ASSERT_EQ(store::ErrorCode, 0);
  store::CloseDatabases();
  const std::string good = ReadBytes("T.IND");
  // Built tree: 1 D(4), 2 B(2), 3 F(6), 4 A(1), 5 C(3), 6 E(5), 7 G(7).
  struct Case {
    const char* what;
    int node;
    int offset;
    std::int32_t value;
  } cases[] = {
      {"left link back to the root", 4, 12, 1},
      {"right link back to the root", 7, 8, 1},
      {"leaf is its own parent", 5, 16, 5},
      {"parents in a circle", 2, 16, 4},
      {"right link outside the file", 3, 8, 99},
      {"left link outside the file", 2, 12, 1000000},
      {"negative link", 6, 16, -5},
      {"own number wrong", 6, 4, 2},
      {"key length wrong", 5, 20, 9},
      {"both links to one child", 2, 8, 4},
      {"child of another parent", 3, 12, 5},
      {"root with a parent", 1, 16, 3},
  };
  for (const Case& c : cases) {
    std::string bad = good;
    std::size_t at = static_cast<std::size_t>(c.node) * kNode + c.offset;
    if (c.offset == 20)
      bad[at] = static_cast<char>(c.value);
    else
      Put32(&bad, at, c.value);
    WriteBytes("T.IND", bad);
    store::USE("T.DBF", &g_vars, sizeof g_vars);
    store::SET_INDEX_TO(&KeyOfVars, "T", 1);
    int code = store::ErrorCode;
    if (code == 0) {
      std::vector<std::int32_t> f = Forward();
      code = store::ErrorCode;
      store::ClearError();
      if (code == 0) {
        Backward();
        code = store::ErrorCode;
      }
      store::ClearError();
      if (code == 0) {
        TableWalk();
        code = store::ErrorCode;
      }
      store::ClearError();
      if (code == 0) {
        for (const char* k : {"A", "C", "E", "G", "Z"}) {
          if (code != 0) break;
          store::FIND(k);
          code = store::ErrorCode;
        }
      }
      store::ClearError();
      if (code == 0) {
        store::GO(5);
        code = store::ErrorCode;
      }
    }
    EXPECT_TRUE(code == 222 || code == 254) << c.what << ": " << code << " " << store::ErrorText;
    store::CloseDatabases();
    // Only the stale mark is written: the next opening rebuilds the index.
    std::string marked = bad;
    Put32(&marked, 13, -1);
    EXPECT_EQ(ReadBytes("T.IND"), marked) << c.what;
  }
}

// A leaf whose unused link already names the number the next node will get: linking the
// new node there would give it two parents, so the insertion stops and nothing is written.
TEST_F(IndexTest, InsertionBesideADanglingLinkIsRefused) {
  MakeTable({"A", "B", "C", "D", "E", "F", "G"});
  store::Index_On(&KeyOfVars, "T");
  store::CloseDatabases();
  std::string bad = ReadBytes("T.IND");
  Put32(&bad, 7 * kNode + 12, 8);  // G's left child: node 8, just past the end
  WriteBytes("T.IND", bad);
  store::USE("T.DBF", &g_vars, sizeof g_vars);
  store::SET_INDEX_TO(&KeyOfVars, "T", 1);
  ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
  g_vars.key = "Z   ";
  store::Append();
  EXPECT_EQ(store::ErrorCode, 222) << store::ErrorText;
  EXPECT_EQ(store::RecCount(), 8);
  store::CloseDatabases();
  std::string marked = bad;
  Put32(&marked, 13, -1);
  EXPECT_EQ(ReadBytes("T.IND"), marked);
}

// Bytes of a built index changed at random: every operation ends, with or without an error.
TEST_F(IndexTest, RandomlyDamagedFilesNeverCrashOrHang) {
  std::vector<std::string> keys;
  for (int i = 0; i < 40; ++i)
    keys.push_back(std::string(1, static_cast<char>('A' + (i * 7) % 26)));
  MakeTable(keys);
  store::Index_On(&KeyOfVars, "T");
  ASSERT_EQ(store::ErrorCode, 0);
  store::CloseDatabases();
  const std::string good = ReadBytes("T.IND"), table = ReadBytes("T.DBF");
  std::mt19937 rng(11);
  for (int round = 0; round < 300; ++round) {
    std::string bad = good;
    int changes = 1 + static_cast<int>(rng() % 4);
    for (int c = 0; c < changes; ++c) {
      std::size_t at = kNode + rng() % (bad.size() - kNode);
      // Small values make links that point back into the file.
      bad[at] = static_cast<char>(rng() % 3 == 0 ? rng() : rng() % 48);
    }
    if (round % 10 == 0) bad.resize(bad.size() - (rng() % (bad.size() - kNode)));
    WriteBytes("T.IND", bad);
    WriteBytes("T.DBF", table);
    store::USE("T.DBF", &g_vars, sizeof g_vars);
    store::SET_INDEX_TO(&KeyOfVars, "T", 1);
    if (store::IndexActive()) {
      Forward();
      store::ClearError();
      Backward();
      store::ClearError();
      TableWalk();
      store::ClearError();
      store::FIND("M");
      store::ClearError();
      store::GO(1 + static_cast<std::int32_t>(rng() % 40));
      if (store::ErrorCode == 0) {
        g_vars.key = "QQ  ";
        store::Replace();
      }
      store::ClearError();
      g_vars.key = "AA  ";
      store::Append();
      store::ClearError();
      TableWalk();
    }
    store::CloseDatabases();
    store::ClearError();
  }
}

TEST_F(IndexTest, SeveralOrdersAreKeptUpToDate) {
  MakeTable({"B", "A"});
  store::Index_On(&KeyOfVars, "T");
  store::Index_On(&KeyOfVars, "U");
  store::CloseIndexes();
  store::SET_INDEX_TO(&KeyOfVars, "T", 1);
  store::SET_INDEX_TO(&KeyOfVars, "U", 2);
  ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
  AppendKey("C");
  ReplaceKey(1, "D");
  store::CloseIndexes();
  for (const char* name : {"T", "U"}) {
    store::SET_INDEX_TO(&KeyOfVars, name, 1);
    ASSERT_EQ(store::ErrorCode, 0) << name << store::ErrorText;
    EXPECT_EQ(Forward(), (std::vector<std::int32_t>{2, 3, 1})) << name;
    store::CloseIndexes();
  }
  // An empty name closes just that order.
  store::SET_INDEX_TO(&KeyOfVars, "T", 1);
  store::SET_INDEX_TO(&KeyOfVars, "U", 2);
  store::SET_INDEX_TO(&KeyOfVars, "  ", 1);
  EXPECT_FALSE(store::IndexActive());
  EXPECT_TRUE(store::AnyIndexOpen());
}

TEST_F(IndexTest, GoSyncsTheCursorToTheRecordsEntry) {
  MakeTable({"K", "A", "K", "K", "Z"});
  store::Index_On(&KeyOfVars, "T");
  store::GO(4);
  EXPECT_EQ(store::ErrorCode, 0) << store::ErrorText;
  store::SKIP(1);
  EXPECT_EQ(store::RecNo(), 5);
  store::GO(3);
  store::SKIP(-1);
  EXPECT_EQ(store::RecNo(), 1);
  store::SKIP(-1);
  EXPECT_EQ(store::RecNo(), 2);
  store::SKIP(-1);
  EXPECT_TRUE(store::Bof());
  EXPECT_EQ(store::RecNo(), 2);
}

// Seeded random appends, key replacements and deletions against a model of the order the
// index must give, with full walks both ways and FINDs compared after each step.
TEST_F(IndexTest, RandomUpdatesAgreeWithAModel) {
  for (unsigned seed : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE(seed);
    store::CloseDatabases();
    std::mt19937 rng(seed);
    std::vector<std::string> table;  // key of each record, record order
    std::multimap<std::string, std::int32_t> model;
    MakeTable({});
    bool built = seed % 2 == 0;
    if (built) {
      for (int i = 0; i < 40; ++i) {
        std::string k = Pad(std::string(1, "ABCD"[rng() % 4]) + std::string(1, "xyz"[rng() % 3]));
        AppendKey(k);
        table.push_back(k);
      }
    }
    store::Index_On(&KeyOfVars, "T");
    ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
    for (std::size_t i = 0; i < table.size(); ++i)
      model.emplace(table[i], static_cast<std::int32_t>(i + 1));

    auto rebuildModel = [&] {
      model.clear();
      for (std::size_t i = 0; i < table.size(); ++i)
        model.emplace(table[i], static_cast<std::int32_t>(i + 1));
    };
    for (int step = 0; step < 160; ++step) {
      int op = static_cast<int>(rng() % 10);
      std::string k = Pad(std::string(1, "ABCD"[rng() % 4]) + std::string(1, "xyz"[rng() % 3]));
      if (op < 5 || table.empty()) {
        AppendKey(k);
        table.push_back(k);
        model.emplace(k, static_cast<std::int32_t>(table.size()));
      } else if (op < 9) {
        std::int32_t rec = static_cast<std::int32_t>(rng() % table.size()) + 1;
        ReplaceKey(rec, k);
        if (table[static_cast<std::size_t>(rec - 1)] != k) {
          for (auto it = model.begin(); it != model.end(); ++it)
            if (it->second == rec) {
              model.erase(it);
              break;
            }
          model.emplace(k, rec);
          table[static_cast<std::size_t>(rec - 1)] = k;
        }
      } else {
        std::int32_t rec = static_cast<std::int32_t>(rng() % table.size()) + 1;
        store::GO(rec);
        store::DeleteRec();
        store::Pack();
        ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
        table.erase(table.begin() + (rec - 1));
        store::Index_On(&KeyOfVars, "T");
        ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
        rebuildModel();
      }
      if (step % 37 == 0) {
        // What the file holds must be what the cache showed.
        store::CloseIndexes();
        store::SET_INDEX_TO(&KeyOfVars, "T", 1);
        ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
      }
      std::vector<std::int32_t> expect;
      for (auto& e : model) expect.push_back(e.second);
      ASSERT_EQ(Forward(), expect) << "step " << step;
      std::vector<std::int32_t> back(expect.rbegin(), expect.rend());
      ASSERT_EQ(Backward(), back) << "step " << step;
      ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
      for (const char* prefix : {"A", "Bx", "Cz", "D", "E"}) {
        store::FIND(prefix);
        ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
        auto it = model.lower_bound(prefix);
        bool match = it != model.end() && it->first.compare(0, std::strlen(prefix), prefix) == 0;
        ASSERT_EQ(store::Found, match) << prefix << " step " << step;
        if (match)
          ASSERT_EQ(store::RecNo(), it->second) << prefix << " step " << step;
        else
          ASSERT_TRUE(store::Eof());
      }
    }
    ASSERT_EQ(TableWalk().size(), table.size());
    store::CloseDatabases();
  }
}

// The tree as the file holds it, and where a plain walk down from the root puts a new key:
// right at keys not above it, left otherwise; the new node takes the next number.
struct TreeModel {
  std::vector<DiskNode> nodes;  // index = node number; 0 unused
  void Load(const std::string& file) {
    nodes.assign(1, DiskNode{});
    for (std::size_t n = 1; (n + 1) * kNode <= file.size(); ++n)
      nodes.push_back(NodeAt(file, static_cast<int>(n)));
  }
  void Insert(const std::string& key, std::int32_t recNo) {
    std::int32_t at = 1;
    std::int32_t number = static_cast<std::int32_t>(nodes.size());
    for (;;) {
      DiskNode& n = nodes[static_cast<std::size_t>(at)];
      std::int32_t& link = key >= n.key ? n.right : n.left;
      if (link == 0) {
        link = number;
        break;
      }
      at = link;
    }
    nodes.push_back(DiskNode{recNo, number, 0, 0, at, kNode - 21, key});
  }
  void InOrder(std::int32_t n, std::vector<std::int32_t>* out) const {
    if (n == 0) return;
    const DiskNode& d = nodes[static_cast<std::size_t>(n)];
    InOrder(d.left, out);
    if (d.recNo != 0) out->push_back(d.recNo);
    InOrder(d.right, out);
  }
};

void ExpectFileIsModel(const TreeModel& m, const std::string& file, int step) {
  ASSERT_EQ(file.size(), m.nodes.size() * kNode) << "step " << step;
  for (std::size_t n = 1; n < m.nodes.size(); ++n) {
    DiskNode d = NodeAt(file, static_cast<int>(n));
    const DiskNode& e = m.nodes[n];
    ASSERT_TRUE(d.recNo == e.recNo && d.right == e.right && d.left == e.left &&
                d.parent == e.parent && d.key == e.key)
        << "node " << n << " step " << step;
  }
}

// A logbook entered in date order grows its index along the right spine. However appends
// find their place (at the end of the spine or from the root), the file must hold the tree
// the walk down from the root gives, and FIND, the move to the end and the walks must agree
// with it: appends at and above the greatest key, equal keys, an older key now and then,
// key replacements (a deletion and an insertion) and reopenings in between, over more
// nodes than one block of the node cache.
TEST_F(IndexTest, AppendsInKeyOrderGiveTheTreeOfTheWalkFromTheRoot) {
  for (bool built : {false, true}) {
    SCOPED_TRACE(built ? "from a built index" : "from an empty index");
    store::CloseDatabases();
    std::filesystem::remove("T.DBF");
    std::filesystem::remove("T.IND");
    std::mt19937 rng(built ? 7u : 8u);
    std::vector<std::string> table;
    MakeTable({});
    if (built) {
      for (const char* k : {"0100", "0050", "0150", "0100", "0020"}) {
        AppendKey(k);
        table.push_back(k);
      }
    }
    store::Index_On(&KeyOfVars, "T");
    ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
    TreeModel model;
    model.Load(ReadBytes("T.IND"));
    int top = 150;
    auto key = [](int v) {
      char b[16];
      std::snprintf(b, sizeof b, "%04d", v);
      return std::string(b);
    };
    // More nodes than one block of the engine's node cache holds (32 KiB).
    for (int step = 0; step < 1600; ++step) {
      int op = static_cast<int>(rng() % 100);
      if (op < 70) {  // the next flight: the same day or a later one
        top += static_cast<int>(rng() % 3);
        std::string k = key(top);
        AppendKey(k);
        table.push_back(k);
        model.Insert(k, static_cast<std::int32_t>(table.size()));
      } else if (op < 80) {  // an old flight entered late
        std::string k = key(static_cast<int>(rng() % static_cast<unsigned>(top + 1)));
        AppendKey(k);
        table.push_back(k);
        model.Insert(k, static_cast<std::int32_t>(table.size()));
      } else if (op < 88 && !table.empty()) {  // a date corrected
        std::int32_t rec = rng() % 2 == 0 ? static_cast<std::int32_t>(table.size())
                                          : static_cast<std::int32_t>(rng() % table.size()) + 1;
        std::string k = key(static_cast<int>(rng() % static_cast<unsigned>(top + 3)));
        if (k > key(top)) top = std::stoi(k);
        ReplaceKey(rec, k);
        table[static_cast<std::size_t>(rec - 1)] = k;
        model.Load(ReadBytes("T.IND"));
      } else if (op < 94) {  // Ctrl-End
        std::vector<std::int32_t> order;
        model.InOrder(1, &order);
        if (!order.empty()) {
          ASSERT_EQ(store::FindLastRec(), order.back()) << "step " << step;
        }
      } else if (op < 98) {  // the greatest key, and one past it
        std::vector<std::int32_t> order;
        model.InOrder(1, &order);
        if (!order.empty()) {
          std::string last = table[static_cast<std::size_t>(order.back() - 1)];
          std::int32_t first = 0;
          for (std::int32_t r : order)
            if (table[static_cast<std::size_t>(r - 1)] == last) {
              first = r;
              break;
            }
          store::FIND(last);
          ASSERT_TRUE(store::Found) << "step " << step;
          ASSERT_EQ(store::RecNo(), first) << "step " << step;
          store::FIND(key(top + 1));
          ASSERT_FALSE(store::Found) << "step " << step;
          ASSERT_TRUE(store::Eof()) << "step " << step;
        }
      } else {
        store::CloseIndexes();
        store::SET_INDEX_TO(&KeyOfVars, "T", 1);
      }
      ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText << " step " << step;
      ExpectFileIsModel(model, ReadBytes("T.IND"), step);
      if (step % 200 == 199) {  // what the engine reads back is what it wrote
        std::vector<std::int32_t> order;
        model.InOrder(1, &order);
        ASSERT_EQ(Forward(), order) << "step " << step;
      }
    }
    std::vector<std::int32_t> order;
    model.InOrder(1, &order);
    EXPECT_EQ(Forward(), order);
    std::vector<std::int32_t> back(order.rbegin(), order.rend());
    EXPECT_EQ(Backward(), back);
    store::CloseDatabases();
  }
}

}  // namespace
