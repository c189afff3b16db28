// Opens the input as a table file and walks it: to the top and forward to the end, from the
// bottom back to the beginning, with and without the deleted filter, and to single records.
// Whatever the bytes, the engine must end every call (an error code is fine), never crash,
// and leave the file as it was (the table is only read), but for the recovery of records an
// interrupted append left beyond the header's count.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_support.h"

namespace {

using fuzzsupport::Broken;

// Walks from the top to the end of file (or back from the bottom), failing when the walk
// takes more steps than the file can hold records.
void Walk(bool forward, std::int64_t bound) {
  fuzzsupport::Walk(forward, bound, "SKIP(1) never reaches the end",
                    "SKIP(-1) never reaches the top");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzsupport::ResetEngine();
  const std::string name = "F:FUZZ.DBF";
  const std::string host = fuzzsupport::HostPath("FUZZ.DBF");
  fuzzsupport::WriteBytes(host, data, size);

  std::uint16_t varsSize = store::ProbeFieldVarsSize(name);
  std::vector<unsigned char> vars(varsSize == 0 ? 1 : varsSize);
  store::ClearError();
  store::Select(1);
  store::USE(name, vars.data(), varsSize == 0 ? 1 : varsSize);
  if (store::ErrorCode == 0 && store::InUse()) {
    std::int32_t count = store::RecCount();
    if (count < 0) Broken("negative record count");
    // A record takes at least one byte of the file.
    std::int64_t bound = static_cast<std::int64_t>(size) + 2;
    if (count > bound) Broken("record count beyond what the file holds");
    for (bool deleted : {false, true}) {
      if (deleted) store::SetDeletedOn();
      Walk(true, bound);
      store::ClearError();
      Walk(false, bound);
      store::ClearError();
      store::SetDeletedOff();
    }
    for (std::int32_t n : {1, count / 2, count, 0, count + 1, -5}) {
      store::GO(n);
      if (store::ErrorCode == 0 && store::RecNo() > count + 1) Broken("GO beyond the end");
      // Both conversions on whatever the record holds; neither touches the file.
      store::FieldVarsToRecord();
      store::RecordToFieldVars();
      store::ClearError();
    }
  }
  store::ClearError();
  store::USE("", nullptr, 0);
  store::CloseDatabases();

  // Opening may take in whole records beyond the header's count (the count and date change)
  // and cut a cut-off record after them (the file ends in 0x1A); nothing else changes.
  std::string after = fuzzsupport::ReadBytes(host);
  std::string before(reinterpret_cast<const char*>(data), size);
  if (after != before) {
    if (after.size() < 12 || after.size() > size) Broken("opening changed the table's size");
    // The last byte may have become the end-of-file byte (a cut-off record cut away).
    std::size_t kept = after.size() - 1;
    if (after.compare(8, kept - 8, before, 8, kept - 8) != 0)
      Broken("opening changed more than the count of a table");
    if (after.back() != before[kept] && after.back() != '\x1A')
      Broken("a cut table does not end in the end-of-file byte");
    std::uint32_t countBefore = 0, countAfter = 0;
    for (int i = 0; i < 4; ++i) {
      countBefore |= static_cast<std::uint32_t>(static_cast<unsigned char>(before[4 + i]))
                     << (8 * i);
      countAfter |= static_cast<std::uint32_t>(static_cast<unsigned char>(after[4 + i])) << (8 * i);
    }
    if (countAfter < countBefore) Broken("opening lowered a table's record count");
  }
  return 0;
}
