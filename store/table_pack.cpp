// The passes that remove or change records of the whole table: Pack, which cuts deleted
// records off the end or copies the active ones into a copy beside the table, and
// RewriteRecords, which changes records in such a copy; a copy is committed and renamed over
// the table, so an interruption leaves the old table or the new one.
#include <algorithm>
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

// The records the pack keeps, visited by its scan (PackVisiting).
struct KeptVisit {
  const int* fields = nullptr;
  int count = 0;
  bool (*each)(std::int32_t n, void* context) = nullptr;
  void* context = nullptr;
};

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

// The pack's one pass over the table, in blocks: it finds the deleted records and visits
// the kept ones and, from the first active record that follows a deleted one, writes the
// active records into a copy beside the table (the records before the first deleted one
// read again for it), its pages pushed to disk as the copy goes. Esc and Y while it copies,
// or any failure, drop the copy. When no active record follows a deleted one, nothing is
// written: the deleted records are the end of the table.
struct PackPass {
  WorkArea& a;
  const KeptVisit* visit;
  std::string failText;
  bool visiting = false;
  std::int32_t kept = 0;
  std::int32_t deleted = 0;
  std::int32_t firstDeleted = 0;  // 0 while none has been seen
  bool copying = false;
  bool aborted = false;
  TableCopy copy;
  std::vector<unsigned char> header;
  std::int64_t writeAt = 0, pushedTo = 0;
  PackResult failed;

  bool Abort() {
    if (platform::KeyPressed() && platform::ReadKey() == platform::kKeyEsc && AskAbortPack())
      aborted = true;
    return aborted;
  }
  bool Write(const unsigned char* bytes, std::size_t count) {
    std::size_t done = 0;
    if (int c = platform::FileWriteAt(copy.handle, writeAt, bytes, count, &done)) {
      failed = PackResult{c, failText};
      return false;
    }
    writeAt += static_cast<std::int64_t>(count);
    if (writeAt - pushedTo >= kWritebackEvery) {
      platform::FileStartWriteback(copy.handle, pushedTo, writeAt - pushedTo);
      pushedTo = writeAt;
    }
    return true;
  }
  // The copy begun: the table's header (its count and date set at the end) and the records
  // before the first deleted one.
  bool StartCopy() {
    if (!ReadHeader(a, &header, &failed) || !OpenTableCopy(a, &copy, failText, &failed))
      return false;
    copying = true;
    writeAt = pushedTo = 0;
    if (!Write(header.data(), header.size())) return false;
    const std::size_t rl = a.recordLength;
    const std::size_t per = std::max<std::size_t>(1, (256 * 1024) / rl);
    std::vector<unsigned char> block;
    try {
      block.resize(per * rl);
    } catch (const std::bad_alloc&) {
      failed = PackResult{platform::kDosNotEnoughMemory, failText};
      return false;
    }
    for (std::int32_t first = 1; first < firstDeleted;) {
      ActivityTick();
      if (Abort()) return false;
      const std::int32_t n = static_cast<std::int32_t>(
          std::min<std::size_t>(per, static_cast<std::size_t>(firstDeleted - first)));
      const std::size_t want = static_cast<std::size_t>(n) * rl;
      std::size_t got = 0;
      int e = platform::FileReadAt(a.dataFile, RecordPos(a, first), block.data(), want, &got);
      if (e == 0 && got != want) e = kErrUnexpectedEof;
      if (e != 0) {
        failed = PackResult{e, ReadFailText(a)};
        return false;
      }
      if (!Write(block.data(), want)) return false;
      first += n;
    }
    return true;
  }
  bool Block(std::int32_t first, std::int32_t n, const unsigned char* bytes) {
    const std::size_t rl = a.recordLength;
    ActivityTick();
    if (copying && Abort()) return false;
    for (std::int32_t i = 0; i < n;) {
      if (bytes[static_cast<std::size_t>(i) * rl] == '*') {
        if (firstDeleted == 0) firstDeleted = first + i;
        ++deleted;
        ++i;
        continue;
      }
      std::int32_t end = i;
      for (; end < n && bytes[static_cast<std::size_t>(end) * rl] != '*'; ++end) {
        ++kept;
        if (!visiting) continue;
        FieldsToVars(a, bytes + static_cast<std::size_t>(end) * rl, visit->fields, visit->count);
        visiting = visit->each(kept, visit->context);
      }
      if (firstDeleted != 0 && !copying && !StartCopy()) return false;
      if (copying &&
          !Write(bytes + static_cast<std::size_t>(i) * rl, static_cast<std::size_t>(end - i) * rl))
        return false;
      i = end;
    }
    return true;
  }
};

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
    if (int c = platform::FileWriteAt(copy.handle, RecordPos(a, n), a.recordBuffer.data(),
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
  const std::int64_t end = RecordPos(a, kept + 1);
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
// that replaces the table, written in the same pass that finds the deleted ones.
void PackVisiting(const int* fields, int count, bool (*each)(std::int32_t n, void* context),
                  void* context) {
  if (!RequireTable("Pack")) return;
  WorkArea& a = Current();
  if (a.recCount == 0) return;
  ClearError();
  if (RefuseReadOnly(a, "Pack")) return;
  KeptVisit visit{fields, count, each, context};
  bool visiting = each != nullptr && FieldsInPlan(a, fields, count);
  // The visits convert into the field variables: they are put back after the pass.
  std::vector<unsigned char> vars;
  if (visiting && a.fieldVars != nullptr) {
    try {
      vars.assign(a.fieldVars, a.fieldVars + a.fieldVarsSize);
    } catch (const std::bad_alloc&) {
      visiting = false;
    }
  }
  InvalidateCache(a);
  PackPass pass{a, &visit, "Error packing " + a.fileName};
  pass.visiting = visiting;
  int e =
      ReadRecordBlocks(a, [&pass](std::int32_t first, std::int32_t n, const unsigned char* bytes) {
        return pass.Block(first, n, bytes);
      });
  if (visiting) {
    if (!vars.empty()) std::memcpy(a.fieldVars, vars.data(), vars.size());
    ClearError();
  }
  const bool aborted = pass.aborted;
  PackResult r;
  if (pass.copying) {
    const std::string failText = pass.failText;
    if (aborted) {
      r = DropTableCopy(pass.copy, 0, std::string());
    } else if (pass.failed.code != 0) {
      r = DropTableCopy(pass.copy, pass.failed.code, pass.failed.text);
    } else if (e != 0 || pass.kept + pass.deleted != a.recCount) {
      r = DropTableCopy(pass.copy, e != 0 ? e : kErrUnexpectedEof, ReadFailText(a));
    } else {
      // The header with the new count and today's date, and the end-of-file byte.
      StampHeader(pass.header.data(), a.dbase2, pass.kept);
      const unsigned char eof = kEndOfFile;
      std::size_t done = 0;
      int c = platform::FileWriteAt(pass.copy.handle, pass.writeAt, &eof, 1, &done);
      if (c == 0)
        c = platform::FileWriteAt(pass.copy.handle, 0, pass.header.data(), pass.header.size(),
                                  &done);
      r = c != 0 ? DropTableCopy(pass.copy, c, failText)
                 : InstallTableCopy(a, pass.copy, pass.header.data(), pass.kept, failText);
    }
  } else if (pass.failed.code != 0) {
    r = pass.failed;  // the copy could not be begun
  } else if (e != 0) {
    r = PackResult{e, ReadFailText(a)};
  } else if (pass.deleted > 0) {
    r = PackByCuttingEnd(a, pass.kept);  // every deleted record after the last active one
  }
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
  if (RefuseReadOnly(a, "RewriteRecords")) return;
  if (a.recCount == 0) return;
  PackResult r = RewriteIntoCopy(a, change);
  InvalidateCache(a);
  GoEof(a);
  if (r.code != 0) RaiseStoreError(r.code, r.text);
}

}  // namespace store
