// Reading passes that convert only some fields: which variables a move fills and which
// keep their values, field kinds and deleted records, writes refused during the pass so
// that stale variables never reach the table, rewrites that still see whole records, and
// the pass ending with EndPartialRead or the table's closing.
#include <gtest/gtest.h>

#include <string>

#include "store/core.h"
#include "store/table.h"
#include "tests/store/table_test_support.h"

namespace {

using tabletest::MakeSampleTable;
using tabletest::ReadBytes;
using tabletest::Sample;

class PartialReadTest : public tabletest::TableTest {
 protected:
  void SetUp() override {
    TableTest::SetUp();
    MakeSampleTable("S.DBF", 40, &v_);
    store::GO(7);
    store::DeleteRec();
    ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
  }
  // Values no record holds, in the variables a partial pass leaves alone.
  void Mark() {
    v_.price = store::ToReal48(-1.5);
    v_.flag = true;
    v_.note = -77;
  }
  void ExpectMarked() const {
    EXPECT_EQ(store::FromReal48(v_.price), -1.5);
    EXPECT_TRUE(v_.flag);
    EXPECT_EQ(std::int32_t{v_.note}, -77);
  }
  Sample v_{};
};

TEST_F(PartialReadTest, OnlyTheGivenFieldsAreConverted) {
  const void* wanted[] = {&v_.count, &v_.name, &v_.when};
  ASSERT_TRUE(store::BeginPartialRead(wanted, 3));
  Mark();
  int seen = 0;
  for (store::GoTop(); !store::Eof(); store::SKIP(1)) {
    ++seen;
    int i = store::RecNo();
    SCOPED_TRACE(i);
    EXPECT_EQ(std::int32_t{v_.count}, i);
    std::string name = "R" + std::to_string(i);
    EXPECT_EQ(v_.name.str(), name + std::string(10 - name.size(), ' '));
    char when[12];
    std::snprintf(when, sizeof when, "01/%02d/89", i % 28 + 1);
    EXPECT_EQ(v_.when.str(), when);
    EXPECT_EQ(v_.deleted, i == 7);
    ExpectMarked();
    // A caller's change to a variable is converted over again at the next record.
    v_.count = 0;
  }
  EXPECT_EQ(seen, 40);
  // The end of file blanks every variable, as it always does. Backwards, and GO, read as
  // forwards.
  Mark();
  store::GO(12);
  EXPECT_EQ(std::int32_t{v_.count}, 12);
  store::SKIP(-1);
  EXPECT_EQ(std::int32_t{v_.count}, 11);
  ExpectMarked();

  store::EndPartialRead();
  store::GO(3);
  EXPECT_EQ(std::int32_t{v_.note}, 30) << "a whole record again after the pass";
  EXPECT_EQ(store::FromReal48(v_.price), 3.25);
}

TEST_F(PartialReadTest, WritesAreRefusedDuringThePassAndTheTableStaysAsItWas) {
  std::string before = ReadBytes("S.DBF");
  const void* wanted[] = {&v_.count};
  ASSERT_TRUE(store::BeginPartialRead(wanted, 1));
  Mark();
  store::GO(5);
  store::Replace();
  EXPECT_EQ(store::ErrorCode, store::kErrInternal);
  store::ClearError();
  store::Append();
  EXPECT_EQ(store::ErrorCode, store::kErrInternal);
  store::ClearError();
  EXPECT_EQ(store::RecCount(), 40);

  // A rewrite sees whole records, whatever the pass converts.
  store::RewriteRecords([] { return false; });
  EXPECT_EQ(store::ErrorCode, 0) << store::ErrorText;
  store::EndPartialRead();
  store::USE("", nullptr, 0);
  EXPECT_EQ(ReadBytes("S.DBF").substr(32), before.substr(32)) << "the records are as they were";
}

TEST_F(PartialReadTest, APointerThatIsNoFieldBeginsNoPassAndClosingEndsOne) {
  const unsigned char* inside = reinterpret_cast<const unsigned char*>(&v_.count) + 1;
  const void* wrong[] = {&v_.count, inside};
  EXPECT_FALSE(store::BeginPartialRead(wrong, 2));
  store::GO(4);
  EXPECT_EQ(std::int32_t{v_.note}, 40) << "no pass: whole records";

  const void* wanted[] = {&v_.count};
  ASSERT_TRUE(store::BeginPartialRead(wanted, 1));
  store::USE("S.DBF", &v_, sizeof v_);
  ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
  store::GO(9);
  EXPECT_EQ(std::int32_t{v_.note}, 90) << "opening the table again ends the pass";
  store::Replace();
  EXPECT_EQ(store::ErrorCode, 0) << store::ErrorText;
}

}  // namespace
