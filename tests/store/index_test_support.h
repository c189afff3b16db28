// Shared fixture pieces of the index tests: a table T.DBF of a 4-character key and a number,
// its key procedure, the little-endian reads of index file bytes, and a scratch directory
// that is the current directory while a test runs.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/pstring.h"
#include "store/core.h"
#include "store/index.h"
#include "store/table.h"
#include "tests/store/table_test_support.h"
#include "tests/support/test_support.h"

namespace indextest {

using tabletest::ReadBytes;
using tabletest::WriteBytes;

#pragma pack(push, 1)
struct KeyRec {  // KEY C(4), N N(6,0)
  bool deleted;
  platform::PStr<4> key;
  std::int32_t n;
};
#pragma pack(pop)

inline KeyRec g_vars;
inline std::string KeyOfVars() { return g_vars.key.str(); }

inline const store::FieldDesc kFields[] = {{"KEY", 'C', 4, 0}, {"N", 'N', 6, 0}};
constexpr int kNode = 4 + 21;  // node size of a 4-character key

// Record numbers and links in index files are signed.
inline std::int32_t Le32(const std::string& b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + i]);
  return static_cast<std::int32_t>(v);
}

inline std::string Pad(const std::string& k) { return (k + "    ").substr(0, 4); }

class IndexFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.Enter("index"));
    dir_ = scratch_.path();
    setenv("FLYNOTE_TODAY", "2026-03-14", 1);
    platform::FailFileCallAt(0);
    store::InitTableEngine();
    store::InitIndexEngine();
    store::CloseDatabases();
    store::SetErrorHaltOff();
    store::SetDeletedOff();
    store::SetFlushOff();
    store::SetSortMemory(0);
    store::ClearError();
  }
  void TearDown() override {
    platform::FailFileCallAt(0);
    store::CloseDatabases();
    store::SetSortMemory(0);
    unsetenv("FLYNOTE_TODAY");
    scratch_.Leave();
  }

  // T.DBF with the keys in record order, open in area 1.
  void MakeTable(const std::vector<std::string>& keys) {
    store::CreateTable("T.DBF", kFields, 2);
    ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
    store::USE("T.DBF", &g_vars, sizeof g_vars);
    ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
    for (const std::string& k : keys) AppendKey(k);
  }
  void AppendKey(const std::string& key) {
    g_vars.deleted = false;
    g_vars.key = Pad(key);
    g_vars.n = store::RecCount() + 1;
    store::Append();
    ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
  }

  // Record numbers in key order through the master index.
  std::vector<std::int32_t> Forward() {
    std::vector<std::int32_t> out;
    store::IndexInfo info;
    if (!store::GetIndexInfo(1, &info) || info.firstRecNo == 0) return out;
    std::int32_t r = store::FindFirstRec();
    for (long guard = 0; guard < 200000 && store::ErrorCode == 0; ++guard) {
      out.push_back(r);
      r = store::FindNextRec();
      if (store::IndexEof()) break;
    }
    return out;
  }

  flynotetest::ScratchDir scratch_;
  std::string dir_;
};

}  // namespace indextest
