// The table every index input of the fuzzer is opened over, so that the seed indexes can be
// built against the very same records: NAME C(8), DATE N(7), twenty records whose names
// repeat, keyed by the upper-cased name.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/pstring.h"
#include "store/core.h"
#include "store/table.h"

namespace fuzzindex {

#pragma pack(push, 1)
struct Vars {
  bool deleted;
  platform::PStr<8> name;
  std::int32_t date;
};
#pragma pack(pop)

inline Vars g_vars;

inline std::string NameKey() {
  std::string key(g_vars.name.view());
  key.resize(8, ' ');
  for (char& c : key)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return key;
}

inline constexpr int kRecords = 20;
inline const char* const kTableName = "F:FIXED.DBF";

// Record i (1-based): names N1..N7 with suffixes, so some keys repeat; every third deleted.
inline void MakeRecord(int i) {
  char name[9];
  std::snprintf(name, sizeof name, "n%dx", (i * 7) % 13);
  g_vars.deleted = false;
  g_vars.name = name;
  g_vars.date = 2447893 + i * 11;
}

// Creates the table in the current directory and leaves it open in area 1 (ErrorCode set on
// failure).
inline void MakeFixedTable() {
  const store::FieldDesc fields[] = {{"NAME", 'C', 8, 0}, {"DATE", 'N', 7, 0}};
  store::CreateTable(kTableName, fields, 2);
  if (store::ErrorCode != 0) return;
  store::Select(1);
  store::USE(kTableName, &g_vars, sizeof g_vars);
  for (int i = 1; i <= kRecords && store::ErrorCode == 0; ++i) {
    MakeRecord(i);
    store::Append();
    if (i % 3 == 0 && store::ErrorCode == 0) store::DeleteRec();
  }
}

}  // namespace fuzzindex
