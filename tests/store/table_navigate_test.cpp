// Navigation, visibility, updates, pack, structure copy, erase, the activity mark.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/memconsole.h"
#include "platform/video.h"
#include "store/core.h"
#include "store/table.h"
#include "tests/store/table_test_support.h"

namespace {

using namespace tabletest;

class NavigateTest : public TableTest {
 protected:
  void SetUp() override {
    TableTest::SetUp();
    MakeSampleTable("NAV.DBF", 10, &s_);
    store::GoTop();
  }
  // Marks records deleted by number.
  void Delete(std::initializer_list<int> numbers) {
    for (int n : numbers) {
      store::GO(n);
      store::DeleteRec();
      ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
    }
  }
  std::vector<int> WalkForward() {
    std::vector<int> seen;
    store::GoTop();
    while (!store::Eof()) {
      seen.push_back(+s_.count);
      store::SKIP(1);
    }
    return seen;
  }
  Sample s_{};
};

TEST_F(NavigateTest, SkipStopsAtBothEnds) {
  store::GoBottom();
  EXPECT_EQ(store::RecNo(), 10);
  store::SKIP(1);
  EXPECT_TRUE(store::Eof());
  EXPECT_EQ(store::RecNo(), 11);
  EXPECT_EQ(s_.name.str(), std::string(10, ' '));
  EXPECT_EQ(+s_.count, 0);
  store::SKIP(1);  // at end: nothing changes
  EXPECT_EQ(store::RecNo(), 11);
  EXPECT_TRUE(store::Eof());
  store::SKIP(-1);
  EXPECT_EQ(store::RecNo(), 10);
  EXPECT_FALSE(store::Eof());
  store::GoTop();
  store::SKIP(-1);
  EXPECT_TRUE(store::Bof());
  EXPECT_EQ(store::RecNo(), 1);
  EXPECT_EQ(+s_.count, 1);
  store::SKIP(-1);  // at the beginning: nothing changes
  EXPECT_TRUE(store::Bof());
  EXPECT_EQ(store::RecNo(), 1);
  store::SKIP(2);
  EXPECT_EQ(store::RecNo(), 3);
  EXPECT_FALSE(store::Bof());
  store::SKIP(-5);
  EXPECT_TRUE(store::Bof());
  EXPECT_EQ(store::RecNo(), 1);
}

TEST_F(NavigateTest, DeletedFilterHidesRecords) {
  Delete({3, 4, 1, 10});
  store::SetDeletedOn();
  store::GoTop();
  EXPECT_EQ(store::RecNo(), 2);
  store::SKIP(3);  // 2 -> 5, 6, 7 across the two deleted records
  EXPECT_EQ(store::RecNo(), 7);
  store::GoBottom();
  EXPECT_EQ(store::RecNo(), 9);
  EXPECT_EQ(WalkForward(), (std::vector<int>{2, 5, 6, 7, 8, 9}));
  store::SKIP(-1);  // from end of file to the last visible record
  EXPECT_EQ(store::RecNo(), 9);
  store::GO(6);
  store::DeleteRec();
  EXPECT_TRUE(s_.deleted);
  EXPECT_EQ(store::RecNo(), 6);  // stays current
  store::SKIP(1);
  EXPECT_EQ(store::RecNo(), 7);
  store::SKIP(-1);
  EXPECT_EQ(store::RecNo(), 5);
  store::SetDeletedOff();
  EXPECT_EQ(WalkForward().size(), 10u);
}

TEST_F(NavigateTest, GoClampsAndIgnoresVisibility) {
  Delete({1, 10});
  store::SetDeletedOn();
  store::GO(0);
  EXPECT_EQ(store::RecNo(), 1);
  EXPECT_TRUE(s_.deleted);
  store::GO(15);
  EXPECT_EQ(store::RecNo(), 10);
  EXPECT_FALSE(store::Eof());
  EXPECT_FALSE(store::Bof());
}

Sample* g_vars = nullptr;
bool OddOnly() { return g_vars->count % 2 == 1; }
bool Nothing() { return false; }

TEST_F(NavigateTest, FilterSeesTheFieldVariables) {
  g_vars = &s_;
  store::Set_Filter_To(OddOnly);
  EXPECT_EQ(WalkForward(), (std::vector<int>{1, 3, 5, 7, 9}));
  store::GoBottom();
  EXPECT_EQ(+s_.count, 9);
  store::Set_Filter_To(Nothing);
  store::GoTop();
  EXPECT_TRUE(store::Eof());
  EXPECT_EQ(store::RecNo(), 11);
  store::GoBottom();
  EXPECT_TRUE(store::Eof());
  store::Replace();
  EXPECT_EQ(store::ErrorCode, 212);
  EXPECT_EQ(store::ErrorText, "Database \"NAV.DBF\" is at EOF. [REPLACE]");
  store::Set_Filter_To(nullptr);
  store::GoTop();
  EXPECT_EQ(store::RecNo(), 1);
}

TEST_F(NavigateTest, AppendAndReplaceKeepVariablesAsStored) {
  SetSample(&s_, "new", 77, 7.125, true, "02/29/88");
  store::Append();
  ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
  EXPECT_EQ(store::RecNo(), 11);
  EXPECT_EQ(store::RecCount(), 11);
  EXPECT_FALSE(store::Eof());
  EXPECT_EQ(s_.name.str(), "new       ");
  EXPECT_NEAR(store::FromReal48(s_.price), 7.13, 1e-9);  // stored with two decimals
  s_.name = "changed";
  store::Replace();
  store::GO(1);
  store::GO(11);
  EXPECT_EQ(s_.name.str(), "changed   ");
  EXPECT_EQ(s_.when.str(), "02/29/88");
  EXPECT_EQ(+s_.note, 770);
  EXPECT_TRUE(s_.flag);
}

// Records 1 and 2 store the same count: loading either shows it, whatever the caller left in
// the variable, after the blank end record, and in another area on the same records.
TEST_F(NavigateTest, EveryLoadShowsTheStoredNumbersWhateverTheVariablesHeld) {
  store::GO(2);
  s_.count = 1;
  store::Replace();
  ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
  struct Step {
    bool change;  // the caller sets the variable to `left` before the load
    int left;
    int go;  // record to load; 0: step past the last record
    int shown;
  };
  const Step steps[] = {{false, 0, 1, 1}, {true, 99, 2, 1},   {true, 99, 2, 1},  {false, 0, 3, 3},
                        {false, 0, 1, 1}, {true, 0, 1, 1},    {false, 0, 0, 0},  {false, 0, 2, 1},
                        {true, -5, 1, 1}, {false, 0, 10, 10}, {true, 10, 10, 10}};
  for (const Step& st : steps) {
    if (st.change) s_.count = st.left;
    if (st.go == 0) {
      store::GoBottom();
      store::SKIP(1);
    } else {
      store::GO(st.go);
    }
    ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
    EXPECT_EQ(+s_.count, st.shown) << "GO " << st.go << " after " << st.left;
  }
  store::CloseDatabases();
  WriteBytes("TWIN.DBF", ReadBytes("NAV.DBF"));
  store::USE("NAV.DBF", &s_, sizeof s_);
  Sample twin{};
  store::Select(2);
  store::USE("TWIN.DBF", &twin, sizeof twin);
  ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
  store::GO(2);
  EXPECT_EQ(+twin.count, 1);
  twin.count = 42;
  store::Select(1);
  store::GO(2);
  s_.count = 7;
  store::GO(1);
  EXPECT_EQ(+s_.count, 1);
  store::Select(2);
  store::GO(1);
  EXPECT_EQ(+twin.count, 1);
  store::Select(1);
}

TEST_F(NavigateTest, ReplaceOnAnEmptyTableIsRefused) {
  store::CreateTable("EMPTY", kSampleFields, 6);
  store::Select(2);
  Sample e{};
  store::USE("EMPTY", &e, sizeof e);
  store::Replace();
  EXPECT_EQ(store::ErrorCode, 212);
  EXPECT_EQ(store::ErrorText, "Database \"EMPTY.DBF\" is empty. [REPLACE]");
  store::GoTop();
  store::SKIP(1);
  EXPECT_TRUE(store::Eof());
  EXPECT_TRUE(store::Bof());
  store::GO(3);
  EXPECT_TRUE(store::Eof());
  EXPECT_TRUE(store::Bof());
  store::Pack();
  EXPECT_EQ(store::ErrorCode, 0);
}

TEST_F(NavigateTest, ClearRecordBlanksInTheDateFormat) {
  store::DateFormat = 3;
  store::ClearRecord();
  EXPECT_EQ(s_.when.str(), "  -  -  ");
  EXPECT_EQ(s_.name.str(), std::string(10, ' '));
  EXPECT_EQ(+s_.count, 0);
  EXPECT_EQ(store::FromReal48(s_.price), 0);
}

TEST_F(NavigateTest, OperationsWithoutATableReport215) {
  store::Select(5);
  struct Case {
    void (*call)();
    const char* name;
  };
  const Case cases[] = {
      {[] { store::GoTop(); }, "GoTop"},
      {[] { store::GoBottom(); }, "GoBottom"},
      {[] { store::SKIP(1); }, "SKIP()"},
      {[] { store::GO(1); }, "GO()"},
      {[] { (void)store::RecNo(); }, "RecNo"},
      {[] { (void)store::RecCount(); }, "RecCount"},
      {[] { store::Set_Filter_To(Nothing); }, "Set_Filter_To"},
      {[] { store::Append(); }, "Append"},
      {[] { store::Replace(); }, "Replace"},
      {[] { store::ClearRecord(); }, "ClearRecord"},
      {[] { store::DeleteRec(); }, "DeleteRec"},
      {[] { store::Pack(); }, "Pack"},
      {[] { store::CopyStruTo("X"); }, "CopyStruTo"},
  };
  for (const Case& c : cases) {
    store::ClearError();
    c.call();
    EXPECT_EQ(store::ErrorCode, 215) << c.name;
    EXPECT_EQ(store::ErrorText, std::string("No database in use [") + c.name + "]");
  }
  EXPECT_EQ(store::RecNo(), 0);
  EXPECT_FALSE(platform::FileExists("X.DBF"));
}

TEST_F(NavigateTest, PackRemovesDeletedRecordsInOrder) {
  Delete({2, 3, 7, 10});
  store::Pack();
  ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
  EXPECT_EQ(store::RecCount(), 6);
  EXPECT_EQ(store::RecNo(), 1);
  EXPECT_EQ(+s_.count, 1);
  EXPECT_EQ(WalkForward(), (std::vector<int>{1, 4, 5, 6, 8, 9}));
  std::string b = ReadBytes("NAV.DBF");
  std::size_t rl = store::RecordLength();
  EXPECT_EQ(b.size(), store::HeaderLength() + 6 * rl + 1);
  EXPECT_EQ(b.back(), '\x1A');
  EXPECT_EQ(Le32(b, 4), 6u);
  store::CloseDatabases();
  store::USE("NAV", &s_, sizeof s_);
  EXPECT_EQ(WalkForward(), (std::vector<int>{1, 4, 5, 6, 8, 9}));
}

TEST_F(NavigateTest, PackOfAllDeletedLeavesHeaderAndEndByte) {
  for (int i = 1; i <= 10; ++i) Delete({i});
  store::SetFlushOn();
  store::Pack();
  ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
  EXPECT_TRUE(store::FlushModeOn());
  EXPECT_EQ(store::RecCount(), 0);
  EXPECT_EQ(store::RecNo(), 0);
  EXPECT_TRUE(store::Eof());
  EXPECT_TRUE(store::Bof());
  store::CloseDatabases();
  std::string b = ReadBytes("NAV.DBF");
  EXPECT_EQ(b.size(), 32u * 7 + 1 + 1);
  EXPECT_EQ(b.back(), '\x1A');
  EXPECT_EQ(Le32(b, 4), 0u);
}

std::vector<int> AllCountsOnDisk(Sample* s) {
  store::CloseDatabases();
  store::USE("NAV", s, sizeof *s);
  std::vector<int> seen;
  store::GoTop();
  while (!store::Eof()) {
    seen.push_back(+s->count);
    store::SKIP(1);
  }
  return seen;
}

TEST_F(NavigateTest, AbortedPackLeavesNoRecordTwice) {
  Delete({2, 5, 8});
  platform::ResetMemoryConsole();
  platform::PressKeys({"Esc", "x", "Y"});
  store::Pack();
  ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
  EXPECT_NE(platform::ScreenText().find("Abort Pack? [y/n] "), std::string::npos);
  // The abort came before the first record: the deleted ones stay, nothing is doubled.
  EXPECT_EQ(store::RecNo(), 10);  // positioned with GoBottom
  std::vector<int> seen = AllCountsOnDisk(&s_);
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

TEST_F(NavigateTest, PackAbortedHalfWayClosesTheGap) {
  Delete({2, 5, 8});
  platform::ResetMemoryConsole();
  // Keys come in between records: "n" keys delay the Esc until after record 6.
  // The memory console answers KeyPressed while keys are queued, so queue the abort late:
  // record 1 reads Esc then N (go on), record 2..: the next Esc then Y.
  platform::PressKeys({"Esc", "N", "a", "b", "c", "d", "Esc", "Y"});
  store::Pack();
  ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
  std::vector<int> seen = AllCountsOnDisk(&s_);
  std::vector<int> active = {1, 3, 4, 6, 7, 9, 10};
  // Every active record exactly once, in order; deleted ones past the abort may remain.
  std::vector<int> activeSeen;
  for (int c : seen)
    if (c != 2 && c != 5 && c != 8) activeSeen.push_back(c);
  EXPECT_EQ(activeSeen, active);
  EXPECT_LT(seen.size(), 10u);
  std::vector<int> sorted = seen;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
}

TEST_F(NavigateTest, CopyStructureMakesAnEmptyTwin) {
  store::CopyStruTo("NEW");
  ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
  EXPECT_EQ(store::RecNo(), 1);  // current table untouched
  store::Select(2);
  Sample n{};
  store::USE("NEW", &n, sizeof n);
  ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
  EXPECT_EQ(store::RecCount(), 0);
  ASSERT_EQ(store::FieldCount(), 6);
  EXPECT_STREQ(store::Field(1)->Name, "NAME");
  EXPECT_EQ(store::Field(3)->Decimals, 2);
  store::Select(1);
  store::CopyStruTo("nav.dbf");  // the open table itself
  EXPECT_EQ(store::ErrorCode, 214);
  EXPECT_EQ(store::RecCount(), 10);
}

TEST_F(NavigateTest, EraseFileReportsFailures) {
  store::EraseFile("GONE.TXT");
  EXPECT_EQ(store::ErrorCode, 2);
  EXPECT_EQ(store::ErrorText, "Error erasing GONE.TXT");
  WriteBytes("HERE.TXT", "x");
  store::EraseFile("here.txt");
  EXPECT_EQ(store::ErrorCode, 0);
  EXPECT_FALSE(platform::FileExists("HERE.TXT"));
}

TEST_F(NavigateTest, FlushModeAppendIsCompleteOnDisk) {
  store::SetFlushOn();
  platform::ResetFileCallCount();
  SetSample(&s_, "durable", 11, 1.5, false, "03/14/26");
  store::Append();
  ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
  // The size and the bytes the record goes over (to undo a failed write), the record with
  // its end byte, a commit, the header, a second commit.
  EXPECT_EQ(platform::FileCallCount(), 6);
  std::string b = ReadBytes("NAV.DBF");  // while the table is still open
  std::size_t rl = store::RecordLength();
  EXPECT_EQ(Le32(b, 4), 11u);
  EXPECT_EQ(b.size(), store::HeaderLength() + 11 * rl + 1);
  EXPECT_EQ(b.substr(store::HeaderLength() + 10 * rl, 8), " durable");
  EXPECT_EQ(b.back(), '\x1A');
  platform::ResetFileCallCount();
  s_.count = 12;
  store::Replace();
  EXPECT_EQ(platform::FileCallCount(), 2);  // the record, one commit
  store::SetFlushOff();
  std::string before = ReadBytes("NAV.DBF");
  store::CloseDatabases();
  // Replace left the header to be stamped at close; nothing else changes.
  std::string after = ReadBytes("NAV.DBF");
  EXPECT_EQ(after.size(), before.size());
  EXPECT_EQ(after.substr(8), before.substr(8));
}

TEST_F(NavigateTest, ActivityMarkTurnsAtItsPlace) {
  platform::ResetMemoryConsole();
  platform::SetRowFirstCoordinates(true);
  store::SetActivityAt(4, 10);  // row 4, column 10, from 0
  store::SetActivityOn();
  std::string marks;
  for (int i = 0; i < 5; ++i) {
    store::SKIP(1);
    marks += platform::ScreenAt(4, 10, 1);
  }
  store::SetActivityOff();
  store::SKIP(1);
  marks += platform::ScreenAt(4, 10, 1);
  // The phase carries on from earlier ticks; the cycle order is what matters.
  const std::string cycle = "\x10\x1F\x11\x1E\x10\x1F\x11\x1E";
  EXPECT_NE(cycle.find(marks.substr(0, 5)), std::string::npos);
  EXPECT_EQ(marks[5], marks[4]);
  EXPECT_EQ(platform::CursorRow(), 0);
  platform::SetRowFirstCoordinates(false);
  store::SetActivityAt(99, -3);
  store::SetActivityOn();
  store::SKIP(-1);
  EXPECT_NE(platform::ScreenAt(0, 79, 1), " ");
  store::SetActivityOff();
}

// A stand-in index over the table: record numbers in descending order.
struct FakeIndex {
  std::vector<std::int32_t> order;
  int pos = 0;
  bool eof = false, bof = false;
  int appends = 0, replaces = 0, saves = 0;
} g_index;

void InstallFakeIndex() {
  store::IndexSlots.IndexActive = [] { return true; };
  store::IndexSlots.FindFirstRec = [] {
    g_index.pos = 0;
    g_index.eof = g_index.bof = false;
    return g_index.order[0];
  };
  store::IndexSlots.FindLastRec = [] {
    g_index.pos = static_cast<int>(g_index.order.size()) - 1;
    g_index.eof = g_index.bof = false;
    return g_index.order[static_cast<std::size_t>(g_index.pos)];
  };
  store::IndexSlots.FindNextRec = [] {
    g_index.bof = false;
    if (g_index.pos + 1 < static_cast<int>(g_index.order.size()))
      ++g_index.pos;
    else
      g_index.eof = true;
    return g_index.order[static_cast<std::size_t>(g_index.pos)];
  };
  store::IndexSlots.FindPriorRec = [] {
    g_index.eof = false;
    if (g_index.pos > 0)
      --g_index.pos;
    else
      g_index.bof = true;
    return g_index.order[static_cast<std::size_t>(g_index.pos)];
  };
  store::IndexSlots.IndexEof = [] { return g_index.eof; };
  store::IndexSlots.IndexBof = [] { return g_index.bof; };
  store::IndexSlots.SetIndexBof = [] { g_index.bof = true; };
  store::IndexSlots.SyncIndexToRecord = [] {
    std::int32_t n = store::RecNo();
    g_index.eof = n > store::RecCount();
    g_index.bof = false;
    for (std::size_t i = 0; i < g_index.order.size(); ++i)
      if (g_index.order[i] == n) g_index.pos = static_cast<int>(i);
  };
  store::IndexSlots.IndexAppend = [] {
    g_index.order.insert(g_index.order.begin(), store::RecNo());
    g_index.pos = 0;
    ++g_index.appends;
  };
  store::IndexSlots.ReplaceIndex = [] { ++g_index.replaces; };
  store::IndexSlots.SaveCurrentKeys = [] { ++g_index.saves; };
}

TEST_F(NavigateTest, NavigationFollowsAnInstalledIndex) {
  g_index = FakeIndex{};
  for (int i = 10; i >= 1; --i) g_index.order.push_back(i);
  InstallFakeIndex();
  Delete({10, 1, 6});
  store::SetDeletedOn();
  EXPECT_EQ(WalkForward(), (std::vector<int>{9, 8, 7, 5, 4, 3, 2}));
  EXPECT_TRUE(store::Eof());
  store::GoBottom();
  EXPECT_EQ(store::RecNo(), 2);
  store::SKIP(-2);
  EXPECT_EQ(store::RecNo(), 4);
  store::SKIP(-10);
  EXPECT_TRUE(store::Bof());
  EXPECT_EQ(store::RecNo(), 9);
  SetSample(&s_, "indexed", 99, 0, false, "  /  /  ");
  store::Append();
  EXPECT_EQ(g_index.appends, 1);
  EXPECT_EQ(store::RecNo(), 11);
  store::Replace();
  EXPECT_EQ(g_index.replaces, 1);
  EXPECT_GT(g_index.saves, 0);
  store::GoTop();
  EXPECT_EQ(store::RecNo(), 11);
  store::IndexSlots = store::IndexInterface{};
}

TEST_F(NavigateTest, AnIndexRunningInACircleEndsWithAnError) {
  g_index = FakeIndex{};
  g_index.order = {3, 4};
  InstallFakeIndex();
  // Next always answers a new record: 3, 4, 3, 4, ... never reaching the end.
  store::IndexSlots.FindNextRec = [] {
    g_index.pos = 1 - g_index.pos;
    return g_index.order[static_cast<std::size_t>(g_index.pos)];
  };
  store::Set_Filter_To(Nothing);
  store::GoTop();
  EXPECT_EQ(store::ErrorCode, 222);
  store::SKIP(1);
  EXPECT_EQ(store::ErrorCode, 222);
  store::IndexSlots = store::IndexInterface{};
}

}  // namespace
