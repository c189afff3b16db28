/*
 * Draws text, frames and colours into the screen cells and holds the console settings in the one
 * shared state `g`. Positions given to SayAt, PaintAttr and DrawFrame pass through ToColumnRow,
 * which obeys the coordinate mode; WriteAt and GotoRowCol take rows and columns as they are. SayAt
 * and DrawFrame use the normal attribute of `g`, which SetColors changes and PushColors and
 * PopColors save and restore. InitConsole sets the defaults and takes the language from
 * store::DateFormat. The rest are string, key, bell and printer helpers.
 */
#include "ui/console.h"

#include <chrono>
#include <cstdlib>
#include <new>
#include <thread>

#include "platform/conout.h"
#include "platform/files.h"
#include "platform/printer.h"
#include "platform/text.h"
#include "platform/video.h"
#include "store/core.h"
#include "ui/console_internal.h"

namespace ui {

namespace {

constexpr std::size_t kMaxLen = 255;
constexpr std::uint16_t kColorCursor = 0x0607;
constexpr std::uint16_t kMonoCursor = 0x0C0D;

struct ColorEntry {
  std::uint8_t normal;
  std::uint8_t enhanced;
  ColorEntry* next;
};

struct ConsoleState {
  bool initialised = false;
  bool coordinateMode = false;
  std::uint8_t normalAttr = 0x07;
  std::uint8_t enhancedAttr = 0x70;
  int beepPitch = 550;
  // A count of 0 keeps Beep silent until SetBeep asks for tones.
  int beepCount = 0;
  int beepDuration = 100;
  ColorEntry* colors = nullptr;
  bool monochrome = false;
  std::uint16_t normalCursor = kColorCursor;
  std::uint16_t startupCursor = kColorCursor;
  bool cursorHidden = false;
  int editorCursorHeight = 8;
  int languageCode = 0;
  char decimalSeparator = '.';
};

ConsoleState g;

// Converts a caller's position into 1-based (column, row), whichever mode is in force.
void ToColumnRow(int first, int second, int* x, int* y) {
  // Row-first mode takes a 0-based row and column, so (4, 9) becomes column 10, row 5. Otherwise
  // the pair already is a 1-based column and row, even where the caller's parameters are named row
  // and col.
  if (g.coordinateMode) {
    *x = second + 1;
    *y = first + 1;
  } else {
    *x = first;
    *y = second;
  }
}

bool OnScreen(int row0, int col0) {
  return row0 >= 0 && row0 < platform::kScreenRows && col0 >= 0 && col0 < platform::kScreenCols;
}

// The cells lie outside the caller's reach only when the caller breaks the contract; such
// writes are dropped rather than landing in memory that is not the screen.
void PutCell(int row0, int col0, unsigned char ch, std::uint8_t attr) {
  if (OnScreen(row0, col0)) platform::VideoCell(row0, col0) = {ch, attr};
}

void PutAttr(int row0, int col0, std::uint8_t attr) {
  if (OnScreen(row0, col0)) platform::VideoCell(row0, col0).attr = attr;
}

void WindowOrigin(int* left, int* top) {
  int right = 0, bottom = 0;
  platform::ConGetWindow(left, top, &right, &bottom);
}

void FreeColorStack() {
  while (g.colors != nullptr) {
    ColorEntry* next = g.colors->next;
    delete g.colors;
    g.colors = next;
  }
}

void RestoreStartupCursor() { platform::SetCursorShape(g.startupCursor); }

std::string Cut(std::string s) {
  if (s.size() > kMaxLen) s.resize(kMaxLen);
  return s;
}

constexpr unsigned char kUpperPairs[][2] = {
    {0x84, 0x8E}, {0x94, 0x99}, {0x81, 0x9A}, {0xA4, 0xA5},
    {0x82, 0x90}, {0x86, 0x8F}, {0x87, 0x80}, {0x91, 0x92},
};

void Pause(int ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace

void InitConsole() {
  // A repeated call drops the saved colours, so a PopColors for an earlier push would then find
  // the stack empty.
  FreeColorStack();
  g.normalAttr = 0x07;
  g.enhancedAttr = 0x70;
  g.beepPitch = 550;
  g.beepCount = 0;
  g.beepDuration = 100;
  g.monochrome = DetectAdapter() == 0;
  g.normalCursor = g.monochrome ? kMonoCursor : kColorCursor;
  g.editorCursorHeight = g.monochrome ? 14 : 8;
  // Done once only: a later call would take a shape set by the program for the one found at
  // startup, and register the exit handler again.
  if (!g.initialised) {
    std::uint16_t shape = platform::CursorShape();
    if (g.monochrome && shape == kColorCursor) shape = kMonoCursor;
    g.startupCursor = shape;
    std::atexit(RestoreStartupCursor);
    g.initialised = true;
  }
  int code = store::DateFormat;
  if (code < 0 || code > 6) code = 0;
  SetLanguageCode(code);
  // Written back so that the engine and the console agree on the corrected code.
  store::DateFormat = code;
}

void SayAt(int row, int col, std::string_view text) {
  int x = 0, y = 0;
  ToColumnRow(row, col, &x, &y);
  if (y == 0) y = 1;
  int left = 1, top = 1;
  WindowOrigin(&left, &top);
  // Window origin and position both count from 1 and cells from 0, hence the 2: window top 5 and y
  // 3 give cell row 6.
  int row0 = top + y - 2;
  int col0 = left + x - 2;
  for (std::size_t i = 0; i < text.size(); ++i)
    PutCell(row0, col0 + static_cast<int>(i), static_cast<unsigned char>(text[i]), g.normalAttr);
  platform::ConGotoXY(x + static_cast<int>(text.size()) + 1, y);
}

// Changes colours only and leaves the characters in place; a count of 0 or less paints nothing.
void PaintAttr(int row, int col, int count, int fg, int bg) {
  int x = 0, y = 0;
  ToColumnRow(row, col, &x, &y);
  int left = 1, top = 1;
  WindowOrigin(&left, &top);
  std::uint8_t attr = MakeAttr(fg, bg);
  for (int i = 0; i < count; ++i) PutAttr(top + y - 2, left + x - 2 + i, attr);
}

void DrawFrame(int top, int left, int bottom, int right, int style, std::string_view title) {
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  ToColumnRow(top, left, &x1, &y1);
  ToColumnRow(bottom, right, &x2, &y2);
  int savedRow = platform::CursorRow(), savedCol = platform::CursorCol();

  int winLeft = 1, winTop = 1;
  WindowOrigin(&winLeft, &winTop);
  for (int y = y1; y <= y2; ++y)
    for (int x = x1; x <= x2; ++x) PutCell(winTop + y - 2, winLeft + x - 2, ' ', g.normalAttr);

  static constexpr unsigned char kFrames[2][6] = {
      {0xDA, 0xC4, 0xBF, 0xB3, 0xC0, 0xD9},
      {0xC9, 0xCD, 0xBB, 0xBA, 0xC8, 0xBC},
  };
  // Other styles clear the area without a border. The corners come last because the edges run
  // through them.
  if (style == 1 || style == 2) {
    const unsigned char* f = kFrames[style - 1];
    for (int x = x1; x <= x2; ++x) {
      PutCell(y1 - 1, x - 1, f[1], g.normalAttr);
      PutCell(y2 - 1, x - 1, f[1], g.normalAttr);
    }
    for (int y = y1; y <= y2; ++y) {
      PutCell(y - 1, x1 - 1, f[3], g.normalAttr);
      PutCell(y - 1, x2 - 1, f[3], g.normalAttr);
    }
    PutCell(y1 - 1, x1 - 1, f[0], g.normalAttr);
    PutCell(y1 - 1, x2 - 1, f[2], g.normalAttr);
    PutCell(y2 - 1, x1 - 1, f[4], g.normalAttr);
    PutCell(y2 - 1, x2 - 1, f[5], g.normalAttr);
  }

  if (!title.empty()) {
    // The title is centred on the top edge and cut to this width: columns 10 to 30 leave 20, so a
    // title of 6 starts at 11 + 7 = column 18.
    int width = x2 - x1;
    if (width < 0) width = 0;
    std::string_view t = title.substr(0, static_cast<std::size_t>(width));
    int start = x1 + 1 + (width - static_cast<int>(t.size())) / 2;
    for (std::size_t i = 0; i < t.size(); ++i)
      PutCell(y1 - 1, start - 1 + static_cast<int>(i), static_cast<unsigned char>(t[i]),
              g.normalAttr);
  }
  platform::SetCursorPos(savedRow, savedCol);
}

// Takes 0-based screen cells whatever the coordinate mode or window, and leaves the cursor alone.
// Text over an edge is clipped: 5 characters at column -3 show their last 2 from column 0.
void WriteAt(int row, int col, std::uint8_t attr, std::string_view text) {
  if (row < 0 || row >= platform::kScreenRows || col >= platform::kScreenCols) return;
  std::size_t skip = 0;
  if (col < 0) {
    skip = static_cast<std::size_t>(-static_cast<long>(col));
    if (skip >= text.size()) return;
    col = 0;
  }
  for (std::size_t i = skip; i < text.size(); ++i) {
    int c = col + static_cast<int>(i - skip);
    if (c >= platform::kScreenCols) break;
    platform::VideoCell(row, c) = {static_cast<unsigned char>(text[i]), attr};
  }
}

void SetColors(int fg, int bg, int enhancedFg, int enhancedBg) {
  g.normalAttr = MakeAttr(fg, bg);
  g.enhancedAttr = MakeAttr(enhancedFg, enhancedBg);
  platform::ConSetTextAttr(g.normalAttr);
}

// An attribute byte holds the foreground in its low four bits and the background above them: 0x70
// is 0 on 7.
void GetColors(int* fg, int* bg, int* enhancedFg, int* enhancedBg) {
  *fg = g.normalAttr & 0x0F;
  *bg = g.normalAttr >> 4;
  *enhancedFg = g.enhancedAttr & 0x0F;
  *enhancedBg = g.enhancedAttr >> 4;
}

std::uint8_t NormalAttr() { return g.normalAttr; }
std::uint8_t EnhancedAttr() { return g.enhancedAttr; }

void PushColors() {
  // With nothrow, a lack of memory becomes an engine error and the stack stays unchanged.
  ColorEntry* entry = new (std::nothrow) ColorEntry{g.normalAttr, g.enhancedAttr, g.colors};
  if (entry == nullptr) {
    RaiseError(store::kErrNoMemory, "[PushColors]");
    return;
  }
  g.colors = entry;
}

// An empty stack leaves the colours as they are. It raises the same code as a failed push, so only
// the text tells the two apart.
void PopColors() {
  if (g.colors == nullptr) {
    RaiseError(store::kErrNoMemory, "Empty Colors Stack [PopColors]");
    return;
  }
  ColorEntry* entry = g.colors;
  g.colors = entry->next;
  g.normalAttr = entry->normal;
  g.enhancedAttr = entry->enhanced;
  platform::ConSetTextAttr(g.normalAttr);
  delete entry;
}

int ColorStackDepth() {
  int n = 0;
  for (ColorEntry* e = g.colors; e != nullptr; e = e->next) ++n;
  return n;
}

void HideCursor() {
  platform::SetCursorShape(platform::kCursorHidden);
  g.cursorHidden = true;
}

// Goes back to the adapter's normal shape, not to the one shown before HideCursor.
void ShowCursor() {
  platform::SetCursorShape(g.normalCursor);
  g.cursorHidden = false;
}

bool CursorHidden() { return g.cursorHidden; }

void GotoRowCol(int row, int col) { platform::SetCursorPos(row, col); }

// Half the cell high: height 8 gives 0x0407, height 14 gives 0x070D.
std::uint16_t InsertCursorShape() {
  int h = g.editorCursorHeight;
  return static_cast<std::uint16_t>(((h / 2) << 8) | (h - 1));
}

// The bottom two scan lines: height 8 gives 0x0607, the same as the normal colour cursor.
std::uint16_t OverwriteCursorShape() {
  int h = g.editorCursorHeight;
  return static_cast<std::uint16_t>(((h - 2) << 8) | (h - 1));
}

int ReadKey() { return platform::ReadKey(); }
bool KeyPressed() { return platform::KeyPressed(); }

void SetBeep(int pitch, int count, int duration) {
  g.beepPitch = pitch;
  g.beepCount = count;
  g.beepDuration = duration;
}

void Beep() {
  // The terminal bell has no pitch; each tone is one bell, the pauses keep tones apart.
  for (int i = g.beepCount; i >= 1; --i) {
    platform::RingBell();
    // A count of 3 with duration 100 rings three times with two pauses of 200 ms.
    if (i > 1) Pause(2 * g.beepDuration);
  }
}

std::string Replicate(char ch, int n) {
  if (n < 1) return std::string();
  if (n > 255) n = 255;
  return std::string(static_cast<std::size_t>(n), ch);
}

std::string Spaces(int n) { return Replicate(' ', n); }

std::string Fit(std::string text, int width) {
  text.resize(static_cast<std::size_t>(width < 0 ? 0 : width), ' ');
  return text;
}

std::string TrimLeft(std::string_view s) { return platform::TrimBlanksLeft(s); }

std::string TrimRight(std::string_view s) { return platform::TrimBlanksRight(s); }

// A text that is too long loses its left end: 12345 fitted to 3 becomes 345.
void RightJustify(std::string& s, int n) {
  if (n < 0) n = 0;
  if (n > 255) n = 255;
  std::size_t len = static_cast<std::size_t>(n);
  if (s.size() >= len)
    s = s.substr(s.size() - len);
  else
    s = std::string(len - s.size(), ' ') + s;
}

// Unlike RightJustify it never cuts digits: 12345 in width 3 stays whole.
std::string IntToStr(std::int32_t value, int width) {
  std::string text = std::to_string(value);
  if (width > 255) width = 255;
  if (static_cast<int>(text.size()) < width)
    text = std::string(static_cast<std::size_t>(width) - text.size(), ' ') + text;
  return text;
}

char UpCase(char ch) {
  unsigned char c = static_cast<unsigned char>(ch);
  if (c >= 'a' && c <= 'z') return static_cast<char>(c - 32);
  for (const auto& pair : kUpperPairs)
    if (c == pair[0]) return static_cast<char>(pair[1]);
  return ch;
}

std::string UpperCase(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char ch : s) {
    // One byte becomes two letters here, so the result can outgrow its input; Cut then holds it to
    // 255.
    if (g.languageCode == 5 && static_cast<unsigned char>(ch) == 0xE1) {
      out += "SS";
    } else {
      out += UpCase(ch);
    }
  }
  return Cut(std::move(out));
}

// Arguments are narrowed to 16 bits before the comparison, as in Max, so both must lie within
// -32768..32767; 40000 would count as -25536.
int Min(int a, int b) {
  auto x = static_cast<std::int16_t>(a), y = static_cast<std::int16_t>(b);
  return x < y ? x : y;
}

int Max(int a, int b) {
  auto x = static_cast<std::int16_t>(a), y = static_cast<std::int16_t>(b);
  return x > y ? x : y;
}

bool FileExists(std::string_view name) {
  // A regular file the process may read is one that opens for reading; asking the file
  // layer directly keeps this probe out of the counted file calls.
  return !name.empty() && platform::FileExists(name);
}

bool PrinterReady(int port) {
  if (port < 1 || port > 4) port = 1;
  return platform::PrinterReady(port);
}

void RaiseError(int code, std::string_view context) { store::RaiseStoreError(code, context); }

int DetectAdapter() { return platform::MonochromeDisplay() ? 0 : 4; }

int LanguageCode() { return g.languageCode; }
char DecimalSeparator() { return g.decimalSeparator; }

void SetLanguageCode(int code) {
  // An unknown code becomes 0. Codes 3 and 5 use a decimal comma.
  if (code < 0 || code > 6) code = 0;
  g.languageCode = code;
  g.decimalSeparator = (code == 3 || code == 5) ? ',' : '.';
}

void SetCoordinateMode(int on) {
  // Only 1 turns row-first positions on; any other value turns them off.
  g.coordinateMode = on == 1;
  // Marks placed below the console (the table engine's activity mark) use the same mode.
  platform::SetRowFirstCoordinates(g.coordinateMode);
}
bool CoordinateMode() { return g.coordinateMode; }

}  // namespace ui
