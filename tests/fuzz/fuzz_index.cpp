// Opens the input as the index file of a small valid table and uses it: FIND of keys that
// are there and keys that are not, walks forward and backward in key order, single records.
// Whatever the bytes, every call must end (an error code is fine), never crash, and the
// table must stay as it was.
#include "tests/fuzz/fuzz_index.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/fuzz/fuzz_support.h"

namespace {

using fuzzsupport::Broken;

std::string g_table;  // the table's bytes as made

void Walk(bool forward, std::int64_t bound) {
  fuzzsupport::Walk(forward, bound, "the walk in key order never ends", "the walk back never ends");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzsupport::ResetEngine();
  const std::string table = fuzzsupport::HostPath("FIXED.DBF");
  if (g_table.empty()) {
    fuzzindex::MakeFixedTable();
    if (store::ErrorCode != 0) Broken("cannot make the table");
    store::CloseDatabases();
    g_table = fuzzsupport::ReadBytes(table);
  }
  fuzzsupport::WriteBytes(fuzzsupport::HostPath("FUZZ.IND"), data, size);

  store::Select(1);
  store::USE(fuzzindex::kTableName, &fuzzindex::g_vars, sizeof fuzzindex::g_vars);
  if (store::ErrorCode != 0) Broken("cannot open the table");
  store::SET_INDEX_TO(fuzzindex::NameKey, "F:FUZZ.IND", 1);
  if (store::ErrorCode == 0 || store::ErrorCode == 222) {
    store::ClearError();
    // Every node takes more than a byte; the walk may also visit each record once more.
    std::int64_t bound = static_cast<std::int64_t>(size) + fuzzindex::kRecords + 2;
    for (const char* key : {"N1X", "N12X    ", "N0", "", "ZZZZZZZZ", "A"}) {
      store::FIND(key);
      store::ClearError();
    }
    if (size >= 8) {
      store::FIND(std::string(reinterpret_cast<const char*>(data), 8));
      store::ClearError();
    }
    for (bool deleted : {false, true}) {
      if (deleted) store::SetDeletedOn();
      Walk(true, bound);
      store::ClearError();
      Walk(false, bound);
      store::ClearError();
      store::SetDeletedOff();
    }
    for (std::int32_t n : {1, fuzzindex::kRecords / 2, fuzzindex::kRecords}) {
      store::GO(n);
      store::SKIP(1);
      store::SKIP(-2);
      store::ClearError();
    }
  }
  store::ClearError();
  store::CloseDatabases();

  if (fuzzsupport::ReadBytes(table) != g_table) {
    fuzzsupport::WriteBytes(table, g_table.data(), g_table.size());
    Broken("reading through an index changed the table");
  }

  // Updates through the same index: a key replaced (its node moved) and a record appended
  // (a node inserted), then the walk once more. The table is put back afterwards.
  store::Select(1);
  store::USE(fuzzindex::kTableName, &fuzzindex::g_vars, sizeof fuzzindex::g_vars);
  if (store::ErrorCode != 0) Broken("cannot open the table again");
  store::SET_INDEX_TO(fuzzindex::NameKey, "F:FUZZ.IND", 1);
  if (store::ErrorCode == 0 || store::ErrorCode == 222) {
    store::ClearError();
    std::int64_t bound = static_cast<std::int64_t>(size) + fuzzindex::kRecords + 4;
    store::GO(5);
    fuzzindex::g_vars.name = "N5X";
    store::Replace();
    store::ClearError();
    fuzzindex::MakeRecord(fuzzindex::kRecords + 1);
    store::Append();
    store::ClearError();
    store::FIND("N5X");
    store::ClearError();
    Walk(true, bound);
    store::ClearError();
    Walk(false, bound);
  }
  store::ClearError();
  store::CloseDatabases();
  fuzzsupport::WriteBytes(table, g_table.data(), g_table.size());
  return 0;
}
