// The work areas as the program uses them: selecting one, opening a table in it (USE),
// closing them, the activity mark and the partial reads.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "platform/bytes.h"
#include "platform/clock.h"
#include "platform/conout.h"
#include "platform/files.h"
#include "platform/text.h"
#include "platform/video.h"
#include "store/core.h"
#include "store/report_channel.h"
#include "store/table.h"
#include "store/table_internal.h"

namespace store {

using namespace detail;

namespace {

// The activity mark's state is shared by all work areas. The position is kept 1-based as column
// and row, starting at column 80 of row 1, whichever coordinate mode the caller used.
bool g_activityOn = false;
int g_activityCol = 80, g_activityRow = 1;
int g_activityPhase = 0;

}  // namespace

void InitTableEngine() { EnsureInit(); }

bool WriteRefusedReadOnly() { return g_readOnlyRefusal; }

bool TableReadOnly() {
  EnsureInit();
  return Current().inUse && Current().readOnly;
}

// Area 0 is never made current: as an argument it asks for a search, and CreateTable and
// ProbeFieldVarsSize use g_areas[0] as their scratch area. On either error the current area stays
// as it was.
void Select(int area) {
  EnsureInit();
  if (area >= 1 && area <= kWorkAreas) {
    CurrentArea = area;
    return;
  }
  if (area == 0) {
    for (int i = 1; i <= kWorkAreas; ++i) {
      if (!g_areas[i].inUse) {
        CurrentArea = i;
        return;
      }
    }
    RaiseStoreError(kErrInvalidParameter, "No free workarea available [Select(0)]");
    return;
  }
  RaiseStoreError(kErrInvalidParameter, "Invalid workarea selected = " + std::to_string(area));
}

void USE(std::string_view name, void* fieldVars, std::uint16_t size) {
  EnsureInit();
  ClearError();
  WorkArea& a = Current();
  if (a.inUse || a.dataFile >= 0) {
    CloseDbf(a);
    if (IndexSlots.CloseIndexes) {
      // CloseIndexes may overwrite the error CloseDbf left, so that error is saved and put back
      // unless closing the indexes raised one of its own.
      int code = ErrorCode;
      std::string text = ErrorText;
      IndexSlots.CloseIndexes();
      if (code != 0 && ErrorCode == 0) {
        ErrorCode = code;
        ErrorText = text;
      }
    }
  }
  ResetArea(a);
  if (fieldVars == nullptr || name.empty() || size == 0) return;
  a.fileName = platform::AsciiUpperCase(WithDbfExtension(name));
  // Both names are compared in upper case, so a different spelling in letter case still counts as
  // the same file. The current area needs no check, its former table being closed by now.
  for (int i = 1; i <= kWorkAreas; ++i) {
    if (i != CurrentArea && g_areas[i].inUse &&
        platform::AsciiUpperCase(g_areas[i].fileName) == a.fileName) {
      std::string fileName = a.fileName;
      a.fileName.clear();
      RaiseStoreError(kErrInUse, "File: " + fileName + " is already in use." + " [USE]");
      return;
    }
  }
  if (!OpenDbf(a, true)) return;
  // The caller's record must match the table's layout to the byte, since conversions write
  // varsSizeNeeded bytes through a bare pointer. The check comes before inUse and fieldVars are
  // set, so a mismatch leaves the area free.
  if (a.varsSizeNeeded != size) {
    std::string fileName = a.fileName;
    platform::FileClose(a.dataFile);
    a.fileName.clear();
    FreeTable(a);
    RaiseStoreError(kErrInvalidSize,
                    "Database record/buffer size mismatch: " + fileName + " [USE]");
    return;
  }
  a.inUse = true;
  a.fieldVars = static_cast<unsigned char*>(fieldVars);
  a.fieldVarsSize = size;
  a.alias = AliasOf(a.fileName);
  for (int i = 1; i <= kWorkAreas; ++i) {
    if (i != CurrentArea && g_areas[i].inUse && AliasKey(g_areas[i].alias) == AliasKey(a.alias)) {
      RaiseStoreError(kErrInvalidParameter,
                      "Alias name \"" + a.alias + "\" already in use." + " [USE]");
      return;
    }
  }
  if (a.recCount > 0) {
    GoTop();
  } else {
    // BlankVars does not fill every byte: a D field of length 8 takes 11 bytes, of which it writes
    // the length byte and 8 characters. Zeroing first gives the last two a defined value.
    std::memset(a.fieldVars, 0, a.fieldVarsSize);
    BlankVars(a);
    a.atEof = a.atBof = true;
  }
}

void CloseDatabases() {
  EnsureInit();
  ClearError();
  int firstCode = 0;
  std::string firstText;
  for (int i = 1; i <= kWorkAreas; ++i) {
    // The index slots take no area argument, so each area is made current before its indexes are
    // asked about and closed.
    CurrentArea = i;
    WorkArea& a = g_areas[i];
    if (a.inUse || a.dataFile >= 0) CloseDbf(a);
    if (ErrorCode != 0 && firstCode == 0) {
      firstCode = ErrorCode;
      firstText = ErrorText;
    }
    if (IndexSlots.AnyIndexOpen && IndexSlots.CloseIndexes && IndexSlots.AnyIndexOpen()) {
      IndexSlots.CloseIndexes();
      if (ErrorCode != 0 && firstCode == 0) {
        firstCode = ErrorCode;
        firstText = ErrorText;
      }
    }
    ResetArea(a);
    a.fileName.clear();
  }
  CurrentArea = 1;
  // The first failure of the whole run is reported. Later areas are still closed after it, and
  // their errors do not replace it.
  ErrorCode = firstCode;
  ErrorText = firstText;
}

std::uint16_t FieldVarsSizeOf(int area) {
  EnsureInit();
  if (area < 1 || area > kWorkAreas) return 0;
  const WorkArea& a = g_areas[area];
  return a.dataFile >= 0 ? a.varsSizeNeeded : 0;
}

void SetActivityOn() { g_activityOn = true; }
void SetActivityOff() { g_activityOn = false; }

void SetActivityAt(int a, int b) {
  int col, row;
  // Row-first (0, 79) becomes row 1, column 80, the same cell as (80, 1) in the other mode.
  if (platform::RowFirstCoordinates()) {
    row = a + 1;
    col = b + 1;
  } else {
    col = a;
    row = b;
  }
  if (col < 1) col = 1;
  if (col > 80) col = 80;
  // Only the lower bound of the row is applied here. ActivityTick limits it to kScreenRows when it
  // draws, leaving the stored row unchanged.
  if (row < 1) row = 1;
  g_activityCol = col;
  g_activityRow = row;
}

void ActivityTick() {
  if (!g_activityOn) return;
  static const unsigned char kMarks[4] = {0x10, 0x1F, 0x11, 0x1E};
  // The phase runs 0 to 3 and wraps by the mask. It advances before drawing, so the first mark
  // shown is kMarks[1].
  g_activityPhase = (g_activityPhase + 1) & 3;
  // Straight into the cell, so a mark in the bottom-right corner cannot scroll the screen;
  // the cursor is not moved.
  int row = g_activityRow > platform::kScreenRows ? platform::kScreenRows : g_activityRow;
  platform::VideoCell(row - 1, g_activityCol - 1) = {kMarks[g_activityPhase],
                                                     platform::ConTextAttr()};
  // The mark turns at every call; the screen is shown at most every 50 ms, and the clock
  // that tells is read every 64 calls: a scan calls once a record.
  static unsigned ticks = 0;
  // True on calls 1, 65, 129 and so on, so the very first mark is offered to the screen at once.
  if (++ticks % 64 == 1) platform::PresentIfDue();
}

bool InUse() {
  EnsureInit();
  return Current().inUse;
}

std::string FileName() {
  EnsureInit();
  return Current().inUse ? Current().fileName : std::string();
}

std::string Alias() {
  EnsureInit();
  return Current().alias;
}

int FieldCount() {
  EnsureInit();
  return Current().inUse ? static_cast<int>(Current().fields.size()) : 0;
}

// With no table open FieldCount is 0, so every i is refused. The pointer leads into the area's own
// array and must not be kept once the table is closed.
const FieldDesc* Field(int i) {
  if (i < 1 || i > FieldCount()) return nullptr;
  return &Current().fields[static_cast<std::size_t>(i - 1)];
}

const FieldDesc* Fields() { return FieldCount() > 0 ? Current().fields.data() : nullptr; }

std::uint16_t RecordLength() { return InUse() ? Current().recordLength : 0; }
std::uint16_t HeaderLength() { return InUse() ? Current().headerLength : 0; }

const unsigned char* RecordBuffer() { return InUse() ? Current().recordBuffer.data() : nullptr; }

void CreateTable(std::string_view name, const FieldDesc* fields, int count) {
  EnsureInit();
  ClearError();
  std::string fileName = WithDbfExtension(name);
  bool ok = fields != nullptr && count >= 1 && count <= kMaxFields && !fileName.empty();
  std::vector<FieldDesc> copy;
  // Copied only after the pointer and count have passed, and a copy so that the changes below
  // never reach the caller's array.
  if (ok) copy.assign(fields, fields + count);
  for (FieldDesc& f : copy) {
    // Ends the name inside its 12 bytes even if the caller filled them all.
    f.Name[11] = 0;
    f.Type = platform::AsciiUpper(f.Type);
    if (!ValidType(f.Type) || f.Name[0] == 0 || ((f.Type == 'C' || f.Type == 'N') && f.Length == 0))
      ok = false;
  }
  if (!ok) {
    RaiseStoreError(kErrInvalidParameter, "Invalid field list for " + fileName + " [CreateTable]");
    return;
  }
  CreateDbf(g_areas[0], fileName, count, copy.data());
}

std::uint16_t ProbeFieldVarsSize(std::string_view name) {
  EnsureInit();
  ClearError();
  WorkArea& a = g_areas[0];
  a.fileName = platform::AsciiUpperCase(WithDbfExtension(name));
  if (!OpenDbf(a, false)) return 0;
  std::uint16_t size = a.varsSizeNeeded;
  platform::FileClose(a.dataFile);
  FreeTable(a);
  return size;
}

bool BeginPartialRead(const void* const* variables, int count) {
  EnsureInit();
  detail::WorkArea& a = detail::Current();
  // An earlier pass ends first, so a refused call leaves full conversion in force rather than the
  // old selection.
  EndPartialRead();
  if (!a.inUse || a.fieldVars == nullptr || a.plan.size() != a.fields.size()) return false;
  // The variables are only marked at first. The lists are filled once all pointers have been
  // accepted, and a variable given twice is still converted once.
  std::vector<bool> taken(a.plan.size(), false);
  for (int i = 0; i < count; ++i) {
    const unsigned char* v = static_cast<const unsigned char*>(variables[i]);
    int at = detail::PlanIndexOfVariable(a, v);
    if (at < 0) return false;
    taken[static_cast<std::size_t>(at)] = true;
  }
  for (std::size_t f = 0; f < a.plan.size(); ++f) {
    if (!taken[f]) continue;
    const detail::FieldPlan& p = a.plan[f];
    if (p.type == 'S') {
      // The variable offset identifies the field, as each field takes at least one byte of the
      // record.
      for (const detail::ShortField& s : a.shortFields)
        if (s.varsOffset == p.varsOffset) a.partShorts.push_back(s);
    } else if (p.type == 'C') {
      a.partTexts.push_back(p);
    } else {
      a.partOthers.push_back(p);
    }
  }
  // The copied short fields carry bytes and values from earlier conversions, so the first record
  // of the pass must convert them all without comparing.
  a.partPrimed = false;
  a.decodeSome = true;
  return true;
}

// Does not convert the current record again: variables left out of the pass keep their old
// contents until the next full conversion.
void EndPartialRead() {
  EnsureInit();
  detail::WorkArea& a = detail::Current();
  a.partTexts.clear();
  a.partOthers.clear();
  a.partShorts.clear();
  a.decodeSome = false;
}

}  // namespace store
