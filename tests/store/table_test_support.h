// Shared fixture pieces of the table engine tests: a scratch directory that is the current
// directory while a test runs, file bytes in and out, a small two-field table and a sample
// table with every type.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/files.h"
#include "platform/pstring.h"
#include "store/core.h"
#include "store/table.h"
#include "tests/support/test_support.h"

namespace tabletest {

using platform::PStr;

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::uint32_t Le32(const std::string& b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}
inline std::uint16_t Le16(const std::string& b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                    static_cast<unsigned char>(b[at + 1]) << 8);
}

// Puts the engine back to its start settings (halting off, as the program runs).
inline void ResetEngine() {
  platform::FailFileCallAt(0);
  store::InitTableEngine();
  store::CloseDatabases();
  store::SetErrorHaltOff();
  store::SetDeletedOff();
  store::SetFlushOff();
  store::SetActivityOff();
  store::DateFormat = 0;
  store::ClearError();
}

// Every test runs in its own scratch directory.
class TableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.Enter("table"));
    dir_ = scratch_.path();
    setenv("FLYNOTE_TODAY", "2026-03-14", 1);
    ResetEngine();
  }
  void TearDown() override {
    ResetEngine();
    unsetenv("FLYNOTE_TODAY");
    scratch_.Leave();
  }
  flynotetest::ScratchDir scratch_;
  std::string dir_;
};

// A small table: NAME C(10), NUM N(5,0).
#pragma pack(push, 1)
struct TwoFields {
  bool deleted;
  PStr<10> name;
  std::int32_t num;
};
#pragma pack(pop)

inline const store::FieldDesc kTwoFields[] = {{"NAME", 'C', 10, 0}, {"NUM", 'N', 5, 0}};

// A table with every field type: NAME C(10), COUNT N(5,0), PRICE N(8,2), FLAG L, WHEN D,
// NOTE M.
#pragma pack(push, 1)
struct Sample {
  bool deleted;
  PStr<10> name;
  std::int32_t count;
  store::Real48 price;
  bool flag;
  PStr<10> when;
  std::int32_t note;
};
#pragma pack(pop)
static_assert(sizeof(Sample) == 1 + 11 + 4 + 6 + 1 + 11 + 4);

inline const store::FieldDesc kSampleFields[] = {
    {"name", 'C', 10, 0}, {"COUNT", 'N', 5, 0}, {"PRICE", 'N', 8, 2},
    {"FLAG", 'L', 1, 0},  {"WHEN", 'D', 8, 0},  {"NOTE", 'M', 10, 0},
};

inline void SetSample(Sample* s, const char* name, int count, double price, bool flag,
                      const char* when) {
  s->deleted = false;
  s->name = name;
  s->count = count;
  s->price = store::ToReal48(price);
  s->flag = flag;
  s->when = when;
  s->note = count * 10;
}

// A table of n records: NAME "R<i>", COUNT i, PRICE i + 0.25, FLAG odd i, WHEN 01/<i%28+1>/89.
inline void MakeSampleTable(const std::string& name, int n, Sample* vars) {
  store::CreateTable(name, kSampleFields, 6);
  ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
  store::USE(name, vars, sizeof(Sample));
  ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
  for (int i = 1; i <= n; ++i) {
    char when[20];  // wide enough for any int, so no truncation warning
    std::snprintf(when, sizeof when, "01/%02d/89", i % 28 + 1);
    SetSample(vars, ("R" + std::to_string(i)).c_str(), i, i + 0.25, i % 2 == 1, when);
    store::Append();
    ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
  }
}

}  // namespace tabletest
