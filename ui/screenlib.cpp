#include "ui/screenlib.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "platform/bytes.h"
#include "platform/conout.h"
#include "platform/files.h"
#include "store/core.h"
#include "ui/console.h"
#include "ui/linked_screens.h"
#include "ui/screenlib_internal.h"
#include "ui/windows.h"

namespace ui {

namespace {

constexpr std::size_t kFileNameCapacity = 64;
constexpr int kNameLength = 8;
constexpr int kFullFormCells = 1920;
constexpr int kCols = platform::kScreenCols;
constexpr int kScreenCells = platform::kScreenRows * platform::kScreenCols;

// The byte layout (docs/screen_library.md). Numbers of two bytes are little-endian.
// In the library header: the number of screens in the directory (two bytes).
constexpr int kHeaderCountAt = 22;
// In a directory entry: the name, the record's offset in the library (packed decimal), the
// record's length (two bytes).
constexpr int kEntryOffsetAt = 8;
constexpr int kEntryLengthAt = 11;
// In a screen record: "S" and version 3, the rectangle (1-based rows and columns), the
// border colour, the light bar's highlight, the display mode and the light-bar flag; the
// cell stream follows the header, and the light bar's area (top, left, bottom, right)
// follows the stream.
constexpr std::uint8_t kRecordSignature = 'S';
constexpr std::uint8_t kRecordVersion = 3;
constexpr int kRecordSignatureAt = 0;
constexpr int kRecordVersionAt = 1;
constexpr int kRecordTopAt = 2;
constexpr int kRecordLeftAt = 3;
constexpr int kRecordBottomAt = 4;
constexpr int kRecordRightAt = 5;
constexpr int kRecordBorderAt = 6;
constexpr int kRecordHighlightAt = 7;
constexpr int kRecordModeAt = 8;
constexpr int kRecordLightBarAt = 11;
constexpr std::size_t kRecordHeaderSize = 12;
constexpr std::size_t kTrailerSize = 4;
// Cell stream items (a, b): b marks a run of a cells or a literal block of a cells.
constexpr std::uint8_t kRunMark = 0xFF;
constexpr std::uint8_t kLiteralMark = 0x00;
// Display modes: 16 backgrounds, or blinking (any other stored value).
constexpr std::uint8_t kModeBackgrounds = 0x09;
constexpr std::uint8_t kModeBlinking = 0x29;

struct Slot {
  std::string fileName;
  int handle = -1;  // -1 while the file is closed
  std::uint8_t header[kLibraryHeaderSize] = {};
  std::unique_ptr<std::uint8_t[]> directory;
  int count = 0;
  bool open = false;
  bool keepOpen = false;
};

Slot* g_slots[kScreenSlots] = {};

Slot* SlotOf(int slot) { return slot >= 1 && slot <= kScreenSlots ? g_slots[slot - 1] : nullptr; }

void CloseFile(Slot* s) {
  if (s->handle < 0) return;
  platform::FileClose(s->handle);
  s->handle = -1;
}

void WriteCorrupted(const Slot& s) {
  platform::ConWrite("ERROR: Corrupted screen library file: " + s.fileName);
}

int DirectoryCount(const std::uint8_t* header) {
  return platform::GetLe16(header + kHeaderCountAt);
}
long EntryOffset(const std::uint8_t* entry) { return DecodePackedDecimal(entry + kEntryOffsetAt); }
int EntryLength(const std::uint8_t* entry) { return platform::GetLe16(entry + kEntryLengthAt); }

}  // namespace

ScreenLibraryImage LinkedScreenLibrary() {
  return ScreenLibraryImage{kLinkedScreenBytes, kLinkedScreenSize};
}

std::string ScreenKey(std::string_view name) {
  std::string key;
  for (char ch : name.substr(0, kNameLength)) key += UpCase(ch);
  key.resize(kNameLength, ' ');
  return key;
}

int FindScreenEntry(const std::uint8_t* directory, int count, std::string_view key) {
  if (directory == nullptr || count <= 0 || key.size() != kNameLength) return -1;
  auto name = [&](int i) {  // entries counted from 1
    return std::string_view(
        reinterpret_cast<const char*>(directory) + (i - 1) * kDirectoryEntrySize, kNameLength);
  };
  // The last entry not greater than the key; the midpoint of a range is rounded up.
  int lo = 1, hi = count;
  while (lo < hi) {
    int mid = (lo + hi + 1) / 2;
    if (name(mid) <= key)
      lo = mid;
    else
      hi = mid - 1;
  }
  return name(lo) == key ? lo - 1 : -1;
}

long DecodePackedDecimal(const std::uint8_t* bytes) {
  long value = 0;
  for (int i = 0; i < 3; ++i) {
    int high = bytes[i] >> 4, low = bytes[i] & 0x0F;
    if (high > 9 || low > 9) return -1;
    value = value * 100 + high * 10 + low;
  }
  return value;
}

bool DecodeScreenRecord(const std::uint8_t* record, std::size_t length, DecodedScreen* screen) {
  *screen = DecodedScreen{};
  if (record == nullptr || length < kRecordHeaderSize ||
      record[kRecordSignatureAt] != kRecordSignature || record[kRecordVersionAt] != kRecordVersion)
    return false;
  DecodedScreen& s = *screen;
  s.top = record[kRecordTopAt];
  s.left = record[kRecordLeftAt];
  s.bottom = record[kRecordBottomAt];
  s.right = record[kRecordRightAt];
  if (s.top < 1 || s.left < 1 || s.bottom < s.top || s.right < s.left) return false;
  s.border = record[kRecordBorderAt];
  s.highlight = record[kRecordHighlightAt];
  s.mode = record[kRecordModeAt] == kModeBackgrounds ? kModeBackgrounds : kModeBlinking;
  s.lightBar = record[kRecordLightBarAt] != 0;
  int width = s.right - s.left + 1;
  int height = s.bottom - s.top + 1;
  s.cells.reserve(static_cast<std::size_t>(width * height));
  std::size_t pos = kRecordHeaderSize;
  bool damaged = false;
  for (int row = 0; row < height && !damaged; ++row) {
    int left = width;  // cells still to fill on this row
    while (left > 0) {
      if (pos + 2 > length) {
        damaged = true;
        break;
      }
      std::uint8_t first = record[pos], second = record[pos + 1];
      if (second == kRunMark) {
        if (pos + 4 > length || first > left) {
          damaged = true;
          break;
        }
        platform::Cell cell{record[pos + 2], record[pos + 3]};
        s.cells.insert(s.cells.end(), first, cell);
        left -= first;
        pos += 4;
      } else if (second == kLiteralMark) {
        std::size_t end = pos + 2 + 2 * static_cast<std::size_t>(first);
        if (end > length || first > left) {
          damaged = true;
          break;
        }
        for (std::size_t p = pos + 2; p < end; p += 2)
          s.cells.push_back(platform::Cell{record[p], record[p + 1]});
        left -= first;
        pos = end;
      } else {
        s.cells.push_back(platform::Cell{first, second});
        --left;
        pos += 2;
      }
    }
  }
  s.complete = !damaged;
  s.consumed = pos;
  if (s.lightBar && s.complete && pos + kTrailerSize <= length) {
    s.trailerValid = true;
    s.barTop = record[pos];
    s.barLeft = record[pos + 1];
    s.barBottom = record[pos + 2];
    s.barRight = record[pos + 3];
  }
  return true;
}

void PaintScreenRecord(const std::uint8_t* record, std::size_t length) {
  DecodedScreen s;
  if (!DecodeScreenRecord(record, length, &s)) return;
  int overrideLeft = 0, overrideTop = 0;
  bool moved = ScreenOriginSet(&overrideLeft, &overrideTop);
  int top = moved ? overrideTop : s.top;
  int left = moved ? overrideLeft : s.left;
  int width = s.right - s.left + 1;
  int height = s.bottom - s.top + 1;
  HighlightAttr = s.highlight;
  platform::Cell* video = platform::VideoCells();
  bool full = width * height == kFullFormCells;
  if (full) {
    // One stream from the start of the row below the override row (row 2 without one).
    int start = (moved ? overrideTop : 1) * kCols;
    for (std::size_t i = 0; i < s.cells.size(); ++i) {
      long at = start + static_cast<long>(i);
      if (at >= 0 && at < kScreenCells) video[at] = s.cells[i];
    }
    // There is no border colour on a terminal: the top row is always cleared in 07h.
    if (!moved)
      for (int col = 0; col < kCols; ++col) video[col] = platform::Cell{' ', 0x07};
  } else {
    for (std::size_t i = 0; i < s.cells.size(); ++i) {
      int row = top + static_cast<int>(i) / width;
      int col = left + static_cast<int>(i) % width;
      if (row >= 1 && row <= platform::kScreenRows && col >= 1 && col <= kCols)
        platform::VideoCell(row - 1, col - 1) = s.cells[i];
    }
  }
  // The display mode byte (blinking or 16 backgrounds) has no meaning on a terminal.
  ClearScreenOrigin();
  if (s.trailerValid) {
    int rowShift = moved && !full ? top - s.top : 0;
    int colShift = moved && !full ? left - s.left : 0;
    RunLightBar(s.barLeft + colShift, s.barTop + rowShift, s.barRight + colShift,
                s.barBottom + rowShift, s.highlight);
  }
}

void OpenScreenLibrary(int slot, std::string_view fileName, bool keepOpen) {
  if (slot < 1 || slot > kScreenSlots) return;
  if (g_slots[slot - 1] == nullptr) {
    g_slots[slot - 1] = new (std::nothrow) Slot;
    if (g_slots[slot - 1] == nullptr) {
      ShowError(store::kErrNoMemory, "Insufficient Memory to open screen library [SCRPAK]");
      return;
    }
  }
  Slot* s = g_slots[slot - 1];
  if (s->open) CloseScreenLibrary(slot);
  s->fileName = std::string(fileName.substr(0, kFileNameCapacity));
  s->keepOpen = keepOpen;
  if (platform::FileOpen(s->fileName, platform::OpenMode::Read, &s->handle) != 0) {
    s->handle = -1;
    return;
  }
  std::size_t got = 0;
  int err = platform::FileRead(s->handle, s->header, kLibraryHeaderSize, &got);
  int count = DirectoryCount(s->header);
  // A directory beyond the reserved 100 entries is no library this reader can hold.
  if (err != 0 || got < static_cast<std::size_t>(kLibraryHeaderSize) ||
      count > kMaxDirectoryEntries) {
    platform::ConWriteLn("ERROR reading screen library: " + s->fileName);
    CloseFile(s);
    return;
  }
  s->directory.reset(
      new (std::nothrow)
          std::uint8_t[static_cast<std::size_t>(std::max(count, 1) * kDirectoryEntrySize)]);
  if (!s->directory) {
    ShowError(store::kErrNoMemory, "Insufficient Memory for Screen Library Directory (SCRPAK)");
    CloseFile(s);
    return;
  }
  for (int i = 0; i < count; ++i) {
    err = platform::FileRead(s->handle, s->directory.get() + i * kDirectoryEntrySize,
                             kDirectoryEntrySize, &got);
    if (err != 0 || got < static_cast<std::size_t>(kDirectoryEntrySize)) {
      platform::ConWrite("ERROR reading screen library: " + s->fileName);
      s->directory.reset();
      CloseFile(s);
      return;
    }
  }
  s->count = count;
  s->open = true;
  if (!keepOpen) CloseFile(s);
}

void CloseScreenLibrary(int slot) {
  Slot* s = SlotOf(slot);
  if (s == nullptr) return;
  s->directory.reset();
  s->count = 0;
  if (s->handle >= 0) {
    int err = platform::FileClose(s->handle);
    s->handle = -1;
    if (err != 0)
      platform::ConWriteLn("ERROR: Problem closing screen library file: " + s->fileName);
  }
  s->open = false;
}

bool ScreenLibraryOpen(int slot) {
  Slot* s = SlotOf(slot);
  return s != nullptr && s->open;
}

int ScreenLibraryCount(int slot) { return ScreenLibraryOpen(slot) ? SlotOf(slot)->count : 0; }

void ResetScreenLibraries() {
  for (int i = 1; i <= kScreenSlots; ++i) {
    CloseScreenLibrary(i);
    delete g_slots[i - 1];
    g_slots[i - 1] = nullptr;
  }
}

void ShowScreen(int slot, std::string_view name) {
  Slot* s = SlotOf(slot);
  if (s == nullptr || !s->open) return;
  std::string key = ScreenKey(name);
  int index = FindScreenEntry(s->directory.get(), s->count, key);
  if (index < 0) {
    platform::ConWrite("ERROR: Screen " + key +
                       " not found in screen library file: " + s->fileName);
    return;
  }
  const std::uint8_t* entry = s->directory.get() + index * kDirectoryEntrySize;
  long offset = EntryOffset(entry);
  int length = EntryLength(entry);
  if (!s->keepOpen) {
    if (platform::FileOpen(s->fileName, platform::OpenMode::Read, &s->handle) != 0) {
      s->handle = -1;
      platform::ConWrite("ERROR: Unable to re-open screen library file (" + s->fileName + ")");
      return;
    }
  }
  auto record = std::make_unique<std::uint8_t[]>(kMaxScreenRecord);
  std::size_t got = 0;
  bool ok =
      offset >= 0 && length <= kMaxScreenRecord && platform::FileSeek(s->handle, offset) == 0 &&
      platform::FileRead(s->handle, record.get(), static_cast<std::size_t>(length), &got) == 0 &&
      got == static_cast<std::size_t>(length);
  if (!s->keepOpen) CloseFile(s);
  if (!ok) {
    WriteCorrupted(*s);
    return;
  }
  PaintScreenRecord(record.get(), got);
}

bool ScreenLibrarySound(ScreenLibraryImage library, const char* const* required) {
  if (library.bytes == nullptr || library.size < static_cast<std::size_t>(kLibraryHeaderSize))
    return false;
  int count = DirectoryCount(library.bytes);
  std::size_t directoryEnd = static_cast<std::size_t>(kLibraryHeaderSize) +
                             static_cast<std::size_t>(count) * kDirectoryEntrySize;
  if (count < 1 || count > kMaxDirectoryEntries || directoryEnd > library.size) return false;
  const std::uint8_t* directory = library.bytes + kLibraryHeaderSize;
  for (int i = 0; i < count; ++i) {
    const std::uint8_t* entry = directory + i * kDirectoryEntrySize;
    if (i > 0 && std::memcmp(entry - kDirectoryEntrySize, entry, kNameLength) > 0) return false;
    long offset = EntryOffset(entry);
    std::size_t length = static_cast<std::size_t>(EntryLength(entry));
    if (offset < static_cast<long>(directoryEnd) ||
        static_cast<std::size_t>(offset) > library.size ||
        length > library.size - static_cast<std::size_t>(offset) ||
        length > static_cast<std::size_t>(kMaxScreenRecord))
      return false;
    DecodedScreen screen;
    if (!DecodeScreenRecord(library.bytes + offset, length, &screen) || !screen.complete)
      return false;
  }
  for (const char* const* name = required; name != nullptr && *name != nullptr; ++name) {
    if (FindScreenEntry(directory, count, ScreenKey(*name)) < 0) return false;
  }
  return true;
}

void ShowLinkedScreen(ScreenLibraryImage library, std::string_view name) {
  std::string key = ScreenKey(name);
  int count = 0;
  if (library.bytes != nullptr && library.size >= static_cast<std::size_t>(kLibraryHeaderSize)) {
    count = DirectoryCount(library.bytes);
    int fits = static_cast<int>((library.size - kLibraryHeaderSize) / kDirectoryEntrySize);
    count = std::min({count, fits, kMaxDirectoryEntries});
  }
  int index = count > 0 ? FindScreenEntry(library.bytes + kLibraryHeaderSize, count, key) : -1;
  if (index < 0) {
    platform::ConWriteLn("ERROR: Screen " + key + " not found in linked screen library");
    return;
  }
  const std::uint8_t* entry = library.bytes + kLibraryHeaderSize + index * kDirectoryEntrySize;
  long offset = EntryOffset(entry);
  std::size_t length = static_cast<std::size_t>(EntryLength(entry));
  // A record outside the image is not painted.
  if (offset < 0 || static_cast<std::size_t>(offset) > library.size ||
      length > library.size - offset || length > static_cast<std::size_t>(kMaxScreenRecord))
    return;
  PaintScreenRecord(library.bytes + offset, length);
}

}  // namespace ui
