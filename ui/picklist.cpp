#include "ui/picklist.h"

#include <cstring>
#include <new>

#include "platform/conout.h"
#include "platform/dirsearch.h"
#include "platform/video.h"
#include "store/core.h"
#include "ui/console.h"
#include "ui/picklist_internal.h"
#include "ui/windows.h"

namespace ui {

namespace {

PickWindow g_window;

// Key codes after mapping.
constexpr int kPickUp = 5;
constexpr int kPickDown = 24;
constexpr int kPickPgUp = 18;
constexpr int kPickPgDn = 3;
constexpr int kPickHome = 8;
constexpr int kPickLeft = 19;
constexpr int kPickRight = 4;
constexpr int kPickEnter = 13;
constexpr int kPickEsc = 27;

int Clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

void Order(int* a, int* b) {
  if (*a > *b) {
    int t = *a;
    *a = *b;
    *b = t;
  }
}

// The state of one running list.
struct Pick {
  PickItemFunction itemText;
  int first, last;
  int current;
  int topItem, bottomItem;
  int rows;
  int fg, bg;        // normal colours
  int barFg, barBg;  // the highlight bar
};

std::string ItemText(const Pick& p, int item) {
  std::string text = p.itemText(item);
  if (static_cast<int>(text.size()) > g_window.innerWidth)
    text.resize(g_window.innerWidth > 0 ? g_window.innerWidth : 0);
  return text;
}

void ShowItem(const Pick& p, int item, int row) {
  SayAt(row, g_window.left + 1, ItemText(p, item));
}

int RowOf(const Pick& p, int item) { return g_window.top + 1 + (item - p.topItem); }

void Highlight(const Pick& p, bool on) {
  PaintAttr(RowOf(p, p.current), g_window.left + 1, g_window.innerWidth, on ? p.barFg : p.fg,
            on ? p.barBg : p.bg);
}

// Shows the items around `current` in a cleared window.
void Fill(Pick& p) {
  p.topItem = p.current - p.rows / 2;
  if (p.topItem < p.first) p.topItem = p.first;
  p.bottomItem = p.topItem + p.rows - 1;
  if (p.bottomItem > p.last) p.bottomItem = p.last;
  for (int item = p.topItem; item <= p.bottomItem; ++item) ShowItem(p, item, RowOf(p, item));
}

// Scrolls the inside of the frame by one line through the console's text channel, the new
// line blank in the normal colour.
void ScrollInside(const Pick& p, bool down) {
  int left, top, right, bottom;
  platform::ConGetWindow(&left, &top, &right, &bottom);
  unsigned char attr = platform::ConTextAttr();
  platform::ConSetTextAttr(MakeAttr(p.fg, p.bg));
  // 1-based: the inside's columns left + 1 .. right - 1 and rows top + 1 .. bottom - 1.
  platform::ConSetWindow(g_window.left + 2, g_window.top + 2, g_window.right, g_window.bottom);
  if (down) {
    platform::ConGotoXY(1, 1);
    platform::ConInsLine();
  } else {
    platform::ConGotoXY(1, p.rows);
    platform::ConWrite("\n");
  }
  platform::ConSetTextAttr(attr);
  platform::ConSetWindow(left, top, right, bottom);
}

void MoveUp(Pick& p) {
  Highlight(p, false);
  if (p.current > p.first) --p.current;
  if (p.current < p.topItem) {
    ScrollInside(p, true);
    if (--p.topItem < p.first) p.topItem = p.first;
    p.bottomItem = p.topItem + p.rows - 1;
    if (p.bottomItem > p.last) p.bottomItem = p.last;
    ShowItem(p, p.topItem, g_window.top + 1);
    p.current = p.topItem;
  }
  Highlight(p, true);
}

void MoveDown(Pick& p) {
  Highlight(p, false);
  if (p.current < p.last) ++p.current;
  if (p.current > p.bottomItem) {
    ScrollInside(p, false);
    if (++p.bottomItem > p.last) p.bottomItem = p.last;
    p.topItem = p.bottomItem - p.rows + 1;
    ShowItem(p, p.bottomItem, g_window.bottom - 1);
    p.current = p.bottomItem;
  }
  Highlight(p, true);
}

void MoveHome(Pick& p) {
  Highlight(p, false);
  DrawFrame(g_window.top, g_window.left, g_window.bottom, g_window.right, g_window.style,
            g_window.title);
  p.current = p.first;
  Fill(p);
  Highlight(p, true);
}

void DrawScrollMarks(const Pick& p) {
  if (p.last - p.first + 1 <= p.rows) return;
  const char frame = g_window.style == 1 ? '\xC4' : g_window.style == 2 ? '\xCD' : ' ';
  char marks[3] = {'\x18', '\x19', 0};
  if (p.current == p.first)
    marks[0] = frame;
  else if (p.current == p.last)
    marks[1] = frame;
  SayAt(g_window.bottom, g_window.right - 2, std::string_view(marks, 2));
}

// Reads a key raw (an extended key as its scan code) and maps it to the list's codes.
int ReadPickKey() {
  platform::KeyEvent key = platform::ReadKeyEvent();
  if (key.ascii != 0) {
    switch (key.ascii) {
      case 5:
        return kPickUp;
      case 24:
        return kPickDown;
      case 18:
        return kPickPgUp;
      case 3:
        return kPickPgDn;
      case 8:
        return kPickHome;
      case 19:
        return kPickLeft;
      case 4:
        return kPickRight;
      default:
        return key.ascii;
    }
  }
  switch (key.scan) {
    case 0x48:
      return kPickUp;
    case 0x50:
      return kPickDown;
    case 0x49:
      return kPickPgUp;
    case 0x51:
      return kPickPgDn;
    case 0x47:
      return kPickHome;
    case 0x4B:
      return kPickLeft;
    case 0x4D:
      return kPickRight;
    default:
      return key.scan;
  }
}

bool StartsWith(const std::string& text, char k) {
  return !text.empty() && UpperCase(text)[0] == k;
}

void LetterSearch(Pick& p, char k) {
  int start = p.current;
  bool waiting = false;
  bool found = false;
  for (;;) {
    MoveDown(p);
    found = StartsWith(p.itemText(p.current), k);
    waiting = platform::KeyPressed();
    if (p.current == p.last || found || waiting) break;
  }
  if (waiting) {
    while (platform::KeyPressed()) platform::ReadKeyEvent();
    return;
  }
  if (found) return;
  MoveHome(p);
  for (;;) {
    if (p.current == start || StartsWith(p.itemText(p.current), k)) break;
    MoveDown(p);
  }
}

bool SearchKey(int code) {
  unsigned char k = static_cast<unsigned char>(UpCase(static_cast<char>(code)));
  return (k >= 0x21 && k <= 0x60) || (k >= 0x7B && k <= 0x7E);
}

// The file list: a doubly linked list of DOS names, alive during one SelectFile call.
struct FileEntry {
  char name[13];
  FileEntry* prev;
  FileEntry* next;
};

FileEntry* g_firstFile = nullptr;
FileEntry* g_lastFile = nullptr;
int g_fileCount = 0;
bool g_noExtension = false;
int g_failAllocationAt = 0;

FileEntry* NewFileEntry() {
  if (g_failAllocationAt > 0 && --g_failAllocationAt == 0) return nullptr;
  return new (std::nothrow) FileEntry{};
}

FileEntry* FileAt(int n) {
  FileEntry* e = g_firstFile;
  for (int i = 1; e != nullptr && i < n; ++i) e = e->next;
  return n >= 1 ? e : nullptr;
}

// The text shown for a file: its name (without extension with NOEXTENSION).
std::string FileText(int n) {
  FileEntry* e = FileAt(n);
  if (e == nullptr) return std::string();
  std::string name(e->name);
  if (g_noExtension) {
    std::size_t dot = name.find('.');
    if (dot != std::string::npos) name.resize(dot);
  }
  return name;
}

std::string FileItem(int n) {
  std::string text = " " + FileText(n);
  text += Spaces(g_window.innerWidth - 1 - static_cast<int>(text.size()));
  return text + " ";
}

void SortFileList() {
  for (int pass = g_fileCount - 1; pass >= 1; --pass) {
    FileEntry* e = g_firstFile;
    for (int i = 0; i < pass && e != nullptr && e->next != nullptr; ++i, e = e->next) {
      if (std::strcmp(e->name, e->next->name) > 0) {
        char t[sizeof e->name];
        std::memcpy(t, e->name, sizeof t);
        std::memcpy(e->name, e->next->name, sizeof t);
        std::memcpy(e->next->name, t, sizeof t);
      }
    }
  }
}

void NoFilesBox() {
  SavedRect saved;
  int boxBottom = g_window.bottom > g_window.top + 2 ? g_window.bottom : g_window.top + 2;
  SaveRect(g_window.left + 1, g_window.top + 1, g_window.right + 1, boxBottom + 1, &saved);
  DrawFrame(g_window.top, g_window.left, g_window.top + 2, g_window.right, g_window.style,
            "Press <Esc>");
  SayAt(g_window.top + 1, g_window.left + 1, "No Files");
  while (ReadKey() != kPickEsc) {
  }
  RestoreRect(&saved);  // nothing when the rectangle could not be saved
}

}  // namespace

void SetPickWindow(int a, int b, int c, int d, int style, std::string_view title) {
  int top, left, bottom, right;
  if (CoordinateMode()) {
    top = a;
    left = b;
    bottom = c;
    right = d;
    // Columns are bytes: a negative one arrives as a value above 79.
    if (left > 79 || left < 0) left = 0;
    if (right > 79 || right < 0) right = 79;
    if (top < 0) top = 0;
    if (bottom < 0) bottom = 0;
    if (top > 24) top = 24;
    if (bottom > 24) bottom = 24;
    Order(&top, &bottom);
    Order(&left, &right);
  } else {
    left = a;
    top = b;
    right = c;
    bottom = d;
    if (left < 1) left = 1;
    if (right > 80) right = 80;
    if (right < 1) right = 1;
    if (left > 80) left = 80;
    top = Clamp(top, 1, 25);
    bottom = Clamp(bottom, 1, 25);
    Order(&left, &right);
    Order(&top, &bottom);
    --left;
    --top;
    --right;
    --bottom;
  }
  g_window.top = top;
  g_window.left = left;
  g_window.bottom = bottom;
  g_window.right = right;
  g_window.style = (style < 0 || style > 2) ? 1 : style;
  g_window.title = std::string(title.substr(0, 255));
  g_window.innerWidth = right - left - 1;
  if (static_cast<int>(g_window.title.size()) > g_window.innerWidth) {
    g_window.right = Clamp(left + static_cast<int>(g_window.title.size()) + 1, 0, 79);
    g_window.innerWidth = g_window.right - left - 1;
  }
}

const PickWindow& CurrentPickWindow() { return g_window; }

std::int32_t PickList(PickItemFunction itemText, std::int32_t first, std::int32_t last,
                      std::int32_t start) {
  int cursorRow = platform::CursorRow(), cursorCol = platform::CursorCol();
  bool coordinateMode = CoordinateMode();
  int winLeft, winTop, winRight, winBottom;
  platform::ConGetWindow(&winLeft, &winTop, &winRight, &winBottom);
  auto restoreConsole = [&] {
    SetCoordinateMode(coordinateMode ? 1 : 0);
    platform::ConSetWindow(winLeft, winTop, winRight, winBottom);
    platform::SetCursorPos(cursorRow, cursorCol);
  };
  SetCoordinateMode(1);
  // The pick window is in screen positions; draw it on the whole screen.
  platform::ConResetWindow();

  Pick p{};
  p.itemText = itemText;
  int enhancedFg, enhancedBg;
  GetColors(&p.fg, &p.bg, &enhancedFg, &enhancedBg);
  if (enhancedFg == p.fg && enhancedBg == p.bg) {
    p.barFg = p.bg;
    p.barBg = p.fg;
  } else {
    p.barFg = enhancedFg;
    p.barBg = enhancedBg;
  }
  // Item numbers are 16-bit.
  p.first = Clamp(first, -32768, 32767);
  p.last = Clamp(last, -32768, 32767);
  Order(&p.first, &p.last);
  p.current = Clamp(Clamp(start, -32768, 32767), p.first, p.last);

  SavedRect saved;
  SaveRect(g_window.left + 1, g_window.top + 1, g_window.right + 1, g_window.bottom + 1, &saved);
  if (!saved.cells) {
    restoreConsole();
    return -3;
  }
  DrawFrame(g_window.top, g_window.left, g_window.bottom, g_window.right, g_window.style,
            g_window.title);
  p.rows = g_window.bottom - g_window.top - 1;
  std::int32_t result = 0;
  if (p.rows >= 1) {
    Fill(p);
    unsigned short shape = platform::CursorShape();
    if (platform::MonochromeDisplay() && shape == 0x0607) shape = 0x0C0D;
    HideCursor();
    Highlight(p, true);
    for (;;) {
      DrawScrollMarks(p);
      int key = ReadPickKey();
      if (key == kPickEnter) {
        result = p.current;
        break;
      }
      if (key == kPickEsc) break;
      if (key == kPickLeft) {
        result = -1;
        break;
      }
      if (key == kPickRight) {
        result = -2;
        break;
      }
      switch (key) {
        case kPickUp:
          MoveUp(p);
          break;
        case kPickDown:
          MoveDown(p);
          break;
        case kPickPgUp:
          for (int i = 0; i < p.rows; ++i) MoveUp(p);
          break;
        case kPickPgDn:
          for (int i = 0; i < p.rows; ++i) MoveDown(p);
          break;
        case kPickHome:
          MoveHome(p);
          break;
        default:
          if (SearchKey(key)) LetterSearch(p, UpCase(static_cast<char>(key)));
          break;
      }
    }
    platform::SetCursorShape(shape);
  }
  RestoreRect(&saved);
  restoreConsole();
  return result;
}

int PickFile(std::string_view mask, const FileOptions& options) {
  FreeFileList();
  platform::DirSearch search;
  platform::DirEntry entry;
  int rc = platform::FindFirst(mask, options.attrSet, &search, &entry);
  while (rc == 0) {
    unsigned a = entry.attr & ~platform::kAttrArchive;
    bool keep = (options.attrSet == 0 && a == 0) || (a & options.attrSet) != 0 ||
                (options.normal && a == 0);
    if (keep) {
      FileEntry* e = NewFileEntry();
      if (e == nullptr) {
        RaiseError(store::kErrNoMemory, "[PickFile]");
        break;
      }
      std::strncpy(e->name, entry.name.c_str(), sizeof e->name - 1);
      e->prev = g_lastFile;
      if (g_lastFile != nullptr)
        g_lastFile->next = e;
      else
        g_firstFile = e;
      g_lastFile = e;
      ++g_fileCount;
    }
    rc = platform::FindNext(&search, &entry);
  }
  return g_fileCount;
}

std::string FileListName(int n) {
  FileEntry* e = FileAt(n);
  return e != nullptr ? std::string(e->name) : std::string();
}

int FileListCount() { return g_fileCount; }

void FreeFileList() {
  while (g_firstFile != nullptr) {
    FileEntry* next = g_firstFile->next;
    delete g_firstFile;
    g_firstFile = next;
  }
  g_lastFile = nullptr;
  g_fileCount = 0;
}

void FailFileEntryAllocationAt(int n) { g_failAllocationAt = n > 0 ? n : 0; }

std::string SelectFile(std::string_view specText) {
  std::string spec = TrimLeft(UpperCase(TrimRight(specText)));
  FileOptions options;
  g_noExtension = false;
  std::string mask = spec;
  std::size_t blank = spec.find(' ');
  if (blank != std::string::npos) {
    mask = spec.substr(0, blank);
    std::string words = spec.substr(blank + 1);
    auto has = [&words](const char* word) { return words.find(word) != std::string::npos; };
    if (has("NOEXTENSION")) g_noExtension = true;
    if (has("READONLY")) options.attrSet |= platform::kAttrReadOnly;
    if (has("HIDDEN")) options.attrSet |= platform::kAttrHidden;
    if (has("DIRECTORY")) options.attrSet |= platform::kAttrDirectory;
    if (has("SYSTEM")) options.attrSet |= platform::kAttrSystem;
    if (has("ANYFILE")) options.attrSet = platform::kAttrAnyFile;
    if (has("NORMAL")) options.normal = true;
  }
  // The directory part, given back in front of the chosen name; a drive alone counts too,
  // or "C:*.FLF" would answer a file of the current directory.
  std::string directory;
  std::size_t slash = mask.find_last_of("\\/");
  if (slash == std::string::npos && mask.size() >= 2 && mask[1] == ':') slash = 1;
  if (slash != std::string::npos) directory = mask.substr(0, slash + 1);

  PickFile(mask, options);
  SortFileList();

  int callerBottom = g_window.bottom, callerRight = g_window.right;
  int rows = g_window.bottom - g_window.top - 1;
  if (rows >= g_fileCount && g_fileCount > 0) g_window.bottom = g_window.top + g_fileCount + 1;
  g_window.right = Clamp(g_window.left + (g_noExtension ? 11 : 15), 0, 79);
  if (static_cast<int>(g_window.title.size()) > g_window.right - g_window.left - 1 &&
      callerRight > g_window.right)
    g_window.right = callerRight;
  g_window.innerWidth = g_window.right - g_window.left - 1;

  std::string result;
  if (g_fileCount == 0) {
    NoFilesBox();
  } else {
    std::int32_t picked = PickList(FileItem, 1, g_fileCount, 1);
    if (picked > 0) {
      // The entry's own name: with NOEXTENSION this is the shown name with the wildcard's
      // extension back, and stays right when that extension holds "?" or "*".
      std::string text = directory + FileListName(picked);
      for (char c : text)
        if (c != ' ') result += c;
    }
  }
  g_window.bottom = callerBottom;
  g_window.right = callerRight;
  g_window.innerWidth = g_window.right - g_window.left - 1;
  FreeFileList();
  return result;
}

}  // namespace ui
