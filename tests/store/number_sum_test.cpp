// Sums of number fields taken straight from the stored records (SumNumberFields) against the
// same sums added up record by record through the field variables: odd stored texts (blank,
// signs, leading zeros, the widest values, damage), deleted records shown or hidden, runs
// where a field keeps its bytes and runs where it changes in every record; and the cases the
// sum refuses or fails.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files.h"
#include "store/core.h"
#include "store/table.h"
#include "tests/store/table_test_support.h"

namespace {

// A (1 character, first in the record), B (7), C (10), D (4), E (7): short and wide fields,
// converted by different procedures.
#pragma pack(push, 1)
struct Numbers {
  bool deleted;
  std::int32_t a, b, c, d, e;
};
#pragma pack(pop)

constexpr int kFields = 5;
const store::FieldDesc kNumberFields[kFields] = {
    {"A", 'N', 1, 0}, {"B", 'N', 7, 0}, {"C", 'N', 10, 0}, {"D", 'N', 4, 0}, {"E", 'N', 7, 0}};
constexpr int kWidths[kFields] = {1, 7, 10, 4, 7};
constexpr std::size_t kRecordLength = 1 + 1 + 7 + 10 + 4 + 7;

// Stored texts of each width: the ordinary ones, then those a damaged or foreign file holds.
const std::vector<std::string> kTexts[kFields] = {
    {" ", "0", "9", "-", "x", "+", "\x01"},
    {"      0", "       ", "     90", "0000123", "9999999", "-999999", "+000005", "     -0",
     "  12 34", "   12  ", "  abc  ", "--    1", "-     1",
     std::string("\0\0\0\0\0\0"
                 "7",
                 7),
     "1234567", "  +  12"},
    {"2147483647", "-999999999", "2147483648", "         0", "          ", "-000000001",
     "9999999999", "   +123456", "1e5       ", "0000000042", "- 12345678"},
    {"   0", "    ", "-999", "9999", "0042", "12-3", "  ++", "  -5", "  45"},
    {"      0", "     15", "    120", "      0", "   -  3", "     07", "9999999"},
};

// Record i's text of field f: runs of 700 records where every field keeps one text, and runs
// where each record takes another.
std::string TextOf(int f, int i) {
  const std::vector<std::string>& texts = kTexts[f];
  unsigned k = (i / 700) % 2 == 0 ? static_cast<unsigned>(i / 700 * 7 + f)
                                  : static_cast<unsigned>(i) * 2654435761u >> (7 + f);
  return texts[k % texts.size()];
}

std::string RecordImage(int i) {
  // Every 13th record erased; a deletion byte other than "*" is no deletion.
  std::string rec(1, i % 13 == 0 ? '*' : (i % 17 == 0 ? '#' : ' '));
  for (int f = 0; f < kFields; ++f) rec += TextOf(f, i);
  return rec;
}

class NumberSumTest : public tabletest::TableTest {
 protected:
  // A table of n records of RecordImage, open in area 1.
  void MakeTable(int n, const std::vector<std::string>& images = {}) {
    store::CreateTable("N.DBF", kNumberFields, kFields);
    ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
    store::Select(1);
    store::USE("N.DBF", &v_, sizeof v_);
    ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
    ASSERT_EQ(store::RecordLength(), kRecordLength);
    std::string bytes;
    for (int i = 0; i < n; ++i) bytes += RecordImage(i);
    for (const std::string& image : images) bytes += image;
    std::int32_t count = static_cast<std::int32_t>(bytes.size() / kRecordLength);
    store::AppendRecords(reinterpret_cast<const unsigned char*>(bytes.data()), count);
    ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
    ASSERT_EQ(store::RecCount(), count);
  }
  const void* const* Variables() {
    variables_[0] = &v_.a;
    variables_[1] = &v_.b;
    variables_[2] = &v_.c;
    variables_[3] = &v_.d;
    variables_[4] = &v_.e;
    return variables_;
  }
  // The sums as a walk through the field variables adds them up; the count last.
  std::vector<std::int64_t> WalkedSums() {
    std::vector<std::int64_t> sums(kFields + 1, 0);
    for (store::GoTop(); !store::Eof(); store::SKIP(1)) {
      EXPECT_EQ(store::ErrorCode, 0) << store::ErrorText;
      const std::int32_t values[kFields] = {v_.a, v_.b, v_.c, v_.d, v_.e};
      for (int f = 0; f < kFields; ++f) sums[f] += values[f];
      ++sums[kFields];
    }
    return sums;
  }
  std::vector<std::int64_t> StoredSums() {
    std::vector<std::int64_t> sums(kFields + 1, 0);
    EXPECT_TRUE(store::SumNumberFields(Variables(), kFields, sums.data(), &sums[kFields]));
    EXPECT_EQ(store::ErrorCode, 0) << store::ErrorText;
    return sums;
  }
  Numbers v_{};
  const void* variables_[kFields] = {};
};

TEST_F(NumberSumTest, StoredSumsAreTheSumsOfTheConvertedVariables) {
  for (int f = 0; f < kFields; ++f)
    for (const std::string& t : kTexts[f]) ASSERT_EQ(t.size(), std::size_t(kWidths[f])) << t;
  // Several read blocks, runs of both kinds, each text of each field many times.
  MakeTable(30000);
  for (bool hideDeleted : {true, false}) {
    SCOPED_TRACE(hideDeleted ? "deleted hidden" : "deleted shown");
    hideDeleted ? store::SetDeletedOn() : store::SetDeletedOff();
    std::vector<std::int64_t> walked = WalkedSums();
    EXPECT_EQ(walked[kFields], hideDeleted ? 30000 - 30000 / 13 - 1 : 30000);
    store::GO(5);
    v_.b = 77;
    std::vector<std::int64_t> stored = StoredSums();
    EXPECT_EQ(stored, walked);
    // At the end of file, as the walk leaves the area.
    EXPECT_TRUE(store::Eof());
    EXPECT_EQ(store::RecNo(), 30001);
    std::int32_t b = v_.b;  // the variables are packed: copied, not bound to a reference
    EXPECT_EQ(b, 0);
    // Added to what the sums held.
    std::vector<std::int64_t> twice = walked;
    EXPECT_TRUE(store::SumNumberFields(Variables(), kFields, twice.data(), &twice[kFields]));
    for (int f = 0; f <= kFields; ++f) EXPECT_EQ(twice[f], 2 * walked[f]) << "field " << f;
  }
}

TEST_F(NumberSumTest, DamagedNumbersCountAsTheirVariablesDo) {
  // One clean record, then one damaged text in each field, and a negative one: a damaged
  // number converts to 0 in the variable and adds nothing.
  std::vector<std::string> images = {
      " 9     40" + std::string("        12") + "   3" + "     15",
      " x  4x0  " + std::string("  12 45   ") + "3 3 " + "--   15",
      " 0     -2" + std::string("-000000007") + "  -1" + "    -15",
  };
  MakeTable(0, images);
  store::SetDeletedOn();
  const std::vector<std::int64_t> expected = {9, 38, 5, 2, 0, 3};
  EXPECT_EQ(WalkedSums(), expected);
  EXPECT_EQ(StoredSums(), expected);
}

TEST_F(NumberSumTest, RefusedWhereAWalkReadsDifferentlyAndNothingIsRead) {
  MakeTable(100);
  struct Case {
    const char* what;
    void (*arrange)(Numbers* v, const void** variables);
  };
  const Case cases[] = {
      {"a record filter",
       [](Numbers*, const void**) { store::Set_Filter_To([] { return true; }); }},
      {"not a field's variable",
       [](Numbers* v, const void** variables) {
         variables[1] = reinterpret_cast<const unsigned char*>(&v->b) + 1;
       }},
      {"a partial reading pass",
       [](Numbers* v, const void**) {
         const void* one[] = {&v->a};
         ASSERT_TRUE(store::BeginPartialRead(one, 1));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    store::GO(40);
    const void* variables[kFields];
    std::memcpy(variables, Variables(), sizeof variables);
    c.arrange(&v_, variables);
    std::int64_t sums[kFields] = {}, records = 0;
    EXPECT_FALSE(store::SumNumberFields(variables, kFields, sums, &records));
    EXPECT_EQ(records, 0);
    EXPECT_EQ(store::RecNo(), 40);
    EXPECT_FALSE(store::Eof());
    store::Set_Filter_To(nullptr);
    store::EndPartialRead();
  }
  store::CloseDatabases();
  std::int64_t sums[kFields] = {}, records = 0;
  EXPECT_FALSE(store::SumNumberFields(Variables(), kFields, sums, &records)) << "no table";
}

TEST_F(NumberSumTest, AFailedReadIsRaisedAndThePositionKept) {
  MakeTable(100);
  store::GO(40);
  platform::FailFileCallAt(1);
  std::int64_t sums[kFields] = {}, records = 0;
  EXPECT_TRUE(store::SumNumberFields(Variables(), kFields, sums, &records));
  EXPECT_NE(store::ErrorCode, 0);
  EXPECT_NE(store::ErrorText.find("N.DBF"), std::string::npos) << store::ErrorText;
  EXPECT_EQ(records, 0);
  EXPECT_EQ(store::RecNo(), 40);
}

}  // namespace
