// The table file under a work area: opening it (with the checks and the mending of a cut-off
// append), reading and writing its records, its header, creating and closing it.
#include "store/table.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform/bytes.h"
#include "platform/clock.h"
#include "platform/conout.h"
#include "platform/files.h"
#include "platform/text.h"
#include "platform/video.h"
#include "store/core.h"
#include "store/report_channel.h"
#include "store/table_internal.h"

namespace store {

namespace detail {

WorkArea g_areas[kWorkAreas + 1];
bool g_flushMode = false;
bool g_readOnlyRefusal = false;
std::uint64_t g_tableChanges = 0;

// Record 1 starts right after the header: with headerLength 97 and recordLength 50, record 3 is at
// 97 + 2 * 50 = 197. The sum is done in 64 bits because a large count times the record length does
// not fit in 32.
std::int64_t RecordPos(const WorkArea& a, std::int32_t n) {
  return static_cast<std::int64_t>(a.headerLength) +
         static_cast<std::int64_t>(n - 1) * a.recordLength;
}

// The fields are numbers the plan holds.
bool FieldsInPlan(const WorkArea& a, const int* fields, int count) {
  for (int i = 0; i < count; ++i)
    if (fields[i] < 0 || static_cast<std::size_t>(fields[i]) >= a.plan.size()) return false;
  // Field numbers can index the plan only while it has one entry per field, so any other size is
  // refused.
  return a.plan.size() == a.fields.size();
}

int PlanIndexOfVariable(const WorkArea& a, const void* variable) {
  for (std::size_t f = 0; f < a.plan.size(); ++f)
    if (a.fieldVars + a.plan[f].varsOffset == variable) return static_cast<int>(f);
  return -1;
}

std::string ReadFailText(const WorkArea& a) { return "File:  " + a.fileName + "  [GetDbfRecord]"; }

namespace {

constexpr std::size_t kHeaderBlock = 4129;  // 128 fields: 32 x 129 + 1
constexpr std::size_t kCacheBytes = 64 * 1024;
constexpr int kDbase2HeaderLength = 521;

// The file header and field descriptors as docs/table_format.md lays them out.
constexpr std::size_t kHeaderBytes = 32;  // the header, and each field descriptor
constexpr std::size_t kVersionAt = 0;
constexpr std::size_t kUpdateYearAt = 1;  // year - 1900, then month and day
constexpr std::size_t kUpdateMonthAt = 2;
constexpr std::size_t kUpdateDayAt = 3;
constexpr std::size_t kRecordCountAt = 4;
constexpr std::size_t kHeaderLengthAt = 8;
constexpr std::size_t kRecordLengthAt = 10;
constexpr std::size_t kUpdatedBytes = 8;  // version, date and count: all that is rewritten
constexpr std::size_t kFieldNameAt = 0;
constexpr std::size_t kFieldTypeAt = 11;
constexpr std::size_t kFieldLengthAt = 16;
constexpr std::size_t kFieldDecimalsAt = 17;
// The dBASE II header: 16-byte descriptors from offset 8.
constexpr std::size_t kDbase2RecordCountAt = 1;
constexpr std::size_t kDbase2UpdateMonthAt = 3;  // then day and year - 1900
constexpr std::size_t kDbase2UpdateDayAt = 4;
constexpr std::size_t kDbase2UpdateYearAt = 5;
constexpr std::size_t kDbase2RecordLengthAt = 6;
constexpr std::size_t kDbase2FieldsAt = 8;
constexpr std::size_t kDbase2FieldBytes = 16;
constexpr std::size_t kDbase2FieldLengthAt = 12;
constexpr std::size_t kDbase2FieldDecimalsAt = 15;
constexpr unsigned char kVersion = 0x03;
constexpr unsigned char kVersionWithMemo = 0x83;
constexpr unsigned char kVersionDbase2 = 0x02;
constexpr unsigned char kHeaderEnd = 0x0D;
constexpr unsigned char kFileEnd = 0x1A;

bool g_initialised = false;

using platform::GetLe16;
using platform::GetLe32;
using platform::PutLe16;
using platform::PutLe32;

void ExitHandler() {
  // A failure while closing must not halt again from inside exit().
  HaltOnErrors = false;
  CloseDatabases();
  CloseReportChannel();
}

std::string NotDbase(const WorkArea& a) { return a.fileName + " is not a dBASE database."; }

// Whole records found beyond the header's count are records whose append was interrupted
// between the record and the header: they are taken in, as far as their deletion bytes look
// like records. A cut-off record after them (a write that ran out of space) is cut away and
// the end-of-file byte put back. Writable files get the count on disk, after the records
// are committed; a read-only one only in memory. Answers the count to use, or -1 with the
// error code in *error.
std::int64_t RecoverTail(WorkArea& a, int fd, std::uint32_t count, std::int64_t fileSize,
                         int* error) {
  *error = 0;
  // Being 64-bit, it makes the products with count below 64-bit too.
  const std::int64_t rl = a.recordLength;
  std::int64_t end = static_cast<std::int64_t>(a.headerLength) + count * rl;
  std::int64_t tail = fileSize - end;
  if (a.dbase2 || tail <= 0) return count;
  unsigned char last = 0;
  std::size_t got = 0;
  if (tail == 1) return count;  // the end-of-file byte, or a byte that will be overwritten
  std::int64_t adopted = 0;
  // With a header of 97, records of 50, a count of 10 and a size of 720, end is 597 and the tail
  // 123 bytes. That makes 2 whole records; when both are adopted newEnd is 697, and the 23 bytes
  // left are a cut-off record.
  std::int64_t whole = tail / rl;
  // The limit keeps the total within the signed 32-bit recCount.
  while (adopted < whole && count + adopted < 0x7FFFFFFF) {
    unsigned char flag = 0;
    if (int e = platform::FileReadAt(fd, end + adopted * rl, &flag, 1, &got)) {
      *error = e;
      return -1;
    }
    // The first byte that is no deletion mark ends the adoption, even if later records would pass.
    if (got != 1 || (flag != ' ' && flag != '*')) break;
    ++adopted;
  }
  std::int64_t newEnd = end + adopted * rl;
  std::int64_t rest = fileSize - newEnd;
  bool cut = false;
  // When the adoption stopped early, the bytes that follow do not look like records, so they are
  // left untouched.
  if (adopted == whole && rest > 0) {
    if (rest == 1) {
      if (int e = platform::FileReadAt(fd, newEnd, &last, 1, &got)) {
        *error = e;
        return -1;
      }
      // A single byte left over is either the proper end-of-file byte or the first byte of a
      // record that was cut off.
      cut = last != 0x1A;
    } else {
      cut = true;
    }
  }
  if (adopted == 0 && !cut) return count;
  if (a.readOnly) return count + adopted;
  if (cut) {
    unsigned char eof = 0x1A;
    std::size_t done = 0;
    // One byte past the last record is kept, and the write that follows turns it into the
    // end-of-file byte.
    if (int e = platform::FileTruncate(fd, newEnd + 1)) {
      *error = e;
      return -1;
    }
    if (int e = platform::FileWriteAt(fd, newEnd, &eof, 1, &done)) {
      *error = e;
      return -1;
    }
  }
  // The records must be on disk before the header counts them; the other way round, a crash
  // between the two could leave a count without its records.
  if (platform::FileCommit(fd) != 0) {
    *error = 219;
    return -1;
  }
  if (adopted > 0) {
    // a.recCount is not set yet at this point, so the new count is passed in rather than taken
    // from the area.
    StampHeader(a.headerCopy, a.dbase2, static_cast<std::int32_t>(count + adopted));
    std::size_t done = 0;
    if (int e = platform::FileWriteAt(fd, 0, a.headerCopy, 8, &done)) {
      *error = e;
      return -1;
    }
    if (platform::FileCommit(fd) != 0) {
      *error = 219;
      return -1;
    }
  }
  return count + adopted;
}

// The cache is allocated at the first read that needs it. On false, ReadRecordRaw reads single
// records straight into the record buffer.
bool CacheReady(WorkArea& a) {
  if (!a.cache.empty()) return true;
  // Record lengths are 16-bit, so the cache always holds at least one record.
  static_assert(kCacheBytes > 0xFFFF);
  try {
    a.cache.resize(kCacheBytes);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// After a successful write of `count` bytes at record n, offset `within` of the record.
void UpdateCache(WorkArea& a, std::int32_t n, std::size_t within, const unsigned char* data,
                 std::size_t count) {
  // Keeps a cached record equal to the file: with cacheFirst 100, records of 50 and n 103, the
  // bytes go to offset 150 plus within. Records outside the window need nothing.
  if (n >= a.cacheFirst && n < a.cacheFirst + a.cacheCount)
    std::memcpy(&a.cache[static_cast<std::size_t>(n - a.cacheFirst) * a.recordLength + within],
                data, count);
}

int FieldNumber(std::string_view name) {
  EnsureInit();
  WorkArea& a = Current();
  // Answers the field's position counted from 0, and -1 for an unknown name or no table, so 0 is a
  // valid field.
  if (!a.inUse) return -1;
  std::string wanted = platform::AsciiUpperCase(name);
  for (std::size_t i = 0; i < a.fields.size(); ++i)
    if (wanted == a.fields[i].Name) return static_cast<int>(i);
  return -1;
}

// GoRecord converting only some fields: what an index build needs for its keys.
void GoRecordFields(std::int32_t n, const int* fields, int count) {
  EnsureInit();
  WorkArea& a = Current();
  // Whatever the short way cannot handle, such as a number out of range or an unusable field list,
  // is left to GoRecord.
  if (!a.inUse || n < 1 || n > a.recCount || !FieldsInPlan(a, fields, count)) {
    GoRecord(n);
    return;
  }
  if (GetDbfRecord(a, n)) FieldsToVars(a, a.recordBuffer.data(), fields, count);
}

constexpr std::int32_t kScanTick = 256;

// Records 1..RecCount in order, as GoRecordFields would visit them one by one, but read
// straight from blocks of whole records (the record buffer is not filled) and with the
// activity mark turned once every kScanTick records.
int ScanRecordFields(const int* fields, int count, bool (*each)(std::int32_t n, void* context),
                     void* context) {
  EnsureInit();
  WorkArea& a = Current();
  if (!a.inUse || !FieldsInPlan(a, fields, count)) return -1;
  ClearError();
  const std::size_t rl = a.recordLength;
  int e = ReadRecordBlocks(a, [&](std::int32_t first, std::int32_t n, const unsigned char* bytes) {
    for (std::int32_t i = 0; i < n; ++i) {
      std::int32_t rec = first + i;
      if (rec % kScanTick == 1) ActivityTick();
      if (ErrorCode != 0) {  // what the key maker may have raised, as the next move clears it
        ErrorCode = 0;
        ErrorText.clear();
      }
      a.atEof = a.atBof = false;
      a.recNo = rec;
      FieldsToVars(a, bytes + static_cast<std::size_t>(i) * rl, fields, count);
      if (!each(rec, context)) return false;
    }
    return true;
  });
  if (e == platform::kDosNotEnoughMemory) return -1;
  if (e != 0) RaiseStoreError(e, ReadFailText(a));
  return 0;
}

}  // namespace
}  // namespace detail

bool SumNumberFields(const void* const* variables, int count, std::int64_t* sums,
                     std::int64_t* records) {
  using namespace detail;
  EnsureInit();
  WorkArea& a = Current();
  if (!a.inUse || a.fieldVars == nullptr || a.filter != nullptr || a.decodeSome ||
      a.plan.size() != a.fields.size())
    return false;
  if (IndexSlots.IndexActive != nullptr && IndexSlots.IndexActive()) return false;
  std::vector<NumberSum> fields;
  fields.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const unsigned char* v = static_cast<const unsigned char*>(variables[i]);
    int at = PlanIndexOfVariable(a, v);
    const FieldPlan* found = at < 0 ? nullptr : &a.plan[static_cast<std::size_t>(at)];
    if (found == nullptr || (found->type != 'S' && found->type != 'N' && found->type != 'M'))
      return false;
    fields.emplace_back(*found);
  }
  ClearError();
  const std::size_t rl = a.recordLength;
  const bool skipDeleted = DeletedFilterOn;
  std::int64_t counted = 0;
  int e = ReadRecordBlocks(a, [&](std::int32_t first, std::int32_t n, const unsigned char* bytes) {
    // The activity mark turns as a walk through the records turns it, once a kScanTick.
    for (std::int32_t done = 0; done < n;) {
      std::int32_t rec = first + done;
      std::int32_t run = std::min(n - done, kScanTick - (rec - 1) % kScanTick);
      if ((rec - 1) % kScanTick == 0) ActivityTick();
      SumNumbers(bytes + static_cast<std::size_t>(done) * rl, run, rl, skipDeleted, fields.data(),
                 count, &counted);
      done += run;
    }
    return true;
  });
  for (int i = 0; i < count; ++i) sums[i] += fields[static_cast<std::size_t>(i)].sum;
  *records += counted;
  if (e != 0) {
    RaiseStoreError(e, e == platform::kDosNotEnoughMemory
                           ? "Not enough memory to read " + a.fileName + "  [SumNumberFields]"
                           : ReadFailText(a));
    return true;
  }
  GoEof(a);
  return true;
}

namespace detail {
namespace {

void InstallTableSlots() {
  TableSlots.RecNo = [] { return RecNo(); };
  TableSlots.RecCount = [] { return RecCount(); };
  TableSlots.GoRecord = [](std::int32_t n) { GoRecord(n); };
  TableSlots.IsVisible = [] { return IsVisible(); };
  TableSlots.FileName = [] { return FileName(); };
  TableSlots.ActivityTick = [] { ActivityTick(); };
  TableSlots.FieldNumber = [](std::string_view name) { return FieldNumber(name); };
  TableSlots.GoRecordFields = [](std::int32_t n, const int* fields, int count) {
    GoRecordFields(n, fields, count);
  };
  TableSlots.ScanRecordFields = [](const int* fields, int count,
                                   bool (*each)(std::int32_t n, void* context), void* context) {
    return ScanRecordFields(fields, count, each, context);
  };
  TableSlots.PackVisiting = [](const int* fields, int count,
                               bool (*each)(std::int32_t n, void* context),
                               void* context) { PackVisiting(fields, count, each, context); };
  TableSlots.ChangeCount = [] { return g_tableChanges; };
}

// The slots are plain pointers, safe to fill before main, so the index engine finds them
// even when it runs before the first table call. The exit handler waits for that call:
// registered then, it runs before the globals it touches are destroyed.
const bool kSlotsInstalled = (InstallTableSlots(), true);

}  // namespace

// Drops what USE tied to the area: the caller's variables, the filter and the alias. What belongs
// to the open file is dropped by FreeTable.
void ResetArea(WorkArea& a) {
  a.inUse = false;
  a.fieldVars = nullptr;
  a.fieldVarsSize = 0;
  a.filter = nullptr;
  a.alias.clear();
}

void FreeTable(WorkArea& a) {
  ++g_tableChanges;
  a.state = TableState::Closed;
  a.dataFile = -1;
  a.recordBuffer.clear();
  a.recordBuffer.shrink_to_fit();
  a.fields.clear();
  a.plan.clear();
  a.shortFields.clear();
  a.shortsChanged.clear();
  a.shortsConverted = false;
  a.varsLeft.clear();
  a.varsLeftValid = false;
  a.textFields.clear();
  a.otherFields.clear();
  a.partTexts.clear();
  a.partOthers.clear();
  a.partShorts.clear();
  a.decodeSome = false;
  a.cache.clear();
  a.cache.shrink_to_fit();
  a.cacheFirst = a.cacheCount = 0;
  a.lastRead = 0;
  a.sequentialRun = 0;
  a.recCount = a.recNo = 0;
  a.atEof = a.atBof = false;
}

// A name with a "." comes back unchanged; any other loses its trailing blanks first, so "LOG  "
// gives "LOG.DBF".
std::string WithDbfExtension(std::string_view name) {
  if (name.find('.') != std::string_view::npos) return std::string(name);
  return platform::TrimBlanksRight(name) + ".DBF";
}

// The last path component before its first ".": "C:\LOG\PILOT.TBL" gives PILOT. "/" counts
// as a separator too, since data paths on this system use it.
std::string AliasOf(const std::string& fileName) {
  std::size_t start = fileName.find_last_of(":\\/");
  std::string base = start == std::string::npos ? fileName : fileName.substr(start + 1);
  std::size_t dot = base.find('.');
  if (dot != std::string::npos) base.resize(dot);
  // An alias has at most 10 characters, so two longer file names that share their first 10 get the
  // same alias.
  if (base.size() > 10) base.resize(10);
  return base;
}

// The form in which aliases are compared: "Pilot " and "PILOT" count as the same.
std::string AliasKey(std::string_view alias) {
  return platform::AsciiUpperCase(platform::TrimBlanksRight(alias));
}

bool ValidType(char t) { return t == 'C' || t == 'D' || t == 'L' || t == 'M' || t == 'N'; }

// Opens a.fileName and reads its header and descriptors. Returns false with the error
// raised and the file closed. A file that cannot be opened for writing because it or its
// folder is read-only is opened for reading. With `lock` the file is locked against other
// programs; error 33 when one of them holds it.
bool OpenDbf(WorkArea& a, bool lock) {
  a.fileName = WithDbfExtension(a.fileName);
  a.readOnly = false;
  a.locked = false;
  int fd = -1;
  if (int e = platform::FileOpen(a.fileName, platform::OpenMode::ReadWrite, &fd)) {
    bool readOnly = e == 5 && platform::LastRefusalReadOnly();
    if (!readOnly || platform::FileOpen(a.fileName, platform::OpenMode::Read, &fd) != 0) {
      RaiseStoreError(e, "Failure to open " + a.fileName + " [OpenDbf]");
      return false;
    }
    a.readOnly = true;
  }
  if (lock) {
    if (int e = platform::FileLockExclusive(fd)) {
      platform::FileClose(fd);
      RaiseStoreError(e, "File: " + a.fileName + " is open in another FLYNOTE. [OpenDbf]");
      return false;
    }
    a.locked = true;
  }
  auto fail = [&](int code, const std::string& text) {
    platform::FileClose(fd);
    FreeTable(a);
    RaiseStoreError(code, text);
    return false;
  };
  std::vector<unsigned char> header;
  std::int64_t fileSize = 0;
  std::size_t got = 0;
  try {
    header.assign(kHeaderBlock, 0);
  } catch (const std::bad_alloc&) {
    return fail(kErrNoMemory, "Not enough memory to open " + a.fileName);
  }
  if (int e = platform::FileReadAt(fd, 0, header.data(), kHeaderBlock, &got))
    return fail(e, "Error reading " + a.fileName);
  if (got < 1) return fail(kErrNotDbase, NotDbase(a));
  unsigned char version = header[kVersionAt];
  std::size_t descStart = kHeaderBytes, descSize = kHeaderBytes;
  std::uint32_t count = 0;
  if (version == kVersion || version == kVersionWithMemo) {
    if (got < kHeaderBytes) return fail(kErrNotDbase, NotDbase(a));
    a.dbase2 = false;
    a.hasMemo = version == kVersionWithMemo;
    count = GetLe32(&header[kRecordCountAt]);
    a.headerLength = GetLe16(&header[kHeaderLengthAt]);
    if (got < a.headerLength || a.headerLength < kHeaderBytes + 1) {
      return fail(kErrNotDbase, NotDbase(a));
    }
    a.recordLength = GetLe16(&header[kRecordLengthAt]);
  } else if (version == kVersionDbase2) {
    a.dbase2 = true;
    a.hasMemo = false;
    count = GetLe16(&header[kDbase2RecordCountAt]);
    a.headerLength = kDbase2HeaderLength;
    if (got < a.headerLength) return fail(kErrNotDbase, NotDbase(a));
    a.recordLength = GetLe16(&header[kDbase2RecordLengthAt]);
    descStart = kDbase2FieldsAt;
    descSize = kDbase2FieldBytes;
  } else {
    return fail(kErrNotDbase, NotDbase(a));
  }
  if (count > 0x7FFFFFFFu || a.recordLength == 0) return fail(kErrNotDbase, NotDbase(a));
  try {
    a.recordBuffer.assign(a.recordLength, ' ');
  } catch (const std::bad_alloc&) {
    return fail(kErrNoMemory, "Not enough memory to open " + a.fileName);
  }
  a.state = TableState::Unchanged;
  std::memcpy(a.headerCopy, header.data(), kHeaderBytes);

  std::vector<FieldDesc> fields;
  std::uint32_t position = 1;
  std::size_t p = descStart;
  bool terminated = false;
  while (p < a.headerLength) {
    if (header[p] == kHeaderEnd) {
      terminated = true;
      break;
    }
    // A descriptor must lie wholly inside the header, before the terminator.
    if (p + descSize >= a.headerLength || fields.size() >= kMaxFields)
      return fail(kErrNotDbase, NotDbase(a));
    FieldDesc f{};
    std::size_t n = 0;
    while (n < 11 && header[p + kFieldNameAt + n] != 0) {
      f.Name[n] = static_cast<char>(header[p + kFieldNameAt + n]);
      ++n;
    }
    f.Type = static_cast<char>(header[p + kFieldTypeAt]);
    f.Length = header[p + (a.dbase2 ? kDbase2FieldLengthAt : kFieldLengthAt)];
    f.Decimals = header[p + (a.dbase2 ? kDbase2FieldDecimalsAt : kFieldDecimalsAt)];
    f.Offset = static_cast<std::uint16_t>(position);
    if (!ValidType(f.Type)) {
      return fail(kErrFieldType, std::string("Field: ") + f.Name + " [" + std::string(1, f.Type) +
                                     "] in " + a.fileName + " is not a valid field type.");
    }
    position += f.Length;
    fields.push_back(f);
    p += descSize;
  }
  if (!terminated || position != a.recordLength) return fail(kErrNotDbase, NotDbase(a));
  if (int e = platform::FileSize(fd, &fileSize)) return fail(e, "Error reading " + a.fileName);
  if (static_cast<std::int64_t>(a.headerLength) +
          static_cast<std::int64_t>(count) * a.recordLength >
      fileSize)
    return fail(kErrNotDbase, NotDbase(a));
  a.fields = std::move(fields);
  if (!BuildPlan(a)) return fail(kErrNotDbase, NotDbase(a));
  int tailError = 0;
  std::int64_t recovered = RecoverTail(a, fd, count, fileSize, &tailError);
  if (recovered < 0) return fail(tailError, "File:  " + a.fileName + " [OpenDbf]");
  count = static_cast<std::uint32_t>(recovered);
  a.dataFile = fd;
  a.recCount = static_cast<std::int32_t>(count);
  ++g_tableChanges;
  a.atEof = a.atBof = false;
  a.cacheFirst = a.cacheCount = 0;
  a.lastRead = 0;
  if (a.recCount > 0) {
    a.recNo = 1;
  } else {
    a.recNo = 0;
    a.atEof = a.atBof = true;
  }
  return true;
}

// Reads past the cache and the record buffer and changes neither. Answers 0 at the end of the
// table or when visit returns false, otherwise the error code. The bytes given to visit are
// overwritten by the next block.
int ReadRecordBlocks(WorkArea& a, const std::function<bool(std::int32_t first, std::int32_t n,
                                                           const unsigned char* bytes)>& visit) {
  constexpr std::size_t kBlockBytes = 256 * 1024;
  const std::size_t rl = a.recordLength;
  // Whole records per block: records of 100 bytes give 262144 / 100 = 2621. At least 1, so that
  // the loop moves forward.
  const std::int32_t per =
      rl == 0 || rl > kBlockBytes ? 1 : static_cast<std::int32_t>(kBlockBytes / rl);
  std::unique_ptr<unsigned char[]> block(new (std::nothrow) unsigned char[per * rl]);
  if (block == nullptr) return platform::kDosNotEnoughMemory;
  for (std::int32_t first = 1; first <= a.recCount; first += per) {
    std::int32_t n = a.recCount - first + 1 < per ? a.recCount - first + 1 : per;
    std::size_t want = static_cast<std::size_t>(n) * rl, got = 0;
    int e = platform::FileReadAt(a.dataFile, RecordPos(a, first), block.get(), want, &got);
    // A short read without an error code means the file ends before the count says so.
    if (e == 0 && got < want) e = kErrUnexpectedEof;
    std::int32_t whole = static_cast<std::int32_t>(got / rl);
    // Whole records that arrived are still visited before an error is returned. If visit stops the
    // scan among them, the answer is 0 and the error is not reported.
    if (whole > 0 && !visit(first, whole < n ? whole : n, block.get())) return 0;
    if (e != 0) return e;
  }
  return 0;
}

void EnsureInit() {
  if (g_initialised) return;
  // Set before the work, so a call that comes back here during the setup returns at once.
  g_initialised = true;
  InitStoreCore();
  InstallTableSlots();
  // Registered once, on the first call, so that open tables are closed when the program exits
  // without closing them.
  std::atexit(ExitHandler);
}

bool RequireTable(const char* op) {
  EnsureInit();
  if (Current().inUse) return true;
  RaiseStoreError(kErrNoDatabase, std::string("No database in use [") + op + "]");
  return false;
}

// A count of 0 makes every window test fail, so the next read goes to the file. With lastRead 0, a
// read of record 1 counts as a step forward.
void InvalidateCache(WorkArea& a) {
  a.cacheFirst = a.cacheCount = 0;
  a.lastRead = 0;
}

// Fills the record buffer with record n and answers an error code, raising nothing. The caller
// must keep n within 1..recCount.
int ReadRecordRaw(WorkArea& a, std::int32_t n) {
  std::size_t rl = a.recordLength;
  // A hit leaves sequentialRun alone, so the run counts the fetches of a walk and not its records.
  if (n >= a.cacheFirst && n < a.cacheFirst + a.cacheCount) {
    std::memcpy(a.recordBuffer.data(), &a.cache[static_cast<std::size_t>(n - a.cacheFirst) * rl],
                rl);
    a.lastRead = n;
    return 0;
  }
  // Read ahead only along a sequential walk, more the longer it goes on; a jump (index
  // order, GO) reads one record.
  std::int32_t first = n, last = n;
  bool cached = CacheReady(a);
  if (cached) {
    bool forward = n == a.lastRead + 1, backward = n == a.lastRead - 1;
    a.sequentialRun = forward || backward ? a.sequentialRun + 1 : 0;
    std::int32_t span = static_cast<std::int32_t>(a.cache.size() / rl);
    // A walk from record 1 fetches 8 << 1 = 16 records, then at record 17 another 8 << 2 = 32, and
    // so on. The shift stops at 12, and the span at what the cache holds: 655 records of 100
    // bytes.
    std::int32_t grown = 8 << (a.sequentialRun < 12 ? a.sequentialRun : 12);
    if (grown < span) span = grown;
    if (forward) {
      last = n + span - 1 > a.recCount ? a.recCount : n + span - 1;
    } else if (backward) {
      // Walking backward, the window ends at n, so the records wanted next are already in it.
      first = n - span + 1 < 1 ? 1 : n - span + 1;
    }
  }
  a.lastRead = n;
  std::size_t got = 0;
  if (!cached) {
    int e = platform::FileReadAt(a.dataFile, RecordPos(a, n), a.recordBuffer.data(), rl, &got);
    if (e) return e;
    return got < rl ? kErrUnexpectedEof : 0;
  }
  std::size_t want = static_cast<std::size_t>(last - first + 1) * rl;
  int e = platform::FileReadAt(a.dataFile, RecordPos(a, first), a.cache.data(), want, &got);
  if (e) {
    // A failed read may have overwritten part of the cache, so the old window no longer holds.
    InvalidateCache(a);
    return e;
  }
  a.cacheFirst = first;
  // Counted from what arrived, so a record cut off by the end of the file never counts as cached.
  a.cacheCount = static_cast<std::int32_t>(got / rl);
  // Record n itself is incomplete. The bytes that exist are copied, the rest of the buffer keeps
  // its former content, and the error tells the caller.
  if (n - first >= a.cacheCount) {
    std::size_t have = got - static_cast<std::size_t>(n - first) * rl;
    if (got > static_cast<std::size_t>(n - first) * rl)
      std::memcpy(a.recordBuffer.data(), &a.cache[static_cast<std::size_t>(n - first) * rl], have);
    return kErrUnexpectedEof;
  }
  std::memcpy(a.recordBuffer.data(), &a.cache[static_cast<std::size_t>(n - first) * rl], rl);
  return 0;
}

bool GetDbfRecord(WorkArea& a, std::int32_t n) {
  ClearError();
  if (n < 1 || n > a.recCount) {
    RaiseStoreError(kErrBeyondRange, "Invalid record number = " + std::to_string(n) + " (" +
                                         a.fileName + ")  [GetDbfRecord]");
    return false;
  }
  ActivityTick();
  a.atEof = a.atBof = false;
  int e = ReadRecordRaw(a, n);
  a.recNo = n;
  if (e) {
    RaiseStoreError(e, ReadFailText(a));
    return false;
  }
  return true;
}

int WriteRecordRaw(WorkArea& a, std::int32_t n) {
  ++g_tableChanges;
  std::size_t done = 0;
  int e = platform::FileWriteAt(a.dataFile, RecordPos(a, n), a.recordBuffer.data(), a.recordLength,
                                &done);
  if (e) {
    InvalidateCache(a);
    return e;
  }
  UpdateCache(a, n, 0, a.recordBuffer.data(), a.recordLength);
  return 0;
}

// Does nothing outside flush mode. Every commit failure is answered with the same code, whatever
// its cause.
int FlushFile(WorkArea& a) {
  if (!g_flushMode) return 0;
  return platform::FileCommit(a.dataFile) ? kErrDuplicateHandle : 0;
}

// Changes only the date and the count in memory; writing is left to the caller. The year is kept
// in one byte less 1900, so 2024 becomes 124. The dBASE II header has the month first and the year
// last.
void StampHeader(unsigned char* h, bool dbase2, std::int32_t count) {
  platform::CalendarDate today = platform::SystemDate();
  if (dbase2) {
    PutLe16(&h[kDbase2RecordCountAt], static_cast<std::uint32_t>(count));
    h[kDbase2UpdateMonthAt] = static_cast<unsigned char>(today.month);
    h[kDbase2UpdateDayAt] = static_cast<unsigned char>(today.day);
    h[kDbase2UpdateYearAt] = static_cast<unsigned char>(today.year - 1900);
  } else {
    h[kUpdateYearAt] = static_cast<unsigned char>(today.year - 1900);
    h[kUpdateMonthAt] = static_cast<unsigned char>(today.month);
    h[kUpdateDayAt] = static_cast<unsigned char>(today.day);
    PutLe32(&h[kRecordCountAt], static_cast<std::uint32_t>(count));
  }
}

int UpdateHeader(WorkArea& a) {
  ++g_tableChanges;
  unsigned char* h = a.headerCopy;
  StampHeader(h, a.dbase2, a.recCount);
  std::size_t done = 0;
  return platform::FileWriteAt(a.dataFile, 0, h, kUpdatedBytes, &done);
}

// Puts back the bytes an append overwrote and cuts what it added, so the file is again
// exactly as it was before the append.
void UndoAppend(WorkArea& a, std::int64_t at, const std::vector<unsigned char>& before,
                std::int64_t sizeBefore) {
  ++g_tableChanges;
  std::size_t done = 0;
  platform::FileTruncate(a.dataFile, sizeBefore);
  if (!before.empty()) platform::FileWriteAt(a.dataFile, at, before.data(), before.size(), &done);
  InvalidateCache(a);
}

bool RefuseReadOnly(WorkArea& a, const char* op) {
  g_readOnlyRefusal = a.readOnly;
  if (!a.readOnly) return false;
  RaiseStoreError(5, "File:  " + a.fileName + " is read-only. [" + op + "]");
  return true;
}

bool AppendImages(WorkArea& a, const unsigned char* records, std::int32_t count,
                  const std::string& text, bool* written) {
  if (count <= 0) return true;
  ++g_tableChanges;
  // The records and the end-of-file byte go in first, in one write; in flush mode they are
  // committed before the header takes the new count, which is committed in turn, so no
  // order the disk may choose gives a count without its records. A write that fails puts
  // the file back as it was: no cut-off record is left behind.
  std::int32_t target = a.recCount + 1;
  std::size_t rl = a.recordLength;
  std::size_t bytes = static_cast<std::size_t>(count) * rl;
  std::int64_t at = RecordPos(a, target);
  std::int64_t sizeBefore = 0;
  if (int e = platform::FileSize(a.dataFile, &sizeBefore)) {
    RaiseStoreError(e, text);
    return false;
  }
  std::vector<unsigned char> before;
  if (sizeBefore > at) {
    std::int64_t keep = sizeBefore - at < static_cast<std::int64_t>(bytes + 1)
                            ? sizeBefore - at
                            : static_cast<std::int64_t>(bytes + 1);
    before.resize(static_cast<std::size_t>(keep));
    std::size_t got = 0;
    if (int e = platform::FileReadAt(a.dataFile, at, before.data(), before.size(), &got)) {
      RaiseStoreError(e, text);
      return false;
    }
    before.resize(got);
  }
  std::vector<unsigned char> image(bytes + 1);
  std::memcpy(image.data(), records, bytes);
  image[bytes] = 0x1A;
  std::size_t done = 0;
  if (int e = platform::FileWriteAt(a.dataFile, at, image.data(), bytes + 1, &done)) {
    UndoAppend(a, at, before, sizeBefore);
    RaiseStoreError(e, text);
    return false;
  }
  std::int32_t last = a.recCount + count;
  const unsigned char* lastImage = records + bytes - rl;
  for (std::int32_t i = 0; i < count; ++i)
    UpdateCache(a, target + i, 0, records + static_cast<std::size_t>(i) * rl, rl);
  if (g_flushMode) {
    std::string commitText = "File:  " + a.fileName + " [Append]";
    if (platform::FileCommit(a.dataFile) != 0) {
      UndoAppend(a, at, before, sizeBefore);
      RaiseStoreError(219, commitText);
      return false;
    }
    std::int32_t countBefore = a.recCount;
    a.recCount = last;
    int h = UpdateHeader(a);
    if (h == 0 && platform::FileCommit(a.dataFile) != 0) h = 219;
    if (h != 0) {
      a.recCount = countBefore;
      UpdateHeader(a);
      UndoAppend(a, at, before, sizeBefore);
      RaiseStoreError(h, commitText);
      return false;
    }
    a.recNo = last;
    if (a.state != TableState::Rewritten) a.state = TableState::Unchanged;
    if (lastImage != a.recordBuffer.data()) std::memcpy(a.recordBuffer.data(), lastImage, rl);
    if (written) *written = true;
    return true;
  }
  a.recCount = last;
  a.recNo = last;
  a.state = TableState::Appended;
  if (lastImage != a.recordBuffer.data()) std::memcpy(a.recordBuffer.data(), lastImage, rl);
  if (written) *written = true;
  return true;
}

bool PutDbfRecord(WorkArea& a, std::int32_t n, bool* written) {
  ClearError();
  if (written) *written = false;
  std::string text = "File:  " + a.fileName + " [PutDbfRecord]";
  if (RefuseReadOnly(a, "PutDbfRecord")) return false;
  ActivityTick();
  if (n > a.recCount) return AppendImages(a, a.recordBuffer.data(), 1, text, written);
  if (int e = WriteRecordRaw(a, n)) {
    RaiseStoreError(e, text);
    return false;
  }
  if (written) *written = true;
  if (a.state != TableState::Appended) a.state = TableState::Rewritten;
  if (int f = FlushFile(a)) {
    RaiseStoreError(f, text);
    return false;
  }
  return true;
}

bool WriteDeleteFlag(WorkArea& a, std::int32_t n) {
  ClearError();
  if (RefuseReadOnly(a, "DeleteRec")) return false;
  std::string text = "File:  " + a.fileName + " [DeleteRec or RecallRec]";
  ActivityTick();
  ++g_tableChanges;
  std::size_t done = 0;
  if (int e = platform::FileWriteAt(a.dataFile, RecordPos(a, n), a.recordBuffer.data(), 1, &done)) {
    InvalidateCache(a);
    RaiseStoreError(e, text);
    return false;
  }
  UpdateCache(a, n, 0, a.recordBuffer.data(), 1);
  if (n > a.recCount) {
    a.recCount = n;
    a.state = TableState::Appended;
  } else if (a.state != TableState::Appended) {
    a.state = TableState::Rewritten;
  }
  if (int f = FlushFile(a)) {
    RaiseStoreError(f, text);
    return false;
  }
  return true;
}

void CloseDbf(WorkArea& a) {
  ClearError();
  // No file is open here, so there is nothing to write and only memory to drop.
  if (a.dataFile < 0) {
    FreeTable(a);
    return;
  }
  int e = 0;
  // Records appended out of flush mode are committed before the header that counts them.
  if (!a.readOnly && a.state == TableState::Appended && platform::FileCommit(a.dataFile) != 0)
    e = 219;
  // An unchanged table is not written at all, so merely reading it leaves its date alone. After a
  // failed commit the header is not written either, so it keeps the old count.
  if (e == 0 && !a.readOnly &&
      (a.state == TableState::Rewritten || a.state == TableState::Appended)) {
    e = UpdateHeader(a);
    if (e == 0 && a.state == TableState::Appended) {
      unsigned char eof = kFileEnd;
      std::size_t done = 0;
      // The position of the record after the last one is the first byte past the data.
      e = platform::FileWriteAt(a.dataFile, RecordPos(a, a.recCount + 1), &eof, 1, &done);
    }
  }
  // The handle is released whatever happened, so a failed close leaks nothing.
  int c = platform::FileClose(a.dataFile);
  // The first failure is the one reported; an error from closing counts only when nothing went
  // wrong before.
  if (e == 0) e = c;
  std::string name = a.fileName;
  FreeTable(a);
  // Raised last, when the handle and the memory are already released.
  if (e) RaiseStoreError(e, "File:  " + name + " [CloseDbf]");
}

bool CreateDbf(WorkArea& a, std::string_view name, int count, FieldDesc* fields) {
  std::vector<unsigned char> image(4130, 0);
  std::uint32_t headerLength = kHeaderBytes * (static_cast<std::uint32_t>(count) + 1) + 1;
  image[kHeaderBytes * (count + 1)] = kHeaderEnd;
  PutLe16(&image[kHeaderLengthAt], headerLength);
  std::uint32_t recordLength = 1;
  bool memo = false;
  for (int i = 1; i <= count; ++i) {
    FieldDesc& f = fields[i - 1];
    for (char& c : f.Name) c = platform::AsciiUpper(c);
    f.Type = platform::AsciiUpper(f.Type);
    if (f.Type == 'L') f.Length = 1;
    if (f.Type == 'D') f.Length = 8;
    if (f.Type == 'M') {
      f.Length = 10;
      memo = true;
    }
    if (f.Type != 'N') f.Decimals = 0;
    unsigned char* desc = &image[kHeaderBytes * i];
    for (int k = 0; k < 10 && f.Name[k] != 0; ++k)
      desc[kFieldNameAt + k] = static_cast<unsigned char>(f.Name[k]);
    desc[kFieldTypeAt] = static_cast<unsigned char>(f.Type);
    desc[kFieldLengthAt] = f.Length;
    desc[kFieldDecimalsAt] = f.Decimals;
    f.Offset = static_cast<std::uint16_t>(recordLength);
    recordLength += f.Length;
  }
  image[kVersionAt] = memo ? kVersionWithMemo : kVersion;
  PutLe16(&image[kRecordLengthAt], recordLength);
  // Closing a freshly created table stamps the date and a count of 0 and puts the
  // end-of-file byte right after the header; the image carries them from the start.
  platform::CalendarDate today = platform::SystemDate();
  image[kUpdateYearAt] = static_cast<unsigned char>(today.year - 1900);
  image[kUpdateMonthAt] = static_cast<unsigned char>(today.month);
  image[kUpdateDayAt] = static_cast<unsigned char>(today.day);
  image[headerLength] = kFileEnd;

  // Written under the name of a copy and renamed into place, so that a crash never leaves
  // an empty or half-written table under the table's name.
  std::string fileName(name);
  std::string copyName = platform::ReplacementNameOf(fileName);
  std::string text = "Error writing " + fileName + ". [CreateDbf]";
  ++g_tableChanges;
  int fd = -1;
  if (int e = platform::FileCreate(copyName, &fd)) {
    RaiseStoreError(e, text);
    return false;
  }
  std::size_t done = 0;
  int e = platform::FileWriteAt(fd, 0, image.data(), headerLength + 1, &done);
  if (e == 0 && platform::FileCommit(fd) != 0) e = 219;
  int c = platform::FileClose(fd);
  if (e == 0) e = c;
  if (e == 0) e = platform::FileReplace(copyName, fileName);
  if (e != 0) platform::FileErase(copyName);
  a.fileName = fileName;
  FreeTable(a);
  if (e) {
    RaiseStoreError(e, text);
    return false;
  }
  ErrorCode = 0;
  return true;
}

}  // namespace detail

}  // namespace store
