#include "logbook/flightcfg.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>

#include "logbook/tables.h"
#include "platform/dirs.h"
#include "platform/files.h"
#include "services/datapath.h"
#include "services/msgbox.h"

namespace logbook {

// Owned here: InitFlightConfig allocates it and FreeFlightConfig deletes it. The public functions
// that use it test for nullptr first, while helpers such as ModeOf and DrawCell rely on their
// callers having done so.
FlightConfigRecord* FlightConfig = nullptr;

namespace {

// The record FlightConfig points to while it is allocated.
std::unique_ptr<FlightConfigRecord> g_flightConfig;

constexpr const char* kReadContext = "reading FLIGHT.CFG";
constexpr const char* kWriteContext = "writing FLIGHT.CFG";

// Index into the record's arrays: 16 gives 0 and 58 gives 42. There is no range check, so a field
// of 0 from an empty cell would index before the array.
int Slot(int field) { return field - kFirstGridField; }

bool IsGridField(int field) { return field >= kFirstGridField && field <= kLastGridField; }

// Accepts 0, 1 and 16 to 58. The values 2 to 15 are flight fields too, but have no cell and so no
// name to show.
bool ValidNextField(std::uint8_t next) {
  return next == kNextInOrder || next == kNextExit || IsGridField(next);
}

bool ValidFillMode(const platform::PStr<1>& mode) {
  if (mode.len == 0) return true;  // as good as "N"
  // The length byte comes from the file and can claim more than the one character the string has
  // room for.
  if (mode.len != 1) return false;
  char ch = mode.data[0];
  return ch == 'N' || ch == 'C' || ch == 'A';
}

// A record read from a file is used only when every entry is one a grid field can have:
// an Enter target outside the grid would send the tag grid past its name table.
bool ValidRecord(const FlightConfigRecord& record) {
  for (int i = 0; i < kGridFields; ++i) {
    if (!ValidNextField(record.NextField[i]) || !ValidFillMode(record.FillMode[i])) return false;
  }
  return true;
}

}  // namespace

char FillModeOf(int field) {
  if (FlightConfig == nullptr || !IsGridField(field)) return 'N';
  const platform::PStr<1>& mode = FlightConfig->FillMode[Slot(field)];
  return mode.len == 1 ? mode.data[0] : 'N';
}

bool WithinGridLimit(std::int32_t value, bool count) {
  std::int32_t most = count ? kMostGridCount : kMostGridMinutes;
  return value >= -most && value <= most;
}

void SetFlightConfigDefaults(FlightConfigRecord* record) {
  for (int i = 0; i < kGridFields; ++i) {
    record->NextField[i] = kNextInOrder;
    record->FillMode[i] = "N";
    record->Constant[i] = 0;
  }
}

bool InitFlightConfig() {
  if (g_flightConfig == nullptr) g_flightConfig.reset(new (std::nothrow) FlightConfigRecord);
  FlightConfig = g_flightConfig.get();
  if (services::MemoryShort(FlightConfig)) return true;
  SetFlightConfigDefaults(FlightConfig);
  return false;
}

void FreeFlightConfig() {
  FlightConfig = nullptr;
  g_flightConfig.reset();
}

void ReadFlightConfig() {
  if (FlightConfig == nullptr) return;
  // A data folder that is not there is reported when the tables are opened; nothing is
  // created in another place meanwhile.
  if (services::DataFolderError(services::DataPath()) != 0) return;
  std::string name = DataFile(kFlightConfigFileName);
  // A file that is there but cannot be read (its mode, a directory) is said and left as
  // it is: only a missing one is made anew from the defaults.
  platform::FileStatus status;
  if (platform::QueryFile(name, &status) == 0 && status.kind != platform::FileKind::Missing &&
      status.kind != platform::FileKind::Regular) {
    services::IoResultFailed(platform::kDosAccessDenied, kReadContext);
    return;
  }
  if (!platform::FileExists(name)) {
    // A read-only data folder keeps the defaults in memory: the pilot only looks, and a
    // look asks for no write.
    int probe = -1;
    int rc = platform::FileCreate(name, &probe);
    if (rc == platform::kDosAccessDenied && platform::LastRefusalReadOnly()) return;
    if (rc == 0) {
      // The probe only asks: the file itself comes whole from WriteFlightConfig.
      platform::FileClose(probe);
      platform::FileErase(name);
    }
    WriteFlightConfig();
    return;
  }
  int handle = -1;
  if (services::IoResultFailed(platform::FileOpen(name, platform::OpenMode::Read, &handle),
                               kReadContext)) {
    return;
  }
  // Read into a copy: a file that fails or comes back short leaves the record whole.
  FlightConfigRecord copy;
  int rc = platform::FileSeek(handle, 0);
  std::size_t got = 0;
  if (rc == 0) rc = platform::FileRead(handle, &copy, kFlightConfigSize, &got);
  if (rc == 0 && got != static_cast<std::size_t>(kFlightConfigSize)) rc = platform::kDosReadError;
  if (rc == 0 && !ValidRecord(copy)) rc = platform::kDosReadError;
  int closed = platform::FileClose(handle);
  if (services::IoResultFailed(rc, kReadContext)) return;
  if (services::IoResultFailed(closed, kReadContext)) return;
  *FlightConfig = copy;
}

// What a rewrite carries over of the bytes an existing file holds after the record.
constexpr std::int64_t kMostTrailingBytes = 64 * 1024;

bool WriteFlightConfig() {
  if (FlightConfig == nullptr) return false;
  std::string name = DataFile(kFlightConfigFileName);
  // The record goes into a copy that then replaces the file whole: a full disk or a stop
  // half-way leaves the old file (or none), never a short one that every later opening
  // would refuse. An existing file must be writable, and the bytes it holds after the
  // record are carried over.
  std::string bytes(reinterpret_cast<const char*>(FlightConfig), kFlightConfigSize);
  if (platform::FileExists(name)) {
    int handle = -1;
    int rc = platform::FileOpen(name, platform::OpenMode::ReadWrite, &handle);
    if (services::IoResultFailed(rc, kWriteContext)) return true;
    std::int64_t size = 0;
    rc = platform::FileSize(handle, &size);
    if (rc == 0 && size > kFlightConfigSize) {
      std::string tail(
          static_cast<std::size_t>(std::min(size - kFlightConfigSize, kMostTrailingBytes)), '\0');
      std::size_t got = 0;
      rc = platform::FileSeek(handle, kFlightConfigSize);
      if (rc == 0) rc = platform::FileRead(handle, tail.data(), tail.size(), &got);
      tail.resize(got);
      bytes += tail;
    }
    int closed = platform::FileClose(handle);
    if (rc == 0) rc = closed;
    if (services::IoResultFailed(rc, kWriteContext)) return true;
  }
  std::string copy = platform::ReplacementNameOf(name);
  int rc = platform::WriteFileCommitted(copy, bytes);
  if (rc == 0) rc = platform::FileReplace(copy, name);
  if (rc != 0) platform::FileErase(copy);
  return services::IoResultFailed(rc, kWriteContext);
}

int FlightNextField(int field) {
  if (FlightConfig == nullptr || !IsGridField(field)) return 0;
  return FlightConfig->NextField[Slot(field)];
}

bool ApplyFlightDefaults() {
  if (FlightConfig == nullptr) return false;
  bool changed = false;
  for (int f = kFirstGridField; f <= kLastGridField; ++f) {
    switch (FillModeOf(f)) {
      case 'C':
        SetGridFieldValue(f, FlightConfig->Constant[Slot(f)]);
        changed = true;
        break;
      case 'A':
        SetGridFieldValue(f, GridFieldIsCount(f) ? 1 : Flight.FlightTime);
        changed = true;
        break;
      default:
        break;
    }
  }
  return changed;
}

}  // namespace logbook
