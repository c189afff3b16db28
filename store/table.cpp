#include "store/table.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "platform/clock.h"
#include "platform/conout.h"
#include "platform/files.h"
#include "platform/video.h"
#include "store/core.h"
#include "store/report_channel.h"
#include "store/table_internal.h"

namespace store {

namespace detail {

WorkArea g_areas[kWorkAreas + 1];
bool g_flushMode = false;

namespace {

constexpr std::size_t kHeaderBlock = 4129;  // 128 fields: 32 x 129 + 1
constexpr std::size_t kCacheBytes = 64 * 1024;
constexpr int kDbase2HeaderLength = 521;

bool g_initialised = false;

std::uint16_t Get16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::uint32_t Get32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
void Put16(unsigned char* p, std::uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}
void Put32(unsigned char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

std::int64_t RecordPos(const WorkArea& a, std::int32_t n) {
  return static_cast<std::int64_t>(a.headerLength) +
         static_cast<std::int64_t>(n - 1) * a.recordLength;
}

void ExitHandler() {
  // A failure while closing must not halt again from inside exit().
  HaltOnErrors = false;
  CloseDatabases();
  CloseReportChannel();
}

void ResetArea(WorkArea& a) {
  a.inUse = false;
  a.fieldVars = nullptr;
  a.fieldVarsSize = 0;
  a.filter = nullptr;
  a.alias.clear();
}

void FreeTable(WorkArea& a) {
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
  a.cache.clear();
  a.cache.shrink_to_fit();
  a.cacheFirst = a.cacheCount = 0;
  a.lastRead = 0;
  a.sequentialRun = 0;
  a.recCount = a.recNo = 0;
  a.atEof = a.atBof = false;
}

std::string TrimRight(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0 && text[end - 1] == ' ') --end;
  return std::string(text.substr(0, end));
}

std::string WithDbfExtension(std::string_view name) {
  if (name.find('.') != std::string_view::npos) return std::string(name);
  return TrimRight(name) + ".DBF";
}

// The last path component before its first ".": "C:\LOG\PILOT.TBL" gives PILOT. "/" counts
// as a separator too, since data paths on this system use it.
std::string AliasOf(const std::string& fileName) {
  std::size_t start = fileName.find_last_of(":\\/");
  std::string base = start == std::string::npos ? fileName : fileName.substr(start + 1);
  std::size_t dot = base.find('.');
  if (dot != std::string::npos) base.resize(dot);
  if (base.size() > 10) base.resize(10);
  return base;
}

std::string AliasKey(std::string_view alias) { return UpperCase(TrimRight(alias)); }

bool ValidType(char t) { return t == 'C' || t == 'D' || t == 'L' || t == 'M' || t == 'N'; }

std::string NotDbase(const WorkArea& a) { return a.fileName + " is not a dBASE database."; }

// Opens a.fileName and reads its header and descriptors. Returns false with the error
// raised and the file closed.
bool OpenDbf(WorkArea& a) {
  a.fileName = WithDbfExtension(a.fileName);
  int fd = -1;
  if (int e = platform::FileOpen(a.fileName, platform::OpenMode::ReadWrite, &fd)) {
    RaiseStoreError(e, "Failure to open " + a.fileName + " [OpenDbf]");
    return false;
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
    return fail(217, "Not enough memory to open " + a.fileName);
  }
  if (int e = platform::FileReadAt(fd, 0, header.data(), kHeaderBlock, &got))
    return fail(e, "Error reading " + a.fileName);
  if (got < 1) return fail(210, NotDbase(a));
  unsigned char version = header[0];
  std::size_t descStart = 32, descSize = 32;
  std::uint32_t count = 0;
  if (version == 0x03 || version == 0x83) {
    if (got < 32) return fail(210, NotDbase(a));
    a.dbase2 = false;
    a.hasMemo = version == 0x83;
    count = Get32(&header[4]);
    a.headerLength = Get16(&header[8]);
    if (got < a.headerLength || a.headerLength < 33) return fail(210, NotDbase(a));
    a.recordLength = Get16(&header[10]);
  } else if (version == 0x02) {
    a.dbase2 = true;
    a.hasMemo = false;
    count = Get16(&header[1]);
    a.headerLength = kDbase2HeaderLength;
    if (got < a.headerLength) return fail(210, NotDbase(a));
    a.recordLength = Get16(&header[6]);
    descStart = 8;
    descSize = 16;
  } else {
    return fail(210, NotDbase(a));
  }
  if (count > 0x7FFFFFFFu || a.recordLength == 0) return fail(210, NotDbase(a));
  try {
    a.recordBuffer.assign(a.recordLength, ' ');
  } catch (const std::bad_alloc&) {
    return fail(217, "Not enough memory to open " + a.fileName);
  }
  a.state = TableState::Unchanged;
  std::memcpy(a.headerCopy, header.data(), 32);

  std::vector<FieldDesc> fields;
  std::uint32_t position = 1;
  std::size_t p = descStart;
  bool terminated = false;
  while (p < a.headerLength) {
    if (header[p] == 0x0D) {
      terminated = true;
      break;
    }
    // A descriptor must lie wholly inside the header, before the terminator.
    if (p + descSize >= a.headerLength || fields.size() >= kMaxFields)
      return fail(210, NotDbase(a));
    FieldDesc f{};
    std::size_t n = 0;
    while (n < 11 && header[p + n] != 0) {
      f.Name[n] = static_cast<char>(header[p + n]);
      ++n;
    }
    f.Type = static_cast<char>(header[p + 11]);
    f.Length = header[p + (a.dbase2 ? 12 : 16)];
    f.Decimals = header[p + (a.dbase2 ? 15 : 17)];
    f.Offset = static_cast<std::uint16_t>(position);
    if (!ValidType(f.Type)) {
      return fail(211, std::string("Field: ") + f.Name + " [" + std::string(1, f.Type) +
                           "] in " + a.fileName + " is not a valid field type.");
    }
    position += f.Length;
    fields.push_back(f);
    p += descSize;
  }
  if (!terminated || position != a.recordLength) return fail(210, NotDbase(a));
  if (int e = platform::FileSize(fd, &fileSize)) return fail(e, "Error reading " + a.fileName);
  if (static_cast<std::int64_t>(a.headerLength) +
          static_cast<std::int64_t>(count) * a.recordLength >
      fileSize)
    return fail(210, NotDbase(a));
  a.fields = std::move(fields);
  if (!BuildPlan(a)) return fail(210, NotDbase(a));
  a.dataFile = fd;
  a.recCount = static_cast<std::int32_t>(count);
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
  if (n >= a.cacheFirst && n < a.cacheFirst + a.cacheCount)
    std::memcpy(&a.cache[static_cast<std::size_t>(n - a.cacheFirst) * a.recordLength + within],
                data, count);
}

}  // namespace

std::string UpperCase(std::string_view text) {
  std::string s(text);
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return s;
}

namespace {

int FieldNumber(std::string_view name) {
  EnsureInit();
  WorkArea& a = Current();
  if (!a.inUse) return -1;
  std::string wanted = UpperCase(name);
  for (std::size_t i = 0; i < a.fields.size(); ++i)
    if (wanted == a.fields[i].Name) return static_cast<int>(i);
  return -1;
}

// GoRecord converting only some fields: what an index build needs for its keys.
void GoRecordFields(std::int32_t n, const int* fields, int count) {
  EnsureInit();
  WorkArea& a = Current();
  if (!a.inUse || n < 1 || n > a.recCount || a.plan.size() != a.fields.size()) {
    GoRecord(n);
    return;
  }
  for (int i = 0; i < count; ++i) {
    if (fields[i] < 0 || static_cast<std::size_t>(fields[i]) >= a.plan.size()) {
      GoRecord(n);
      return;
    }
  }
  if (GetDbfRecord(a, n)) FieldsToVars(a, fields, count);
}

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
}

// The slots are plain pointers, safe to fill before main, so the index engine finds them
// even when it runs before the first table call. The exit handler waits for that call:
// registered then, it runs before the globals it touches are destroyed.
const bool kSlotsInstalled = (InstallTableSlots(), true);

}  // namespace

void EnsureInit() {
  if (g_initialised) return;
  g_initialised = true;
  InitStoreCore();
  InstallTableSlots();
  std::atexit(ExitHandler);
}

bool RequireTable(const char* op) {
  EnsureInit();
  if (Current().inUse) return true;
  RaiseStoreError(215, std::string("No database in use [") + op + "]");
  return false;
}

void InvalidateCache(WorkArea& a) {
  a.cacheFirst = a.cacheCount = 0;
  a.lastRead = 0;
}

int ReadRecordRaw(WorkArea& a, std::int32_t n) {
  std::size_t rl = a.recordLength;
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
    std::int32_t grown = 8 << (a.sequentialRun < 12 ? a.sequentialRun : 12);
    if (grown < span) span = grown;
    if (forward) {
      last = n + span - 1 > a.recCount ? a.recCount : n + span - 1;
    } else if (backward) {
      first = n - span + 1 < 1 ? 1 : n - span + 1;
    }
  }
  a.lastRead = n;
  std::size_t got = 0;
  if (!cached) {
    int e = platform::FileReadAt(a.dataFile, RecordPos(a, n), a.recordBuffer.data(), rl, &got);
    if (e) return e;
    return got < rl ? 213 : 0;
  }
  std::size_t want = static_cast<std::size_t>(last - first + 1) * rl;
  int e = platform::FileReadAt(a.dataFile, RecordPos(a, first), a.cache.data(), want, &got);
  if (e) {
    InvalidateCache(a);
    return e;
  }
  a.cacheFirst = first;
  a.cacheCount = static_cast<std::int32_t>(got / rl);
  if (n - first >= a.cacheCount) {
    std::size_t have = got - static_cast<std::size_t>(n - first) * rl;
    if (got > static_cast<std::size_t>(n - first) * rl)
      std::memcpy(a.recordBuffer.data(), &a.cache[static_cast<std::size_t>(n - first) * rl], have);
    return 213;
  }
  std::memcpy(a.recordBuffer.data(), &a.cache[static_cast<std::size_t>(n - first) * rl], rl);
  return 0;
}

bool GetDbfRecord(WorkArea& a, std::int32_t n) {
  ErrorCode = 0;
  ErrorText.clear();
  if (n < 1 || n > a.recCount) {
    RaiseStoreError(212, "Invalid record number = " + std::to_string(n) + " (" + a.fileName +
                             ")  [GetDbfRecord]");
    return false;
  }
  ActivityTick();
  a.atEof = a.atBof = false;
  int e = ReadRecordRaw(a, n);
  a.recNo = n;
  if (e) {
    RaiseStoreError(e, "File:  " + a.fileName + "  [GetDbfRecord]");
    return false;
  }
  return true;
}

int WriteRecordRaw(WorkArea& a, std::int32_t n) {
  std::size_t done = 0;
  int e = platform::FileWriteAt(a.dataFile, RecordPos(a, n), a.recordBuffer.data(),
                                a.recordLength, &done);
  if (e) {
    InvalidateCache(a);
    return e;
  }
  UpdateCache(a, n, 0, a.recordBuffer.data(), a.recordLength);
  return 0;
}

int FlushFile(WorkArea& a) {
  if (!g_flushMode) return 0;
  return platform::FileCommit(a.dataFile) ? 219 : 0;
}

int UpdateHeader(WorkArea& a) {
  platform::CalendarDate today = platform::SystemDate();
  unsigned char* h = a.headerCopy;
  if (a.dbase2) {
    Put16(&h[1], static_cast<std::uint32_t>(a.recCount));
    h[3] = static_cast<unsigned char>(today.month);
    h[4] = static_cast<unsigned char>(today.day);
    h[5] = static_cast<unsigned char>(today.year - 1900);
  } else {
    h[1] = static_cast<unsigned char>(today.year - 1900);
    h[2] = static_cast<unsigned char>(today.month);
    h[3] = static_cast<unsigned char>(today.day);
    Put32(&h[4], static_cast<std::uint32_t>(a.recCount));
  }
  std::size_t done = 0;
  return platform::FileWriteAt(a.dataFile, 0, h, 8, &done);
}

bool PutDbfRecord(WorkArea& a, std::int32_t n, bool* written) {
  ErrorCode = 0;
  ErrorText.clear();
  if (written) *written = false;
  std::string text = "File:  " + a.fileName + " [PutDbfRecord]";
  ActivityTick();
  if (n > a.recCount) {
    // An append. In flush mode the end-of-file byte travels with the record, then the
    // header takes the new count and one commit makes both durable.
    std::int32_t target = a.recCount + 1;
    std::size_t rl = a.recordLength;
    int e = 0;
    std::size_t done = 0;
    if (g_flushMode) {
      std::vector<unsigned char> image(rl + 1);
      std::memcpy(image.data(), a.recordBuffer.data(), rl);
      image[rl] = 0x1A;
      e = platform::FileWriteAt(a.dataFile, RecordPos(a, target), image.data(), rl + 1, &done);
    } else {
      e = platform::FileWriteAt(a.dataFile, RecordPos(a, target), a.recordBuffer.data(), rl,
                                &done);
    }
    if (e) {
      // The count only grows once the record is in the file.
      InvalidateCache(a);
      RaiseStoreError(e, text);
      return false;
    }
    a.recCount = target;
    a.recNo = target;
    a.state = TableState::Appended;
    if (written) *written = true;
    if (g_flushMode) {
      std::string commitText = "File:  " + a.fileName + " [Append]";
      if (int h = UpdateHeader(a)) {
        RaiseStoreError(h, commitText);
        return false;
      }
      a.state = TableState::Unchanged;
      if (int f = FlushFile(a)) {
        RaiseStoreError(f, commitText);
        return false;
      }
    }
    return true;
  }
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
  ErrorCode = 0;
  ErrorText.clear();
  std::string text = "File:  " + a.fileName + " [DeleteRec or RecallRec]";
  ActivityTick();
  std::size_t done = 0;
  if (int e = platform::FileWriteAt(a.dataFile, RecordPos(a, n), a.recordBuffer.data(), 1,
                                    &done)) {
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
  if (a.dataFile < 0) {
    FreeTable(a);
    return;
  }
  int e = 0;
  if (a.state == TableState::Rewritten || a.state == TableState::Appended) {
    e = UpdateHeader(a);
    if (e == 0 && a.state == TableState::Appended) {
      unsigned char eof = 0x1A;
      std::size_t done = 0;
      e = platform::FileWriteAt(a.dataFile, RecordPos(a, a.recCount + 1), &eof, 1, &done);
    }
  }
  // The handle is released whatever happened, so a failed close leaks nothing.
  int c = platform::FileClose(a.dataFile);
  if (e == 0) e = c;
  std::string name = a.fileName;
  FreeTable(a);
  if (e) RaiseStoreError(e, "File:  " + name + " [CloseDbf]");
}

bool CreateDbf(WorkArea& a, std::string_view name, int count, FieldDesc* fields) {
  std::vector<unsigned char> image(4130, 0);
  std::uint32_t headerLength = 32 * (static_cast<std::uint32_t>(count) + 1) + 1;
  image[32 * (count + 1)] = 0x0D;
  Put16(&image[8], headerLength);
  std::uint32_t recordLength = 1;
  bool memo = false;
  for (int i = 1; i <= count; ++i) {
    FieldDesc& f = fields[i - 1];
    for (char& c : f.Name)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (f.Type >= 'a' && f.Type <= 'z') f.Type = static_cast<char>(f.Type - 32);
    if (f.Type == 'L') f.Length = 1;
    if (f.Type == 'D') f.Length = 8;
    if (f.Type == 'M') {
      f.Length = 10;
      memo = true;
    }
    if (f.Type != 'N') f.Decimals = 0;
    for (int k = 0; k < 10 && f.Name[k] != 0; ++k)
      image[32 * i + k] = static_cast<unsigned char>(f.Name[k]);
    image[32 * i + 11] = static_cast<unsigned char>(f.Type);
    image[32 * i + 16] = f.Length;
    image[32 * i + 17] = f.Decimals;
    f.Offset = static_cast<std::uint16_t>(recordLength);
    recordLength += f.Length;
  }
  image[0] = memo ? 0x83 : 0x03;
  Put16(&image[10], recordLength);
  // Closing a freshly created table stamps the date and a count of 0 and puts the
  // end-of-file byte right after the header; the image carries them from the start.
  platform::CalendarDate today = platform::SystemDate();
  image[1] = static_cast<unsigned char>(today.year - 1900);
  image[2] = static_cast<unsigned char>(today.month);
  image[3] = static_cast<unsigned char>(today.day);
  image[headerLength] = 0x1A;

  std::string fileName(name);
  std::string text = "Error writing " + fileName + ". [CreateDbf]";
  int fd = -1;
  if (int e = platform::FileCreate(fileName, &fd)) {
    RaiseStoreError(e, text);
    return false;
  }
  std::size_t done = 0;
  int e = platform::FileWriteAt(fd, 0, image.data(), headerLength + 1, &done);
  int c = platform::FileClose(fd);
  if (e == 0) e = c;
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

using namespace detail;

namespace {

bool g_activityOn = false;
bool g_activityRowFirst = true;
int g_activityCol = 80, g_activityRow = 1;
int g_activityPhase = 0;

}  // namespace

void InitTableEngine() { EnsureInit(); }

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
    RaiseStoreError(220, "No free workarea available [Select(0)]");
    return;
  }
  RaiseStoreError(220, "Invalid workarea selected = " + std::to_string(area));
}

void USE(std::string_view name, void* fieldVars, std::uint16_t size) {
  EnsureInit();
  ClearError();
  WorkArea& a = Current();
  if (a.inUse || a.dataFile >= 0) {
    CloseDbf(a);
    if (IndexSlots.CloseIndexes) {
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
  a.fileName = UpperCase(WithDbfExtension(name));
  for (int i = 1; i <= kWorkAreas; ++i) {
    if (i != CurrentArea && g_areas[i].inUse && UpperCase(g_areas[i].fileName) == a.fileName) {
      std::string fileName = a.fileName;
      a.fileName.clear();
      RaiseStoreError(214, "File: " + fileName + " is already in use." + " [USE]");
      return;
    }
  }
  if (!OpenDbf(a)) return;
  if (a.varsSizeNeeded != size) {
    std::string fileName = a.fileName;
    platform::FileClose(a.dataFile);
    a.fileName.clear();
    FreeTable(a);
    RaiseStoreError(216, "Database record/buffer size mismatch: " + fileName + " [USE]");
    return;
  }
  a.inUse = true;
  a.fieldVars = static_cast<unsigned char*>(fieldVars);
  a.fieldVarsSize = size;
  a.alias = AliasOf(a.fileName);
  for (int i = 1; i <= kWorkAreas; ++i) {
    if (i != CurrentArea && g_areas[i].inUse &&
        AliasKey(g_areas[i].alias) == AliasKey(a.alias)) {
      RaiseStoreError(220, "Alias name \"" + a.alias + "\" already in use." + " [USE]");
      return;
    }
  }
  if (a.recCount > 0) {
    GoTop();
  } else {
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
void SetActivityCoordinateMode(bool rowFirst) { g_activityRowFirst = rowFirst; }

void SetActivityAt(int a, int b) {
  int col, row;
  if (g_activityRowFirst) {
    row = a + 1;
    col = b + 1;
  } else {
    col = a;
    row = b;
  }
  if (col < 1) col = 1;
  if (col > 80) col = 80;
  if (row < 1) row = 1;
  g_activityCol = col;
  g_activityRow = row;
}

void ActivityTick() {
  if (!g_activityOn) return;
  static const unsigned char kMarks[4] = {0x10, 0x1F, 0x11, 0x1E};
  g_activityPhase = (g_activityPhase + 1) & 3;
  // Straight into the cell, so a mark in the bottom-right corner cannot scroll the screen;
  // the cursor is not moved.
  int row = g_activityRow > platform::kScreenRows ? platform::kScreenRows : g_activityRow;
  platform::VideoCell(row - 1, g_activityCol - 1) = {kMarks[g_activityPhase],
                                                     platform::ConTextAttr()};
  platform::PresentIfDue();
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
  if (ok) copy.assign(fields, fields + count);
  for (FieldDesc& f : copy) {
    f.Name[11] = 0;
    if (f.Type >= 'a' && f.Type <= 'z') f.Type = static_cast<char>(f.Type - 32);
    if (!ValidType(f.Type) || f.Name[0] == 0 || ((f.Type == 'C' || f.Type == 'N') && f.Length == 0))
      ok = false;
  }
  if (!ok) {
    RaiseStoreError(220, "Invalid field list for " + fileName + " [CreateTable]");
    return;
  }
  CreateDbf(g_areas[0], fileName, count, copy.data());
}

std::uint16_t ProbeFieldVarsSize(std::string_view name) {
  EnsureInit();
  ClearError();
  WorkArea& a = g_areas[0];
  a.fileName = UpperCase(WithDbfExtension(name));
  if (!OpenDbf(a)) return 0;
  std::uint16_t size = a.varsSizeNeeded;
  platform::FileClose(a.dataFile);
  FreeTable(a);
  return size;
}

}  // namespace store
