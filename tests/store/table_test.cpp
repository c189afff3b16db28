// Table files as written and read, opening and binding, and the field-variable conversions.
#include "store/table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "store/core.h"
#include "tests/store/table_test_support.h"

namespace {

using namespace tabletest;
using platform::PStr;

#pragma pack(push, 1)
struct OneNumber {  // V N(w,d) with decimals
  bool deleted;
  store::Real48 v;
};
struct OneInt {
  bool deleted;
  std::int32_t v;
};
struct OneDate {
  bool deleted;
  PStr<10> d;
};
struct OneText5 {
  bool deleted;
  PStr<5> t;
};
#pragma pack(pop)

// A dBASE III file image with the given descriptors (name, type, length, decimals) and raw
// records (deletion byte included).
std::string Dbf3(const std::vector<store::FieldDesc>& fields,
                 const std::vector<std::string>& records) {
  std::size_t headerLength = 32 * (fields.size() + 1) + 1;
  std::size_t recordLength = 1;
  for (const auto& f : fields) recordLength += f.Length;
  std::string b(headerLength, '\0');
  b[0] = 0x03;
  b[1] = 89;
  b[2] = 12;
  b[3] = 31;
  b[4] = static_cast<char>(records.size());
  b[8] = static_cast<char>(headerLength & 0xFF);
  b[9] = static_cast<char>(headerLength >> 8);
  b[10] = static_cast<char>(recordLength & 0xFF);
  b[11] = static_cast<char>(recordLength >> 8);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    std::size_t at = 32 * (i + 1);
    std::memcpy(&b[at], fields[i].Name, std::strlen(fields[i].Name));
    b[at + 11] = fields[i].Type;
    b[at + 16] = static_cast<char>(fields[i].Length);
    b[at + 17] = static_cast<char>(fields[i].Decimals);
  }
  b[headerLength - 1] = 0x0D;
  for (const auto& r : records) b += r;
  b += '\x1A';
  return b;
}

TEST_F(TableTest, NewTableHasTheDocumentedHeader) {
  store::CreateTable("NEW.DBF", kTwoFields, 2);
  ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
  std::string b = ReadBytes("NEW.DBF");
  ASSERT_EQ(b.size(), 98u);
  EXPECT_EQ(b[0], 0x03);
  EXPECT_EQ(b[1], 126);  // 2026 - 1900
  EXPECT_EQ(b[2], 3);
  EXPECT_EQ(b[3], 14);
  EXPECT_EQ(Le32(b, 4), 0u);
  EXPECT_EQ(Le16(b, 8), 97);
  EXPECT_EQ(Le16(b, 10), 16);
  EXPECT_EQ(b.substr(32, 11), std::string("NAME\0\0\0\0\0\0\0", 11));
  EXPECT_EQ(b[43], 'C');
  EXPECT_EQ(b[48], 10);
  EXPECT_EQ(b.substr(64, 4), std::string("NUM\0", 4));
  EXPECT_EQ(b[75], 'N');
  EXPECT_EQ(b[80], 5);
  EXPECT_EQ(b[96], 0x0D);
  EXPECT_EQ(b[97], 0x1A);
}

TEST_F(TableTest, CreationForcesLengthsAndMarksMemo) {
  const store::FieldDesc fields[] = {
      {"flag", 'L', 7, 3}, {"when", 'd', 3, 2}, {"memo", 'M', 1, 1}, {"amount", 'N', 9, 2}};
  store::CreateTable("F", fields, 4);
  ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
  std::string b = ReadBytes("F.DBF");
  EXPECT_EQ(static_cast<unsigned char>(b[0]), 0x83);
  EXPECT_EQ(b.substr(32, 4), "FLAG");
  EXPECT_EQ(b[32 + 16], 1);
  EXPECT_EQ(b[32 + 17], 0);
  EXPECT_EQ(b[64 + 11], 'D');
  EXPECT_EQ(b[64 + 16], 8);
  EXPECT_EQ(b[64 + 17], 0);
  EXPECT_EQ(b[96 + 16], 10);
  EXPECT_EQ(b[128 + 16], 9);
  EXPECT_EQ(b[128 + 17], 2);
  EXPECT_EQ(Le16(b, 10), 1 + 1 + 8 + 10 + 9);
}

TEST_F(TableTest, CreateTableRefusesBadFieldLists) {
  const store::FieldDesc bad[] = {{"X", 'Q', 3, 0}};
  store::CreateTable("BAD", bad, 1);
  EXPECT_EQ(store::ErrorCode, 220);
  EXPECT_FALSE(platform::FileExists("BAD.DBF"));
  store::CreateTable("BAD", kTwoFields, 0);
  EXPECT_EQ(store::ErrorCode, 220);
}

TEST_F(TableTest, UseAddsDbfOnlyWithoutExtension) {
  store::CreateTable("people", kTwoFields, 2);
  store::CreateTable("PILOT.TBL", kTwoFields, 2);
  TwoFields a{}, b{};
  store::USE("people  ", &a, sizeof a);
  ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
  EXPECT_EQ(store::FileName(), "PEOPLE.DBF");
  EXPECT_EQ(store::Alias(), "PEOPLE");
  store::Select(2);
  store::USE("pilot.tbl", &b, sizeof b);
  ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
  EXPECT_EQ(store::FileName(), "PILOT.TBL");
  EXPECT_EQ(store::FieldCount(), 2);
  EXPECT_EQ(store::Field(2)->Offset, 11);
  EXPECT_EQ(store::Field(2)->Type, 'N');
  EXPECT_EQ(store::Field(3), nullptr);
}

TEST_F(TableTest, EmptyTableOpensAtEndWithBlankVariables) {
  store::CreateTable("E", kSampleFields, 6);
  Sample s;
  std::memset(&s, 0x55, sizeof s);
  store::USE("E", &s, sizeof s);
  ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
  EXPECT_EQ(store::RecNo(), 0);
  EXPECT_EQ(store::RecCount(), 0);
  EXPECT_TRUE(store::Eof());
  EXPECT_TRUE(store::Bof());
  EXPECT_FALSE(s.deleted);
  EXPECT_EQ(s.name.str(), std::string(10, ' '));
  EXPECT_EQ(+s.count, 0);
  EXPECT_EQ(store::FromReal48(s.price), 0.0);
  EXPECT_FALSE(s.flag);
  EXPECT_EQ(s.when.str(), "  /  /  ");
  EXPECT_EQ(+s.note, 0);
}

TEST_F(TableTest, DeclaredSizeMustMatch) {
  store::CreateTable("S", kTwoFields, 2);
  TwoFields v{};
  store::USE("S", &v, sizeof v - 1);
  EXPECT_EQ(store::ErrorCode, 216);
  EXPECT_EQ(store::ErrorText, "Database record/buffer size mismatch: S.DBF [USE]");
  EXPECT_FALSE(store::InUse());
  EXPECT_EQ(store::FieldVarsSizeOf(1), 0);
  store::USE("S", &v, sizeof v);
  EXPECT_EQ(store::ErrorCode, 0);
  EXPECT_EQ(store::FieldVarsSizeOf(1), sizeof v);
}

TEST_F(TableTest, EmptyNameOrMissingRecordOnlyCloses) {
  store::CreateTable("S", kTwoFields, 2);
  TwoFields v{};
  store::USE("S", &v, sizeof v);
  ASSERT_TRUE(store::InUse());
  store::USE("", &v, sizeof v);
  EXPECT_FALSE(store::InUse());
  EXPECT_EQ(store::ErrorCode, 0);
  store::USE("S", nullptr, sizeof v);
  EXPECT_FALSE(store::InUse());
}

TEST_F(TableTest, SameFileTwiceAndSameAliasAreRefused) {
  std::filesystem::create_directory("DATA");
  store::CreateTable("DATA\\PILOT.TBL", kTwoFields, 2);
  store::CreateTable("PILOT.GEN", kTwoFields, 2);
  TwoFields a{}, b{}, c{};
  store::USE("DATA\\PILOT.TBL", &a, sizeof a);
  ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
  EXPECT_EQ(store::Alias(), "PILOT");
  store::Select(2);
  store::USE("data\\pilot.tbl", &b, sizeof b);
  EXPECT_EQ(store::ErrorCode, 214);
  EXPECT_EQ(store::ErrorText, "File: DATA\\PILOT.TBL is already in use. [USE]");
  EXPECT_FALSE(store::InUse());
  store::Select(3);
  store::USE("PILOT.GEN", &c, sizeof c);
  EXPECT_EQ(store::ErrorCode, 220);
  EXPECT_EQ(store::ErrorText, "Alias name \"PILOT\" already in use. [USE]");
  EXPECT_TRUE(store::InUse());  // stays open, unpositioned
}

TEST_F(TableTest, AliasTakesTheLastComponentOfSlashPaths) {
  std::filesystem::create_directories("my.data/logs");
  store::CreateTable("my.data/logs/FLIGHT.TBL", kTwoFields, 2);
  store::CreateTable("my.data/logs/AIRCRAFT.TBL", kTwoFields, 2);
  TwoFields a{}, b{};
  store::USE("my.data/logs/FLIGHT.TBL", &a, sizeof a);
  ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
  EXPECT_EQ(store::Alias(), "FLIGHT");
  store::Select(2);
  store::USE("my.data/logs/AIRCRAFT.TBL", &b, sizeof b);
  EXPECT_EQ(store::ErrorCode, 0) << store::ErrorText;
  EXPECT_EQ(store::Alias(), "AIRCRAFT");
}

TEST_F(TableTest, SelectChecksItsArgument) {
  store::CreateTable("S", kTwoFields, 2);
  TwoFields v[10] = {};
  for (int i = 1; i <= 10; ++i) {
    store::Select(0);
    EXPECT_EQ(store::CurrentArea, i);
    std::string name = "T" + std::to_string(i) + ".DBF";
    store::CreateTable(name, kTwoFields, 2);
    store::USE(name, &v[i - 1], sizeof v[0]);
    ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
  }
  store::Select(4);
  store::Select(0);
  EXPECT_EQ(store::ErrorCode, 220);
  EXPECT_EQ(store::ErrorText, "No free workarea available [Select(0)]");
  EXPECT_EQ(store::CurrentArea, 4);
  store::Select(11);
  EXPECT_EQ(store::ErrorText, "Invalid workarea selected = 11");
  EXPECT_EQ(store::CurrentArea, 4);
  store::CloseDatabases();
  EXPECT_EQ(store::CurrentArea, 1);
  for (int i = 1; i <= 10; ++i) {
    store::Select(i);
    EXPECT_FALSE(store::InUse());
    EXPECT_EQ(store::Alias(), "");
  }
}

TEST_F(TableTest, MissingTableAndForeignFileAreRefused) {
  TwoFields v{};
  store::USE("NOPE", &v, sizeof v);
  EXPECT_EQ(store::ErrorCode, 2);
  EXPECT_EQ(store::ErrorText, "Failure to open NOPE.DBF [OpenDbf]");
  WriteBytes("TEXT.DBF", "hello, this is not a table at all, really it is not");
  store::USE("TEXT", &v, sizeof v);
  EXPECT_EQ(store::ErrorCode, 210);
  EXPECT_EQ(store::ErrorText, "TEXT.DBF is not a dBASE database.");
  EXPECT_FALSE(store::InUse());
  std::vector<store::FieldDesc> f = {{"X", 'Q', 3, 0}};
  WriteBytes("Q.DBF", Dbf3(f, {}));
  store::USE("Q", &v, sizeof v);
  EXPECT_EQ(store::ErrorCode, 211);
  EXPECT_EQ(store::ErrorText, "Field: X [Q] in Q.DBF is not a valid field type.");
}

struct DateCase {
  int format;
  const char* shown;
};

TEST_F(TableTest, StoredDateShowsInEachDateFormat) {
  WriteBytes("D.DBF", Dbf3({{"D", 'D', 8, 0}}, {" 19891231", "         "}));
  const DateCase cases[] = {{0, "12/31/89"}, {1, "89.12.31"}, {2, "31/12/89"}, {3, "31-12-89"},
                            {4, "31.12.89"}, {5, "31.12.89"}, {6, "31.12.89"}};
  const char* blanks[] = {"  /  /  ", "  .  .  ", "  /  /  ", "  -  -  ",
                          "  .  .  ", "  .  .  ", "  .  .  "};
  for (const DateCase& c : cases) {
    store::DateFormat = c.format;
    OneDate v{};
    store::USE("D", &v, sizeof v);
    ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
    EXPECT_EQ(v.d.str(), c.shown) << "format " << c.format;
    store::SKIP(1);
    EXPECT_EQ(v.d.str(), blanks[c.format]) << "format " << c.format;
    // Written back in the same format, the date is stored unchanged.
    store::GO(1);
    store::Replace();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(store::RecordBuffer()) + 1, 8), "19891231");
    store::USE("", nullptr, 0);
  }
}

struct CenturyCase {
  const char* today;
  const char* typed;
  const char* stored;
};

TEST_F(TableTest, TwoDigitYearsFallWithinTheClocksWindow) {
  store::CreateTable("D", std::vector<store::FieldDesc>{{"D", 'D', 8, 0}}.data(), 1);
  const CenturyCase cases[] = {
      {"2026-03-14", "12/31/89", "19891231"},   {"2026-03-14", "01/02/25", "20250102"},
      {"2026-03-14", "01/02/45", "20450102"},   {"2026-03-14", "01/02/46", "19460102"},
      {"2026-03-14", "06/30/00", "20000630"},   {"1995-06-01", "12/31/89", "19891231"},
      {"1995-06-01", "01/01/14", "20140101"},   {"1995-06-01", "01/01/15", "19150101"},
      {"2026-03-14", "  /  /  ", "        "},   {"2026-03-14", "", "        "},
      {"2026-03-14", "  /  /    ", "        "},
  };
  OneDate v{};
  store::USE("D", &v, sizeof v);
  for (const CenturyCase& c : cases) {
    setenv("FLYNOTE_TODAY", c.today, 1);
    v.d = c.typed;
    store::Append();
    ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(store::RecordBuffer()) + 1, 8), c.stored)
        << c.typed << " on " << c.today;
  }
}

TEST_F(TableTest, DatesAreCutFromTheFormatsPositions) {
  store::CreateTable("D", std::vector<store::FieldDesc>{{"D", 'D', 8, 0}}.data(), 1);
  const DateCase cases[] = {
      {0, "12/31/89"}, {1, "89.12.31"}, {2, "31/12/89"}, {3, "31-12-89"}, {6, "31.12.89"}};
  OneDate v{};
  store::USE("D", &v, sizeof v);
  for (const DateCase& c : cases) {
    store::DateFormat = c.format;
    v.d = c.shown;
    store::Append();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(store::RecordBuffer()) + 1, 8), "19891231")
        << "format " << c.format;
    EXPECT_EQ(v.d.str(), c.shown);
  }
}

struct NumberCase {
  const char* stored;  // exactly the field width
  int decimals;
  double value;
};

TEST_F(TableTest, StoredNumbersConvertOnlyWhenWhollyNumeric) {
  const NumberCase cases[] = {
      {" 12.50", 2, 12.5},
      {"12.5  ", 2, 0},
      {"  -3.25", 2, -3.25},
      {"   .50", 2, 0.5},
      {"      ", 2, 0},
      {" 1 .50", 2, 0},
      {"  7", 0, 7},
      {" -42", 0, -42},
      {"  +5", 0, 5},
      {"12 ", 0, 0},
      {"  - ", 0, 0},
      {"abc", 0, 0},
      {"99999999999", 0, 0},
      {"-2147483648", 0, -2147483648.0},
      {" 2147483647", 0, 2147483647},
      {" 1.5E2", 1, 150},
      {"001.25", 2, 1.25},
  };
  for (const NumberCase& c : cases) {
    int width = static_cast<int>(std::strlen(c.stored));
    std::vector<store::FieldDesc> f = {
        {"V", 'N', static_cast<std::uint8_t>(width), static_cast<std::uint8_t>(c.decimals)}};
    WriteBytes("N.DBF", Dbf3(f, {std::string(" ") + c.stored}));
    if (c.decimals > 0) {
      OneNumber v{};
      store::USE("N", &v, sizeof v);
      ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
      EXPECT_NEAR(store::FromReal48(v.v), c.value, 1e-9) << "[" << c.stored << "]";
    } else {
      OneInt v{};
      store::USE("N", &v, sizeof v);
      ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
      EXPECT_EQ(+v.v, static_cast<std::int32_t>(c.value)) << "[" << c.stored << "]";
    }
    store::USE("", nullptr, 0);
  }
}

#pragma pack(push, 1)
struct PaddedInt {  // PAD C(8), V N(w,0) or M
  bool deleted;
  PStr<8> pad;
  std::int32_t v;
};
#pragma pack(pop)

struct IntCase {
  const char* stored;  // exactly the field width
  std::int32_t value;
};

// Whole numbers are read by a word-at-a-time path when the field is short and by a
// character walk otherwise; both must keep the same rules. Each text is read as the first
// field and after a field of digits, whose bytes must not leak into the number.
TEST_F(TableTest, StoredWholeNumbersFollowTheSameRulesAtAnyWidthAndPlace) {
  const IntCase cases[] = {
      {"  -12", -12},
      {"12 ", 0},
      {"1 2", 0},
      {"-", 0},
      {"+5", 5},
      {"- 5", 0},
      {"+-5", 0},
      {"5-", 0},
      {"  ", 0},
      {" ", 0},
      {"7", 7},
      {"-0", 0},
      {"0000007", 7},
      {"1234567", 1234567},
      {"-999999", -999999},
      {" 12.5", 0},
      {"12345678", 12345678},
      {" -1234567", -1234567},
      {"999999999", 999999999},
      {"2147483647", 2147483647},
      {"2147483648", 0},
      {"-2147483648", -2147483647 - 1},
      {"-2147483649", 0},
      {"0002147483647", 2147483647},
      {"        12", 12},
      {"          ", 0},
      {"\xb5"
       "5",
       0},
      {"5\xb5", 0},
      {"  :5", 0},
      {" /5", 0},
      {"  5:", 0},
  };
  for (const IntCase& c : cases) {
    int width = static_cast<int>(std::strlen(c.stored));
    for (char type : {'N', 'M'}) {
      if (type == 'M' && width != 10) continue;
      store::FieldDesc alone{"V", type, static_cast<std::uint8_t>(width), 0};
      WriteBytes("N.DBF", Dbf3({alone}, {std::string(" ") + c.stored}));
      OneInt one{};
      store::USE("N", &one, sizeof one);
      ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
      EXPECT_EQ(+one.v, c.value) << type << " first [" << c.stored << "]";
      store::USE("", nullptr, 0);

      WriteBytes("N.DBF", Dbf3({{"PAD", 'C', 8, 0}, alone}, {std::string(" 99999999") + c.stored}));
      PaddedInt padded{};
      store::USE("N", &padded, sizeof padded);
      ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
      EXPECT_EQ(+padded.v, c.value) << type << " after digits [" << c.stored << "]";
      store::USE("", nullptr, 0);
    }
  }
}

struct FormatCase {
  int width, decimals;
  double value;
  const char* stored;
};

TEST_F(TableTest, NumbersAreStoredRightAlignedAndCut) {
  const FormatCase cases[] = {
      {6, 2, 12345.678, "12345."}, {6, 2, 12.5, " 12.50"},  {6, 2, -3.125, " -3.13"},
      {6, 1, 0.25, "   0.3"},      {6, 1, 0.75, "   0.8"},  {6, 0, 7, "     7"},
      {8, 3, 0, "   0.000"},       {5, 2, -0.001, " 0.00"}, {12, 2, 1234567.89, "  1234567.89"},
      {4, 0, -123, "-123"},        {3, 0, 123456, "123"},   {5, 0, -2147483647.0, "-2147"},
  };
  for (const FormatCase& c : cases) {
    std::vector<store::FieldDesc> f = {
        {"V", 'N', static_cast<std::uint8_t>(c.width), static_cast<std::uint8_t>(c.decimals)}};
    store::CreateTable("N", f.data(), 1);
    if (c.decimals > 0) {
      OneNumber v{};
      store::USE("N", &v, sizeof v);
      v.v = store::ToReal48(c.value);
      store::Append();
    } else {
      OneInt v{};
      store::USE("N", &v, sizeof v);
      v.v = static_cast<std::int32_t>(c.value);
      store::Append();
    }
    ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(store::RecordBuffer()) + 1, c.width),
              c.stored)
        << c.value << " in N(" << c.width << "," << c.decimals << ")";
    store::USE("", nullptr, 0);
  }
}

TEST_F(TableTest, ShortTextIsPaddedAndReadBackAtFullWidth) {
  const store::FieldDesc f[] = {{"T", 'C', 5, 0}};
  store::CreateTable("C", f, 1);
  OneText5 v{};
  store::USE("C", &v, sizeof v);
  v.t = "AB";
  store::Append();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(store::RecordBuffer()), 6), " AB   ");
  EXPECT_EQ(v.t.len, 5);
  EXPECT_EQ(v.t.str(), "AB   ");
}

TEST_F(TableTest, LogicalFieldsReadTYAsTrue) {
  const std::vector<store::FieldDesc> f = {{"L", 'L', 1, 0}};
  WriteBytes("L.DBF", Dbf3(f, {" T", " t", " Y", " y", " F", " N", " ?", "  "}));
  struct {
    bool deleted;
    bool l;
  } v{};
  store::USE("L", &v, sizeof v);
  ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
  const bool expected[] = {true, true, true, true, false, false, false, false};
  for (bool e : expected) {
    EXPECT_EQ(v.l, e) << store::RecNo();
    store::SKIP(1);
  }
  EXPECT_TRUE(store::Eof());
}

TEST_F(TableTest, Real48HoldsTheValuesOfTheTables) {
  const double values[] = {0, 1, -1, 0.5, 12.5, -3.25, 0.1, 1234567.89, 1e-30, 1e37, -7.75e5};
  for (double v : values) {
    double back = store::FromReal48(store::ToReal48(v));
    EXPECT_NEAR(back, v, std::fabs(v) * 4e-12) << v;
  }
  store::Real48 one = store::ToReal48(1.0);
  const unsigned char oneBytes[6] = {0x81, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(one.bytes, oneBytes, 6), 0);
  store::Real48 m = store::ToReal48(-2.5);  // 1.25 x 2^1, negative
  const unsigned char mBytes[6] = {0x82, 0, 0, 0, 0, 0xA0};
  EXPECT_EQ(std::memcmp(m.bytes, mBytes, 6), 0);
  store::Real48 zero = store::ToReal48(0.0);
  EXPECT_EQ(zero.bytes[0], 0);
}

TEST_F(TableTest, ReadOnlyUseLeavesTheFileUnchanged) {
  Sample s{};
  MakeSampleTable("R.DBF", 20, &s);
  store::CloseDatabases();
  std::string before = ReadBytes("R.DBF");
  store::USE("R", &s, sizeof s);
  store::SetDeletedOn();
  store::GoBottom();
  while (!store::Bof()) store::SKIP(-1);
  store::GO(7);
  store::SKIP(0);
  store::CloseDatabases();
  EXPECT_EQ(ReadBytes("R.DBF"), before);
}

TEST_F(TableTest, CloseAfterChangesStampsDateAndCount) {
  WriteBytes("T.DBF", Dbf3({{"NAME", 'C', 10, 0}, {"NUM", 'N', 5, 0}},
                           {" alpha         1", " beta          2"}));
  TwoFields v{};
  store::USE("T", &v, sizeof v);
  store::GO(2);
  v.num = 22;
  store::Replace();
  store::CloseDatabases();
  std::string b = ReadBytes("T.DBF");
  EXPECT_EQ(b[1], 126);
  EXPECT_EQ(b[2], 3);
  EXPECT_EQ(b[3], 14);
  EXPECT_EQ(Le32(b, 4), 2u);
  EXPECT_EQ(b.substr(97 + 16, 16), " beta         22");
  EXPECT_EQ(b.size(), 97u + 32 + 1);
}

// A batch appended in one write leaves the file byte for byte as the same records appended
// one by one, in flush mode and out of it; the table ends on its last record.
TEST_F(TableTest, AppendRecordsWritesWhatAppendWrites) {
  for (bool flush : {false, true}) {
    SCOPED_TRACE(flush ? "flush on" : "flush off");
    if (flush) store::SetFlushOn();
    std::string images;
    for (const char* file : {"ONE.DBF", "BATCH.DBF"}) {
      WriteBytes(file, Dbf3({{"NAME", 'C', 10, 0}, {"NUM", 'N', 5, 0}}, {" alpha         1"}));
    }
    TwoFields v{};
    store::USE("ONE", &v, sizeof v);
    for (int i = 2; i <= 4; ++i) {
      v.name = "rec" + std::to_string(i);
      v.num = i;
      store::Append();
      images.append(reinterpret_cast<const char*>(store::RecordBuffer()), store::RecordLength());
    }
    store::CloseDatabases();
    store::USE("BATCH", &v, sizeof v);
    store::AppendRecords(reinterpret_cast<const unsigned char*>(images.data()), 3);
    EXPECT_EQ(store::ErrorCode, 0) << store::ErrorText;
    EXPECT_EQ(store::RecCount(), 4);
    EXPECT_EQ(store::RecNo(), 4);
    store::GO(3);
    EXPECT_EQ(v.name.str(), "rec3      ");
    store::CloseDatabases();
    EXPECT_EQ(ReadBytes("BATCH.DBF"), ReadBytes("ONE.DBF"));
    store::SetFlushOff();
  }
}

// dBASE II: count at 1 (16 bits), date at 3..5 (month, day, year), record length at 6,
// 16-byte descriptors from 8, header of 521 bytes.
std::string Dbf2(const std::vector<std::string>& records) {
  std::string b(521, '\0');
  b[0] = 0x02;
  b[1] = static_cast<char>(records.size());
  b[3] = 12;
  b[4] = 31;
  b[5] = 89;
  b[6] = 16;  // 1 + 10 + 5
  std::memcpy(&b[8], "NAME", 4);
  b[8 + 11] = 'C';
  b[8 + 12] = 10;
  std::memcpy(&b[24], "NUM", 3);
  b[24 + 11] = 'N';
  b[24 + 12] = 5;
  b[40] = 0x0D;
  for (const auto& r : records) b += r;
  b += '\x1A';
  return b;
}

TEST_F(TableTest, DbaseTwoFilesAreReadAndTheirHeaderUpdated) {
  WriteBytes("OLD.DBF", Dbf2({" alpha         1", "*beta          2"}));
  TwoFields v{};
  store::USE("OLD", &v, sizeof v);
  ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
  EXPECT_EQ(store::RecCount(), 2);
  EXPECT_EQ(store::HeaderLength(), 521);
  EXPECT_EQ(v.name.str(), "alpha     ");
  EXPECT_EQ(+v.num, 1);
  store::SKIP(1);
  EXPECT_TRUE(v.deleted);
  store::Append();
  store::CloseDatabases();
  std::string b = ReadBytes("OLD.DBF");
  EXPECT_EQ(Le16(b, 1), 3);
  EXPECT_EQ(b[3], 3);
  EXPECT_EQ(b[4], 14);
  EXPECT_EQ(b[5], 126);
  EXPECT_EQ(b[6], 16);
  EXPECT_EQ(b.size(), 521u + 3 * 16 + 1);
  EXPECT_EQ(b.back(), '\x1A');
}

TEST_F(TableTest, ProbeTellsTheFieldVariableSize) {
  store::CreateTable("P", kSampleFields, 6);
  EXPECT_EQ(store::ProbeFieldVarsSize("P"), sizeof(Sample));
  EXPECT_EQ(store::ProbeFieldVarsSize("MISSING"), 0);
  EXPECT_EQ(store::ErrorCode, 2);
}

}  // namespace
