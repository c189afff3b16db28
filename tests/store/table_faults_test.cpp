// Damaged tables and failing file calls: the engine ends with an error code, never crashes,
// and never loses or alters an active record.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/files.h"
#include "store/core.h"
#include "store/table.h"
#include "tests/store/table_test_support.h"

namespace {

using namespace tabletest;

// A sound two-field table of three records, as the engine writes it.
std::string SoundImage() {
  store::CreateTable("SOUND", kTwoFields, 2);
  TwoFields v{};
  store::USE("SOUND", &v, sizeof v);
  for (int i = 1; i <= 3; ++i) {
    v.name = "rec" + std::to_string(i);
    v.num = i;
    store::Append();
  }
  store::CloseDatabases();
  return ReadBytes("SOUND.DBF");
}

void Set16(std::string* b, std::size_t at, unsigned v) {
  (*b)[at] = static_cast<char>(v & 0xFF);
  (*b)[at + 1] = static_cast<char>(v >> 8);
}
void Set32(std::string* b, std::size_t at, unsigned v) {
  for (int i = 0; i < 4; ++i) (*b)[at + i] = static_cast<char>(v >> (8 * i));
}

struct Damage {
  const char* what;
  void (*apply)(std::string* b);
};

TEST_F(TableTest, DamagedHeadersAreRefusedAndLeftAlone) {
  const std::string sound = SoundImage();
  const Damage cases[] = {
      {"record count beyond the end", [](std::string* b) { Set32(b, 4, 4); }},
      {"huge record count", [](std::string* b) { Set32(b, 4, 0xFFFFFFF0u); }},
      {"header length beyond the file", [](std::string* b) { Set16(b, 8, 5000); }},
      {"header length beyond what was read", [](std::string* b) { b->resize(80); }},
      {"header length below one descriptor", [](std::string* b) { Set16(b, 8, 20); }},
      {"record length 0", [](std::string* b) { Set16(b, 10, 0); }},
      {"record length not the field sum", [](std::string* b) { Set16(b, 10, 17); }},
      {"record length at the 16-bit limit", [](std::string* b) { Set16(b, 10, 0xFFFF); }},
      {"header length at the 16-bit limit", [](std::string* b) { Set16(b, 8, 0xFFFF); }},
      {"descriptors past the header",
       [](std::string* b) {
         Set16(b, 8, 65);  // room for one descriptor, but two and no terminator there
       }},
      {"no terminator", [](std::string* b) { (*b)[96] = 'X'; }},
      {"empty file", [](std::string* b) { b->clear(); }},
      {"header cut short", [](std::string* b) { b->resize(20); }},
      {"field length past the record",
       [](std::string* b) { (*b)[32 + 16] = static_cast<char>(200); }},
  };
  for (const Damage& d : cases) {
    std::string image = sound;
    d.apply(&image);
    WriteBytes("BAD.DBF", image);
    TwoFields v{};
    store::USE("BAD", &v, sizeof v);
    EXPECT_EQ(store::ErrorCode, 210) << d.what << ": " << store::ErrorText;
    EXPECT_FALSE(store::InUse()) << d.what;
    store::CloseDatabases();
    EXPECT_EQ(ReadBytes("BAD.DBF"), image) << d.what;
  }
}

TEST_F(TableTest, MoreThan128FieldsAreRefused) {
  std::string b(32 * 130 + 1, '\0');
  b[0] = 0x03;
  Set16(&b, 8, 32 * 130 + 1);
  Set16(&b, 10, 1 + 129);
  for (int i = 1; i <= 129; ++i) {
    b[32 * i] = 'F';
    b[32 * i + 11] = 'C';
    b[32 * i + 16] = 1;
  }
  b[32 * 130] = 0x0D;
  WriteBytes("WIDE.DBF", b);
  std::vector<unsigned char> vars(1 + 129 * 2);
  store::USE("WIDE", vars.data(), static_cast<std::uint16_t>(vars.size()));
  EXPECT_EQ(store::ErrorCode, 210);
  EXPECT_FALSE(store::InUse());
}

TEST_F(TableTest, ShortRecordReadIsError213AndKeepsTheVariables) {
  store::CreateTable("LONG", kTwoFields, 2);
  TwoFields v{};
  store::USE("LONG", &v, sizeof v);
  for (int i = 1; i <= 6000; ++i) {
    v.num = i;
    store::Append();
  }
  store::CloseDatabases();
  store::USE("LONG", &v, sizeof v);
  ASSERT_EQ(store::ErrorCode, 0);
  // The file loses its tail behind the engine's back; record 5500 is half there.
  std::filesystem::resize_file(dir_ + "/LONG.DBF", 97 + 5499 * 16 + 8);
  store::GO(5500);
  EXPECT_EQ(store::ErrorCode, 213);
  EXPECT_EQ(store::ErrorText, "File:  LONG.DBF  [GetDbfRecord]");
  EXPECT_EQ(+v.num, 1);
  EXPECT_EQ(store::RecNo(), 5500);
  store::GoBottom();
  EXPECT_EQ(store::ErrorCode, 213);
  EXPECT_EQ(+v.num, 1);
  store::GO(5499);
  EXPECT_EQ(store::ErrorCode, 0);
  EXPECT_EQ(+v.num, 5499);
}

TEST_F(TableTest, RecordNumberOutOfRangeIs212) {
  SoundImage();
  TwoFields v{};
  store::USE("SOUND", &v, sizeof v);
  store::GoRecord(0);
  EXPECT_EQ(store::ErrorCode, 212);
  EXPECT_EQ(store::ErrorText, "Invalid record number = 0 (SOUND.DBF)  [GetDbfRecord]");
  store::GoRecord(9);
  EXPECT_EQ(store::ErrorCode, 0);
  EXPECT_TRUE(store::Eof());
  EXPECT_EQ(store::RecNo(), 4);
}

TEST_F(TableTest, FailedCloseStillReleasesTheTable) {
  SoundImage();
  TwoFields v{};
  store::USE("SOUND", &v, sizeof v);
  v.num = 9;
  store::Replace();
  platform::FailFileCallAt(1);  // the header update
  store::CloseDatabases();
  EXPECT_EQ(store::ErrorCode, 101);
  EXPECT_EQ(store::ErrorText, "File:  SOUND.DBF [CloseDbf]");
  store::USE("SOUND", &v, sizeof v);
  EXPECT_EQ(store::ErrorCode, 0);
  EXPECT_EQ(+v.num, 9);
}

// What opening may change in a table: a header count below the whole records the file
// holds is raised to take them in (with the date beside it), and a cut-off record after
// them is cut away with the end byte put back. Nothing else.
void ExpectOnlyTailRecovered(const std::string& before, const std::string& after, int round) {
  if (after == before) return;
  ASSERT_GE(after.size(), 12u) << "round " << round;
  ASSERT_LE(after.size(), before.size()) << "round " << round;
  std::uint32_t countBefore = 0, countAfter = 0;
  for (int i = 0; i < 4; ++i) {
    countBefore |= static_cast<std::uint32_t>(static_cast<unsigned char>(before[4 + i])) << (8 * i);
    countAfter |= static_cast<std::uint32_t>(static_cast<unsigned char>(after[4 + i])) << (8 * i);
  }
  EXPECT_GE(countAfter, countBefore) << "round " << round;
  // The last byte may have become the end-of-file byte (a cut-off record cut away).
  std::size_t kept = after.size() - 1;
  EXPECT_EQ(after.substr(8, kept - 8), before.substr(8, kept - 8)) << "round " << round;
  if (after.back() != before[kept]) {
    EXPECT_EQ(after.back(), '\x1A') << "round " << round;
  }
}

TEST_F(TableTest, RandomlyDamagedTablesNeverCrashHangOrChange) {
  Sample s{};
  MakeSampleTable("GOOD.DBF", 12, &s);
  store::CloseDatabases();
  const std::string good = ReadBytes("GOOD.DBF");
  std::uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  std::vector<unsigned char> vars(70000);
  for (int round = 0; round < 1500; ++round) {
    std::string image = good;
    int flips = 1 + static_cast<int>(next() % 6);
    for (int k = 0; k < flips; ++k) {
      // Mostly the header and descriptors, sometimes the records.
      std::size_t at = next() % 4 == 0 ? next() % image.size() : next() % 230;
      image[at] = static_cast<char>(next() & 0xFF);
    }
    if (next() % 5 == 0) image.resize(next() % image.size());
    WriteBytes("HURT.DBF", image);
    std::uint16_t size = store::ProbeFieldVarsSize("HURT");
    if (size != 0) {
      store::USE("HURT", vars.data(), size);
      int steps = 0;
      store::GoTop();
      while (!store::Eof() && store::ErrorCode == 0 && ++steps < 100) store::SKIP(1);
      store::GoBottom();
      while (!store::Bof() && store::ErrorCode == 0 && ++steps < 200) store::SKIP(-1);
      EXPECT_LT(steps, 200) << "round " << round;
      store::GO(3);
    }
    store::CloseDatabases();
    ExpectOnlyTailRecovered(image, ReadBytes("HURT.DBF"), round);
  }
}

// Every active record of the table on disk, as "name=num" in file order, plus how many
// records are marked deleted.
std::vector<std::string> ActiveOnDisk(const char* name, int* deleted) {
  store::CloseDatabases();
  store::SetDeletedOff();
  Sample s{};
  store::USE(name, &s, sizeof s);
  EXPECT_EQ(store::ErrorCode, 0) << store::ErrorText;
  std::vector<std::string> out;
  *deleted = 0;
  store::GoTop();
  while (!store::Eof() && store::ErrorCode == 0) {
    char when[16];
    std::snprintf(when, sizeof when, "%.8s", s.when.data);
    std::string line = s.name.str() + "=" + std::to_string(s.count) + "/" +
                       std::to_string(store::FromReal48(s.price)) + "/" + when + "/" +
                       (s.flag ? "T" : "F") + "/" + std::to_string(s.note);
    if (s.deleted)
      ++*deleted;
    else
      out.push_back(line);
    store::SKIP(1);
  }
  EXPECT_EQ(store::ErrorCode, 0) << store::ErrorText;
  store::CloseDatabases();
  return out;
}

bool KnownCode(int code) {
  static const std::set<int> codes = {0, 5, 6, 100, 101, 219};
  return codes.count(code) == 1;
}

class FaultTest : public TableTest {
 protected:
  void SetUp() override {
    TableTest::SetUp();
    Sample s{};
    MakeSampleTable("BASE.DBF", 40, &s);
    for (int n : {3, 4, 17, 30, 40}) {
      store::GO(n);
      store::DeleteRec();
    }
    store::CloseDatabases();
    pristine_ = ReadBytes("BASE.DBF");
    int deleted = 0;
    baseline_ = ActiveOnDisk("BASE.DBF", &deleted);
    ASSERT_EQ(baseline_.size(), 35u);
  }

  // Runs `op` on a fresh copy with the nth file call failing, for n = 1, 2, ... until a
  // run no longer reaches the fault; `check` judges the table left behind.
  template <typename Op, typename Check>
  // A run that hits the fault must report it, unless `mayRecover`: then the operation may
  // have repeated the call and finished its work.
  void FailEachCall(Op op, Check check, bool mayRecover = false) {
    int runs = 0;
    for (long n = 1; n < 10000; ++n) {
      WriteBytes("T.DBF", pristine_);
      Sample s{};
      store::USE("T.DBF", &s, sizeof s);
      ASSERT_EQ(store::ErrorCode, 0);
      store::GO(20);
      platform::FailFileCallAt(n);
      op(&s);
      bool hit = !platform::FileFaultPending();
      platform::FailFileCallAt(0);
      int code = store::ErrorCode;
      EXPECT_TRUE(KnownCode(code)) << "call " << n << ": " << code << " " << store::ErrorText;
      if (hit && !mayRecover) {
        EXPECT_NE(code, 0) << "call " << n << " failed unreported";
      }
      int deleted = 0;
      std::vector<std::string> now = ActiveOnDisk("T.DBF", &deleted);
      check(n, code, now, deleted);
      ++runs;
      if (!hit) break;
    }
    EXPECT_GT(runs, 1);
  }

  std::string pristine_;
  std::vector<std::string> baseline_;
};

TEST_F(FaultTest, AppendNeverLosesOrAltersARecord) {
  for (bool flush : {true, false}) {
    FailEachCall(
        [&](Sample* s) {
          if (flush) store::SetFlushOn();
          SetSample(s, "appended", 99, 9.75, true, "12/31/89");
          store::Append();
          store::SetFlushOff();
        },
        [&](long n, int code, const std::vector<std::string>& now, int) {
          std::vector<std::string> expected = baseline_;
          if (now.size() == baseline_.size() + 1)
            expected.push_back("appended  =99/9.750000/12/31/89/T/990");
          EXPECT_EQ(now, expected) << "flush " << flush << " call " << n;
          if (code == 0) {
            EXPECT_EQ(now.size(), baseline_.size() + 1) << "call " << n;
          }
        });
  }
}

// Records appended in one write come in all together or not at all.
TEST_F(FaultTest, AppendRecordsAddsTheWholeBatchOrNothing) {
  const char* const names[] = {"first", "second", "third"};
  for (bool flush : {true, false}) {
    FailEachCall(
        [&](Sample* s) {
          if (flush) store::SetFlushOn();
          std::string images;
          for (int i = 0; i < 3; ++i) {
            SetSample(s, names[i], 90 + i, 9.75, true, "12/31/89");
            store::FieldVarsToRecord();
            images.append(reinterpret_cast<const char*>(store::RecordBuffer()),
                          store::RecordLength());
          }
          store::AppendRecords(reinterpret_cast<const unsigned char*>(images.data()), 3);
          store::SetFlushOff();
        },
        [&](long n, int code, const std::vector<std::string>& now, int) {
          std::vector<std::string> expected = baseline_;
          if (now.size() != baseline_.size()) {
            for (int i = 0; i < 3; ++i) {
              expected.push_back(
                  std::string(names[i]) + std::string(10 - std::strlen(names[i]), ' ') + "=" +
                  std::to_string(90 + i) + "/9.750000/12/31/89/T/" + std::to_string(10 * (90 + i)));
            }
          }
          EXPECT_EQ(now, expected) << "flush " << flush << " call " << n;
          if (code == 0) {
            EXPECT_EQ(now.size(), baseline_.size() + 3) << "call " << n;
          }
        });
  }
}

TEST_F(FaultTest, ReplaceNeverLosesOrAltersAnotherRecord) {
  for (bool flush : {true, false}) {
    FailEachCall(
        [&](Sample* s) {
          if (flush) store::SetFlushOn();
          s->name = "replaced";
          s->count = 123;
          store::Replace();
          store::SetFlushOff();
        },
        [&](long n, int code, const std::vector<std::string>& now, int) {
          ASSERT_EQ(now.size(), baseline_.size()) << "call " << n;
          // Record 20 is the 17th active one (3, 4 and 17 are deleted).
          for (std::size_t i = 0; i < now.size(); ++i) {
            if (i == 16) {
              bool replaced = now[i].rfind("replaced  =123/", 0) == 0;
              EXPECT_TRUE(replaced || now[i] == baseline_[i]) << now[i];
              if (code == 0) {
                EXPECT_TRUE(replaced) << "call " << n;
              }
            } else {
              EXPECT_EQ(now[i], baseline_[i]) << "flush " << flush << " call " << n;
            }
          }
        });
  }
}

TEST_F(FaultTest, PackNeverLosesOrDoublesARecord) {
  // A pack that reports success has removed every deleted record.
  FailEachCall([](Sample*) { store::Pack(); },
               [&](long n, int code, const std::vector<std::string>& now, int deleted) {
                 EXPECT_EQ(now, baseline_) << "call " << n;
                 if (code == 0) {
                   EXPECT_EQ(deleted, 0) << "call " << n;
                 }
                 EXPECT_LE(deleted, 5);
               },
               true);
}

}  // namespace
