// Navigation over the current work area (record order, or the master index through
// IndexSlots) and the updates: append, replace, delete, copy structure, erase. The pack and
// the rewrite, which write a copy of the table, are in table_pack.cpp.
#include <cstring>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/text.h"
#include "store/core.h"
#include "store/table.h"
#include "store/table_internal.h"

namespace store {

using namespace detail;

namespace detail {

// Reads record n into the record buffer, then converts it to the field variables: only some fields
// while decodeSome is set, otherwise all. When the read fails the conversion is skipped, so the
// variables keep their earlier values.
bool LoadRecord(WorkArea& a, std::int32_t n) {
  if (!GetDbfRecord(a, n)) return false;
  if (a.decodeSome) {
    PartialRecordToVars(a);
  } else {
    RecordToVars(a);
  }
  return true;
}

// Converts every field even while decodeSome is set. RewriteRecords needs this, because it turns
// the variables back into a whole record and would otherwise write another record's values.
bool LoadWholeRecord(WorkArea& a, std::int32_t n) {
  if (!GetDbfRecord(a, n)) return false;
  RecordToVars(a);
  return true;
}

// The end of file is a position one past the last record: with 10 records recNo becomes 11. A
// backward SKIP in record order therefore starts by loading record 10, and Replace recognises the
// position and refuses it.
void GoEof(WorkArea& a) {
  BlankVars(a);
  a.recNo = a.recCount + 1;
  a.atEof = true;
}

}  // namespace detail

namespace {

// The index module may have left its slots empty; a null slot counts as no index and the moves use
// record order.
bool IndexOn() { return IndexSlots.IndexActive != nullptr && IndexSlots.IndexActive(); }

// Variables a partial reading pass did not convert hold another record's values: no write
// may take them.
bool RefusePartialVars(const WorkArea& a, const char* op) {
  if (!a.decodeSome) return false;
  RaiseStoreError(kErrInternal,
                  "Database \"" + a.fileName + "\" is being read field by field. [" + op + "]");
  return true;
}

// A walk along the index visits each record at most once; more steps than records means
// the index order runs in a circle.
bool IndexLooping(long steps, const WorkArea& a, const char* op) {
  // With 5 records, 6 steps pass and the seventh raises the error.
  if (steps <= static_cast<long>(a.recCount) + 1) return false;
  RaiseStoreError(kErrCorruptIndex, std::string("Index file corrupted. [") + op + "]");
  return true;
}

void SaveKeys(bool indexed) {
  if (indexed && IndexSlots.SaveCurrentKeys) IndexSlots.SaveCurrentKeys();
}

void SyncIndex(bool indexed) {
  if (indexed && IndexSlots.SyncIndexToRecord) IndexSlots.SyncIndexToRecord();
}

}  // namespace

// Judges the record already loaded: the deletion mark comes from the record buffer and the filter
// takes no record argument, so a load must come first. A deleted record that is hidden never
// reaches the filter.
bool IsVisible() {
  EnsureInit();
  WorkArea& a = Current();
  if (!a.inUse) return false;
  if (DeletedFilterOn && a.recordBuffer[0] == '*') return false;
  if (a.filter != nullptr && !a.filter()) return false;
  return true;
}

void GoRecord(std::int32_t n) {
  EnsureInit();
  WorkArea& a = Current();
  if (!a.inUse) {
    RaiseStoreError(kErrNoDatabase, "No database in use [GO()]");
    return;
  }
  // A number past the end goes to the end of file, where GO stops at the last record instead.
  // Neither one asks IsVisible.
  if (n > a.recCount) {
    ErrorCode = 0;
    GoEof(a);
    return;
  }
  LoadRecord(a, n);
}

void GoTop() {
  if (!RequireTable("GoTop")) return;
  WorkArea& a = Current();
  if (a.recCount == 0) return;
  bool indexed = IndexOn();
  std::int32_t n = indexed ? IndexSlots.FindFirstRec() : 1;
  if (!LoadRecord(a, n)) return;
  long steps = 0;
  // Hidden records are stepped over until one is visible, the end is reached or an error is set.
  while (!IsVisible() && !a.atEof && ErrorCode == 0) {
    if (indexed) {
      if (IndexLooping(++steps, a, "GoTop")) return;
      n = IndexSlots.FindNextRec();
      // When the index has run out, n is set past the last record so that the test below takes the
      // end-of-file branch for both orders.
      if (IndexSlots.IndexEof()) n = a.recCount + 1;
    } else {
      n = a.recNo + 1;
    }
    if (n <= a.recCount) {
      if (!LoadRecord(a, n)) return;
    } else {
      GoEof(a);
      SyncIndex(indexed);
    }
  }
  SaveKeys(indexed);
}

void GoBottom() {
  if (!RequireTable("GoBottom")) return;
  WorkArea& a = Current();
  if (a.recCount == 0) return;
  bool indexed = IndexOn();
  std::int32_t n = indexed ? IndexSlots.FindLastRec() : a.recCount;
  if (!LoadRecord(a, n)) return;
  bool top = indexed ? IndexSlots.IndexBof() : a.atBof;
  long steps = 0;
  while (!IsVisible() && !top) {
    if (indexed) {
      if (IndexLooping(++steps, a, "GoBottom")) return;
      n = IndexSlots.FindPriorRec();
      top = IndexSlots.IndexBof();
    } else {
      n = a.recNo - 1;
      top = a.atBof;
    }
    if (n > 0 && !top) {
      if (!LoadRecord(a, n)) return;
      top = indexed ? IndexSlots.IndexBof() : a.atBof;
    } else {
      // No visible record was found on the way back, so the area ends at end of file, not on a
      // hidden record. The break matters: recNo is now past the end, and another turn in record
      // order would start over from the last record.
      GoEof(a);
      SyncIndex(indexed);
      break;
    }
  }
  SaveKeys(indexed);
}

// Moves by n visible records, backwards when n is negative. Hidden records are loaded but not
// counted: with record 4 deleted and hidden, SKIP(2) from record 3 in record order loads 4, 5 and
// 6 and stops on 6.
void SKIP(std::int32_t n) {
  if (!RequireTable("SKIP()")) return;
  WorkArea& a = Current();
  if (n == 0) {
    // SKIP(0) stays put but converts the buffer again, which discards changes made to the
    // variables and not yet written.
    RecordToVars(a);
    return;
  }
  if ((a.atEof && n > 0) || (a.atBof && n < 0)) return;
  if (a.recCount == 0) {
    a.atEof = a.atBof = true;
    return;
  }
  a.atEof = a.atBof = false;
  bool indexed = IndexOn();
  std::int32_t count = 0;
  bool endForward = false, endBackward = false;
  long steps = 0;
  if (n > 0) {
    while (count < n) {
      std::int32_t next;
      if (indexed) {
        if (IndexLooping(++steps, a, "SKIP()")) return;
        std::int32_t from = a.recNo;
        next = IndexSlots.FindNextRec();
        // The index answering with the record it started from is taken as the end of the walk.
        if (next == from) {
          endForward = true;
          break;
        }
      } else {
        next = a.recNo + 1;
        if (next > a.recCount) {
          endForward = true;
          break;
        }
      }
      if (!LoadRecord(a, next)) return;
      if (IsVisible()) ++count;
    }
  } else {
    while (count > n) {
      std::int32_t prior;
      if (indexed) {
        if (IndexLooping(++steps, a, "SKIP()")) return;
        std::int32_t from = a.recNo;
        prior = IndexSlots.FindPriorRec();
        if (prior == from) {
          endBackward = true;
          break;
        }
      } else {
        prior = a.recNo - 1;
        if (prior < 1) {
          endBackward = true;
          break;
        }
      }
      if (!LoadRecord(a, prior)) return;
      if (IsVisible()) --count;
    }
  }
  if (endForward) {
    GoEof(a);
    SyncIndex(indexed);
  } else if (endBackward) {
    // Running off the start lands on the first visible record. The flag is set after GoTop so that
    // the move cannot undo it, and the index is told too because Bof() asks the index when one is
    // active.
    GoTop();
    a.atBof = true;
    if (indexed && IndexSlots.SetIndexBof) IndexSlots.SetIndexBof();
  }
  SaveKeys(indexed);
}

void GO(std::int32_t n) {
  EnsureInit();
  ClearError();
  if (!RequireTable("GO()")) return;
  WorkArea& a = Current();
  if (a.recCount == 0) {
    a.atBof = a.atEof = true;
    return;
  }
  a.atEof = a.atBof = false;
  // Out-of-range numbers are clamped: with 10 records, GO(0) loads record 1 and GO(50) loads
  // record 10.
  if (n < 1) n = 1;
  if (n > a.recCount) n = a.recCount;
  if (!LoadRecord(a, n)) return;
  if (IndexOn()) {
    // Brings the index to the same record, so that a following SKIP continues from here.
    SyncIndex(true);
    SaveKeys(true);
  }
}

bool Eof() {
  EnsureInit();
  // While an index is active its own flag answers and the area's atEof is not consulted.
  if (IndexOn()) return IndexSlots.IndexEof();
  return Current().atEof;
}

bool Bof() {
  EnsureInit();
  if (IndexOn()) return IndexSlots.IndexBof();
  return Current().atBof;
}

std::int32_t RecNo() {
  if (!RequireTable("RecNo")) return 0;
  return Current().recNo;
}

std::int32_t RecCount() {
  if (!RequireTable("RecCount")) return 0;
  return Current().recCount;
}

void Set_Filter_To(RecordFilter filter) {
  EnsureInit();
  // Cleared before the table check, so the old filter goes even when the call is refused. Setting
  // a filter does not move: a current record it hides stays current until the next move.
  Current().filter = nullptr;
  if (!RequireTable("Set_Filter_To")) return;
  Current().filter = filter;
}

void Append() {
  if (!RequireTable("Append")) return;
  WorkArea& a = Current();
  if (RefusePartialVars(a, "APPEND")) return;
  VarsToRecord(a);
  bool written = false;
  PutDbfRecord(a, a.recCount + 1, &written);
  // Nothing reached the file, so the index must not gain a key for it.
  if (!written) return;
  // The record is in the file even when its commit failed: it must reach the index too.
  int code = ErrorCode;
  // The index calls below may change the error state, so a failed commit is remembered here and
  // reported at the end, unless the index work raised an error of its own.
  std::string text = ErrorText;
  RecordToVars(a);
  if (IndexOn()) {
    if (IndexSlots.IndexAppend) IndexSlots.IndexAppend();
    SaveKeys(true);
  }
  a.recNo = a.recCount;
  a.atEof = a.atBof = false;
  if (code != 0 && ErrorCode == 0) {
    ErrorCode = code;
    ErrorText = text;
  }
}

void AppendRecords(const unsigned char* records, std::int32_t count) {
  if (!RequireTable("AppendRecords")) return;
  WorkArea& a = Current();
  ClearError();
  if (RefuseReadOnly(a, "AppendRecords")) return;
  if (IndexOn()) {
    // The record images go straight to the file without index keys being added, so an active index
    // would no longer cover the table.
    RaiseStoreError(220, "File:  " + a.fileName + " has an index open. [AppendRecords]");
    return;
  }
  ActivityTick();
  if (!AppendImages(a, records, count, "File:  " + a.fileName + " [AppendRecords]")) return;
  a.atEof = a.atBof = false;
}

void Replace() {
  if (!RequireTable("Replace")) return;
  WorkArea& a = Current();
  // A recNo of 0 means no current record, as Pack leaves it when no records remain.
  if (a.recNo <= 0) {
    RaiseStoreError(kErrBeyondRange, "Database \"" + a.fileName + "\" is empty." + " [REPLACE]");
    return;
  }
  if (a.recNo >= a.recCount + 1) {
    RaiseStoreError(kErrBeyondRange, "Database \"" + a.fileName + "\" is at EOF." + " [REPLACE]");
    return;
  }
  if (RefusePartialVars(a, "REPLACE")) return;
  VarsToRecord(a);
  bool written = false;
  PutDbfRecord(a, a.recNo, &written);
  if (!written) return;
  int code = ErrorCode;
  std::string text = ErrorText;
  RecordToVars(a);
  if (IndexOn()) {
    if (IndexSlots.ReplaceIndex) IndexSlots.ReplaceIndex();
    SaveKeys(true);
  }
  if (code != 0 && ErrorCode == 0) {
    ErrorCode = code;
    ErrorText = text;
  }
}

// Blanks only the variables; the stored record and the position stay as they are until Replace or
// Append writes.
void ClearRecord() {
  if (!RequireTable("ClearRecord")) return;
  BlankVars(Current());
}

// Sets the mark in the variables, the buffer and the file, so all three agree. Other edited
// variables are not written, and the record keeps its place until Pack. Without a current record
// it returns silently, unlike Replace.
void DeleteRec() {
  if (!RequireTable("DeleteRec")) return;
  WorkArea& a = Current();
  if (a.recNo < 1 || a.recNo > a.recCount) return;
  if (a.fieldVars) a.fieldVars[0] = 1;
  a.recordBuffer[0] = '*';
  WriteDeleteFlag(a, a.recNo);
}

// While deleted records are hidden, SKIP, GoTop and GoBottom pass over them; GO or GoRecord can
// still reach one to recall it.
void RecallRec() {
  if (!RequireTable("RecallRec")) return;
  WorkArea& a = Current();
  if (a.recNo < 1 || a.recNo > a.recCount) return;
  if (a.fieldVars) a.fieldVars[0] = 0;
  a.recordBuffer[0] = ' ';
  WriteDeleteFlag(a, a.recNo);
}

void CopyStruTo(std::string_view name) {
  if (!RequireTable("CopyStruTo")) return;
  WorkArea& a = Current();
  std::string target(name);
  if (target.find('.') == std::string::npos) {
    while (!target.empty() && target.back() == ' ') target.pop_back();
    target += ".DBF";
  }
  // Replacing a table that is open would destroy its records under the open area.
  for (int i = 1; i <= kWorkAreas; ++i) {
    if (g_areas[i].inUse && g_areas[i].fileName == platform::AsciiUpperCase(target)) {
      RaiseStoreError(kErrInUse, "File: " + platform::AsciiUpperCase(target) +
                                     " is already in use." + " [CopyStruTo]");
      return;
    }
  }
  // The new table is created through area 0, which the loop above leaves out, so the current area
  // keeps its table and position.
  CreateDbf(g_areas[0], target, static_cast<int>(a.fields.size()), a.fields.data());
}

void EraseFile(std::string_view name) {
  EnsureInit();
  if (int e = platform::FileErase(name)) {
    RaiseStoreError(e, "Error erasing " + std::string(name));
    return;
  }
  ErrorCode = 0;
}

void SetFlushOn() { g_flushMode = true; }
void SetFlushOff() { g_flushMode = false; }
bool FlushModeOn() { return g_flushMode; }
// Takes effect at the next visibility test; the current record is not moved even if it is deleted.
void SetDeletedOn() { DeletedFilterOn = true; }
void SetDeletedOff() { DeletedFilterOn = false; }
void SetSafetyOff() {}

}  // namespace store
