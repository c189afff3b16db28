// The passes that remove or change records of the whole table: Pack, which cuts deleted
// records off the end or copies the active ones into a copy beside the table, and
// RewriteRecords, which changes records in such a copy; a copy is committed and renamed over
// the table, so an interruption leaves the old table or the new one.
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/conout.h"
#include "platform/files.h"
#include "platform/keys.h"
#include "platform/video.h"
#include "store/core.h"
#include "store/table.h"
#include "store/table_internal.h"

namespace store {

using namespace detail;

namespace {

bool AskAbortPack() {
  platform::ConWrite("\r\nAbort Pack? [y/n] ");
  for (;;) {
    int key = platform::ReadKey();
    if (key == 'y' || key == 'Y') return true;
    if (key == 'n' || key == 'N') return false;
  }
}

struct PackResult {
  int code = 0;
  std::string text;
};

constexpr unsigned char kEndOfFile = 0x1A;
constexpr std::int64_t kWritebackEvery = 8 << 20;  // bytes of the copy between two pushes

std::string ReadFailText(const WorkArea& a) { return "File:  " + a.fileName + "  [GetDbfRecord]"; }

std::int64_t RecordOffset(const WorkArea& a, std::int32_t n) {
  return static_cast<std::int64_t>(a.headerLength) +
         static_cast<std::int64_t>(n - 1) * static_cast<std::int64_t>(a.recordLength);
}

// The records the pack keeps, visited by its scan (PackVisiting).
struct KeptVisit {
  const int* fields = nullptr;
  int count = 0;
  bool (*each)(std::int32_t n, void* context) = nullptr;
  void* context = nullptr;
};

// The numbers of the deleted records, read from the deletion bytes, with `visit` (when not
// null) called for each kept record; false (with the error in r) when the table cannot be
// read. The field variables and the error state are as they were when it returns.
bool FindDeleted(WorkArea& a, std::vector<std::int32_t>* deleted, const KeptVisit* visit,
                 PackResult* r) {
  const std::size_t rl = a.recordLength;
  std::vector<unsigned char> vars;
  if (visit != nullptr && a.fieldVars != nullptr) {
    try {
      vars.assign(a.fieldVars, a.fieldVars + a.fieldVarsSize);
    } catch (const std::bad_alloc&) {
      visit = nullptr;
    }
  }
  bool visiting = visit != nullptr;
  std::int32_t kept = 0;
  int e = ReadRecordBlocks(a, [&](std::int32_t first, std::int32_t n, const unsigned char* bytes) {
    ActivityTick();
    for (std::int32_t i = 0; i < n; ++i) {
      const unsigned char* rec = bytes + static_cast<std::size_t>(i) * rl;
      if (rec[0] == '*') {
        deleted->push_back(first + i);
        continue;
      }
      ++kept;
      if (!visiting) continue;
      FieldsToVars(a, rec, visit->fields, visit->count);
      visiting = visit->each(kept, visit->context);
    }
    return true;
  });
  if (visit != nullptr) {
    if (!vars.empty()) std::memcpy(a.fieldVars, vars.data(), vars.size());
    ClearError();
  }
  if (e == 0) return true;
  r->code = e;
  r->text = ReadFailText(a);
  return false;
}

// The copy beside the table (the last character of its extension "~") that Pack and
// RewriteRecords write and then rename over the table.
struct TableCopy {
  std::string name;
  int handle = -1;
};

// Creates the copy, locked as the table is; false with the error in r.
bool OpenTableCopy(WorkArea& a, TableCopy* copy, const std::string& failText, PackResult* r) {
  copy->name = platform::ReplacementNameOf(a.fileName);
  int e = platform::FileCreate(copy->name, &copy->handle);
  if (e == 0 && a.locked) {
    e = platform::FileLockExclusive(copy->handle);
    if (e != 0) {
      platform::FileClose(copy->handle);
      platform::FileErase(copy->name);
    }
  }
  if (e == 0) return true;
  r->code = e;
  r->text = failText;
  return false;
}

PackResult DropTableCopy(TableCopy& copy, int code, const std::string& text) {
  platform::FileClose(copy.handle);
  platform::FileErase(copy.name);
  return PackResult{code, text};
}

// Commits the copy and puts it in the table's place in one rename; the area then works on
// the copy, which holds the header given. A failure before the rename drops the copy.
PackResult InstallTableCopy(WorkArea& a, TableCopy& copy, const unsigned char* header,
                            std::int32_t recCount, const std::string& failText) {
  if (platform::FileCommit(copy.handle) != 0)
    return DropTableCopy(copy, kErrDuplicateHandle, failText);
  if (int c = platform::FileReplace(copy.name, a.fileName)) {
    // The rename is all or nothing: when it reports failure but the copy is gone, the copy
    // is the table now and the pass succeeded.
    if (platform::FileExists(copy.name)) return DropTableCopy(copy, c, failText);
  }
  platform::FileClose(a.dataFile);
  ++g_tableChanges;
  a.dataFile = copy.handle;
  std::memcpy(a.headerCopy, header, 32);
  a.recCount = recCount;
  a.state = TableState::Unchanged;
  InvalidateCache(a);
  return PackResult{};
}

// The table's header as it is on disk; false with the error in r.
bool ReadHeader(WorkArea& a, std::vector<unsigned char>* header, PackResult* r) {
  header->assign(a.headerLength, 0);
  std::size_t got = 0;
  int e = platform::FileReadAt(a.dataFile, 0, header->data(), header->size(), &got);
  if (e == 0 && got != header->size()) e = kErrUnexpectedEof;
  if (e == 0) return true;
  r->code = e;
  r->text = ReadFailText(a);
  return false;
}

// Copies the active records into a copy beside the table, commits it and puts it in the
// table's place in one rename, so an interruption at any byte leaves the old table or the
// new one, never a mixture. The table is read in blocks and the runs of active records of
// each block written into the copy from there, its pages pushed to disk as the copy goes.
// Esc and Y, or any failure before the rename, drop the copy and leave the table as it was.
// On success the area works on the new file.
PackResult PackIntoCopy(WorkArea& a, std::int32_t keptCount, bool* aborted) {
  PackResult r;
  const std::string failText = "Error packing " + a.fileName;
  const std::size_t rl = a.recordLength;
  InvalidateCache(a);
  std::vector<unsigned char> header;
  TableCopy copy;
  if (!ReadHeader(a, &header, &r) || !OpenTableCopy(a, &copy, failText, &r)) return r;
  const int out = copy.handle;
  StampHeader(header.data(), a.dbase2, keptCount);
  std::size_t done = 0;
  if (int c = platform::FileWriteAt(out, 0, header.data(), header.size(), &done))
    return DropTableCopy(copy, c, failText);
  std::int64_t writeAt = a.headerLength, pushedTo = a.headerLength;
  std::int32_t written = 0;
  PackResult failed;
  int e = ReadRecordBlocks(a, [&](std::int32_t, std::int32_t n, const unsigned char* bytes) {
    ActivityTick();
    if (platform::KeyPressed() && platform::ReadKey() == platform::kKeyEsc && AskAbortPack()) {
      *aborted = true;
      return false;
    }
    for (std::int32_t i = 0; i < n;) {
      if (bytes[static_cast<std::size_t>(i) * rl] == '*') {
        ++i;
        continue;
      }
      std::int32_t end = i + 1;
      while (end < n && bytes[static_cast<std::size_t>(end) * rl] != '*') ++end;
      const std::size_t want = static_cast<std::size_t>(end - i) * rl;
      if (int c = platform::FileWriteAt(out, writeAt, bytes + static_cast<std::size_t>(i) * rl,
                                        want, &done)) {
        failed = PackResult{c, failText};
        return false;
      }
      writeAt += static_cast<std::int64_t>(want);
      written += end - i;
      i = end;
    }
    if (writeAt - pushedTo >= kWritebackEvery) {
      platform::FileStartWriteback(out, pushedTo, writeAt - pushedTo);
      pushedTo = writeAt;
    }
    return true;
  });
  if (*aborted) return DropTableCopy(copy, 0, std::string());
  if (failed.code != 0) return DropTableCopy(copy, failed.code, failed.text);
  if (e != 0) return DropTableCopy(copy, e, ReadFailText(a));
  // The records are the ones the scan counted, or the table changed under the pack.
  if (written != keptCount) return DropTableCopy(copy, kErrUnexpectedEof, ReadFailText(a));
  const unsigned char eof = kEndOfFile;
  if (int c = platform::FileWriteAt(out, writeAt, &eof, 1, &done))
    return DropTableCopy(copy, c, failText);
  return InstallTableCopy(a, copy, header.data(), keptCount, failText);
}

// RewriteRecords on the area: the table copied whole by the kernel, then each record changed
// written over its place in the copy, and the copy's header stamped with today's date.
PackResult RewriteIntoCopy(WorkArea& a, RecordChange change) {
  PackResult r;
  const std::string failText = "Error rewriting " + a.fileName;
  const int area = CurrentArea;
  InvalidateCache(a);
  std::vector<unsigned char> header;
  TableCopy copy;
  if (!ReadHeader(a, &header, &r)) return r;
  std::int64_t size = 0;
  if (int e = platform::FileSize(a.dataFile, &size)) return PackResult{e, ReadFailText(a)};
  if (!OpenTableCopy(a, &copy, failText, &r)) return r;
  std::size_t copied = 0;
  if (int c = platform::FileCopyRange(a.dataFile, 0, copy.handle, 0, static_cast<std::size_t>(size),
                                      &copied))
    return DropTableCopy(copy, c, failText);
  if (static_cast<std::int64_t>(copied) != size)
    return DropTableCopy(copy, kErrUnexpectedEof, ReadFailText(a));
  for (std::int32_t n = 1; n <= a.recCount; ++n) {
    ActivityTick();
    if (!LoadWholeRecord(a, n)) return DropTableCopy(copy, ErrorCode, ErrorText);
    bool changed = change();
    CurrentArea = area;
    if (ErrorCode != 0) return DropTableCopy(copy, ErrorCode, ErrorText);
    if (!changed) continue;
    VarsToRecord(a);
    std::size_t done = 0;
    if (int c = platform::FileWriteAt(copy.handle, RecordOffset(a, n), a.recordBuffer.data(),
                                      a.recordLength, &done))
      return DropTableCopy(copy, c, failText);
  }
  StampHeader(header.data(), a.dbase2, a.recCount);
  std::size_t done = 0;
  if (int c = platform::FileWriteAt(copy.handle, 0, header.data(), 32, &done))
    return DropTableCopy(copy, c, failText);
  return InstallTableCopy(a, copy, header.data(), a.recCount, failText);
}

// Deleted records that all come after the last active one (the flight just logged and
// erased) are cut off the end: the header's new count is committed first, then the
// end-of-file byte moves up and the file is cut and committed. An interruption between the
// two leaves deleted records beyond the header's count, which the next opening takes in
// again as the deleted records they were: the old table, or the new one.
PackResult PackByCuttingEnd(WorkArea& a, std::int32_t kept) {
  PackResult r;
  const std::string failText = "Error packing " + a.fileName;
  InvalidateCache(a);
  const std::int32_t before = a.recCount;
  a.recCount = kept;
  if (int e = UpdateHeader(a)) {
    a.recCount = before;
    r.code = e;
    r.text = failText;
    return r;
  }
  if (platform::FileCommit(a.dataFile) != 0) {
    r.code = kErrDuplicateHandle;
    r.text = failText;
    return r;
  }
  const std::int64_t end = RecordOffset(a, kept + 1);
  const unsigned char eof = kEndOfFile;
  std::size_t done = 0;
  ++g_tableChanges;
  int e = platform::FileWriteAt(a.dataFile, end, &eof, 1, &done);
  if (e == 0) e = platform::FileTruncate(a.dataFile, end + 1);
  if (e == 0 && platform::FileCommit(a.dataFile) != 0) e = kErrDuplicateHandle;
  if (e != 0) {
    // The header counts the new table; what is left beyond it is taken in again on opening.
    r.code = e;
    r.text = failText;
  }
  a.state = TableState::Unchanged;
  return r;
}

}  // namespace

namespace detail {

// Deleted records at the end only are cut off; otherwise the active records go into a copy
// that replaces the table.
void PackVisiting(const int* fields, int count, bool (*each)(std::int32_t n, void* context),
                  void* context) {
  if (!RequireTable("Pack")) return;
  WorkArea& a = Current();
  if (a.recCount == 0) return;
  ClearError();
  g_readOnlyRefusal = false;
  if (RefuseReadOnly(a, "Pack")) return;
  bool aborted = false;
  PackResult r;
  std::vector<std::int32_t> deleted;
  KeptVisit visit{fields, count, each, context};
  bool visiting = each != nullptr && a.plan.size() == a.fields.size();
  for (int i = 0; visiting && i < count; ++i)
    visiting = fields[i] >= 0 && static_cast<std::size_t>(fields[i]) < a.plan.size();
  if (!FindDeleted(a, &deleted, visiting ? &visit : nullptr, &r)) {
    RaiseStoreError(r.code, r.text);
    return;
  }
  const std::int32_t kept = a.recCount - static_cast<std::int32_t>(deleted.size());
  if (deleted.empty())
    InvalidateCache(a);
  else if (deleted.front() == kept + 1)  // all of them after the last active record
    r = PackByCuttingEnd(a, kept);
  else
    r = PackIntoCopy(a, kept, &aborted);
  if (r.code != 0) {
    // The table is as it was, or comes back to it on opening (a cut that failed half-way).
    RaiseStoreError(r.code, r.text);
    return;
  }
  if (aborted) {
    GoBottom();
    return;
  }
  if (a.recCount > 0) {
    LoadRecord(a, 1);
  } else {
    BlankVars(a);
    a.atEof = a.atBof = true;
    a.recNo = 0;
  }
}

}  // namespace detail

void Pack() { PackVisiting(nullptr, 0, nullptr, nullptr); }

void RewriteRecords(RecordChange change) {
  if (!RequireTable("RewriteRecords")) return;
  WorkArea& a = Current();
  ClearError();
  g_readOnlyRefusal = false;
  if (RefuseReadOnly(a, "RewriteRecords")) return;
  if (a.recCount == 0) return;
  PackResult r = RewriteIntoCopy(a, change);
  InvalidateCache(a);
  GoEof(a);
  if (r.code != 0) RaiseStoreError(r.code, r.text);
}

}  // namespace store
