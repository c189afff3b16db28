#include "ui/fields.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/keys.h"
#include "platform/video.h"
#include "ui/console.h"
#include "ui/dates.h"
#include "ui/fields_internal.h"

namespace ui {

int LastKey = 0;
std::bitset<256> ExitKeys;
bool GetAccepted = true;

namespace {

struct GetField {
  int number = 0;
  int row = 0, col = 0;
  int lastRow = 0, lastCol = 0;
  void* variable = nullptr;
  int kind = 0;
  int width = 1;
  int displayWidth = 1;
  int decimals = 0;
  int capacity = 255;  // characters a text variable holds
  PictureFunctions functions = 0;
  std::string tmpl;
  const void* link = nullptr;
  int linkCapacity = 255;
  std::uint8_t displayAttr = 0, editAttr = 0;
  int up = 0, down = 0, right = 0, left = 0, next = 0;
  GetValidProc valid = nullptr;
  bool edgeMoves = false;  // Left and Right at the ends of the field go to the next field
};

// A validation procedure may clear and rebuild the list; the generation tells the edit
// loop that positions it held no longer name the same fields.
struct GetList {
  std::vector<GetField> fields;
  unsigned long generation = 0;
};

GetList g_gets;
bool g_insertMode = false;
int startField = 0;  // the field the next ReadGets starts in; 0 the first of the list

// The state of one running ReadGets. It lives on that call's stack, so a form run from a
// validation procedure has its own, and nothing refers into the list across a call out.
struct Editor {
  int index = 0;
  std::string text;
  bool typed = false;  // an editing key changed the text since it was loaded
  int cursor = 0;
  int scroll = 0;
  // A date text the editor refused, kept in the field for correcting; left again as it
  // stands, the field goes back to its value.
  std::string refused;
  // The screen cells a widened edit area covers beyond the field, put back when it is left.
  std::vector<platform::Cell> under;
  int underRow = 0, underCol = 0;
  // The status line under a refusal's reason, put back at the next key.
  std::vector<platform::Cell> statusUnder;
};

constexpr int kStatusRow = platform::kScreenRows - 1;

// The reason on the status line, in the enhanced colours of the form.
void ShowStatus(Editor& ed, const char* reason) {
  if (reason == nullptr) return;
  if (ed.statusUnder.empty()) {
    for (int c = 0; c < platform::kScreenCols; ++c) {
      ed.statusUnder.push_back(platform::VideoCell(kStatusRow, c));
    }
  }
  int fg, bg, enhancedFg, enhancedBg;
  GetColors(&fg, &bg, &enhancedFg, &enhancedBg);
  std::string line = std::string(" ") + reason;
  line.resize(platform::kScreenCols, ' ');
  WriteAt(kStatusRow, 0, MakeAttr(enhancedFg, enhancedBg), line);
}

void HideStatus(Editor& ed) {
  for (std::size_t i = 0; i < ed.statusUnder.size(); ++i) {
    platform::VideoCell(kStatusRow, static_cast<int>(i)) = ed.statusUnder[i];
  }
  ed.statusUnder.clear();
}

// Characters a date is typed in with a four-digit year: mm/dd/yyyy.
constexpr int kDateEditWidth = 10;

GetField* LastField() { return g_gets.fields.empty() ? nullptr : &g_gets.fields.back(); }

int FindField(int number) {
  for (std::size_t i = 0; i < g_gets.fields.size(); ++i) {
    if (g_gets.fields[i].number == number) return static_cast<int>(i);
  }
  return -1;
}

int ValueSize(int kind) {
  switch (kind) {
    case kKindByte:
    case kKindLogical:
      return 1;
    case kKindShort:
      return 2;
    case kKindReal:
      return 6;
    default:
      return 4;
  }
}

std::string DisplayText(const GetField& f) {
  return FormatValue(f.variable, f.kind, f.width, f.decimals, f.functions, f.tmpl, false,
                     f.capacity);
}

void ShowField(const GetField& f) {
  WriteAt(f.row, f.col, f.displayAttr, std::string(static_cast<std::size_t>(f.displayWidth), ' '));
  std::string text = DisplayText(f);
  text.resize(static_cast<std::size_t>(f.displayWidth), ' ');
  WriteAt(f.row, f.col, f.displayAttr, text);
}

// Letters include code page 437's accented ones and its sharp s.
bool IsLetter(char ch) {
  unsigned char c = static_cast<unsigned char>(ch);
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0x80 && c <= 0x9A) ||
         (c >= 0xA0 && c <= 0xA5) || c == 0xE1;
}
bool IsDigit(char ch) { return ch >= '0' && ch <= '9'; }
bool OneOf(char ch, const char* set) { return ch != 0 && std::strchr(set, ch) != nullptr; }

bool Accepts(const GetField& f, char ch) {
  // Beyond ASCII only text is typed.
  if (static_cast<unsigned char>(ch) >= 0x80 && f.kind != kKindText) return false;
  switch (f.kind) {
    case kKindText: {
      bool ok = true;
      if (f.functions & kFnAlpha) ok = ok && (IsLetter(ch) || ch == ' ');
      if (f.functions & kFnDigits) ok = ok && (IsDigit(ch) || ch == ' ');
      if (f.functions & kFnNumeric) ok = ok && (IsDigit(ch) || OneOf(ch, " +,-."));
      if (f.functions & kFnAlnum) ok = ok && (IsLetter(ch) || IsDigit(ch) || ch == ' ');
      return ok;
    }
    case kKindLogical:
      return IsLetter(ch) || ch == ' ';
    case kKindByte:
    case kKindShort:
    case kKindLong:
    case kKindReal:
      return IsDigit(ch) || OneOf(ch, " +,-.");
    case kKindDate:
      return IsDigit(ch) || OneOf(ch, " /Tt");
    case kKindTime:
      return IsDigit(ch) || OneOf(ch, " :AaMmPp");
    case kKindDuration:
      return IsDigit(ch) || OneOf(ch, " -.:");
    default:
      return false;
  }
}

// The columns the field shows while it is edited: its display width, except that a date
// widens to its whole edit text where the screen row has room (and scrolls where not).
int EditColumns(const GetField& f) {
  if (f.kind != kKindDate || f.width <= f.displayWidth) return f.displayWidth;
  int room = platform::kScreenCols - f.col;
  return room < f.displayWidth ? f.displayWidth : (room < f.width ? room : f.width);
}

void FollowCursor(Editor& ed, const GetField& f) {
  int columns = EditColumns(f);
  if (ed.cursor < ed.scroll) ed.scroll = ed.cursor;
  if (ed.cursor >= ed.scroll + columns) ed.scroll = ed.cursor - columns + 1;
}

void RestoreUnder(Editor& ed) {
  for (std::size_t i = 0; i < ed.under.size(); ++i) {
    platform::VideoCell(ed.underRow, ed.underCol + static_cast<int>(i)) = ed.under[i];
  }
  ed.under.clear();
}

void SaveUnder(Editor& ed, const GetField& f) {
  ed.underRow = f.row;
  ed.underCol = f.col + f.displayWidth;
  if (f.row < 0 || f.row >= platform::kScreenRows || ed.underCol < 0) return;
  for (int c = ed.underCol; c < f.col + EditColumns(f) && c < platform::kScreenCols; ++c) {
    ed.under.push_back(platform::VideoCell(f.row, c));
  }
}

void DrawEditLine(const Editor& ed) {
  const GetField& f = g_gets.fields[static_cast<std::size_t>(ed.index)];
  int columns = EditColumns(f);
  WriteAt(f.row, f.col, f.displayAttr,
          ed.text.substr(static_cast<std::size_t>(ed.scroll), static_cast<std::size_t>(columns)));
  if (ed.cursor >= ed.scroll && ed.cursor < ed.scroll + columns) {
    GotoRowCol(f.row, f.col + ed.cursor - ed.scroll);
    platform::SetCursorShape(g_insertMode ? InsertCursorShape() : OverwriteCursorShape());
  } else {
    platform::SetCursorShape(kCursorOffShape);
  }
}

void LoadField(Editor& ed) {
  const GetField& f = g_gets.fields[static_cast<std::size_t>(ed.index)];
  RestoreUnder(ed);
  SaveUnder(ed, f);
  ed.text =
      FormatValue(f.variable, f.kind, f.width, f.decimals, f.functions, f.tmpl, true, f.capacity);
  ed.text.resize(static_cast<std::size_t>(f.width), ' ');
  ed.typed = false;
  ed.refused.clear();
  ed.cursor = 0;
  ed.scroll = 0;
  DrawEditLine(ed);
}

// Leaving a field ended how.
enum class Left { kAccepted, kRefused, kKeptText };

// A typed date that names no day of the calendar: the first time the text stays in the
// field with the cursor after it, for correcting; left again unchanged, the field goes back
// to its value. Either way the pilot hears that the date was not taken.
Left RefuseDate(Editor& ed, const GetField& f) {
  Beep();
  ShowStatus(ed, DateTextFault(ed.text));
  if (ed.refused == ed.text) return Left::kRefused;
  ed.refused = ed.text;
  std::size_t last = ed.text.find_last_not_of(' ');
  ed.cursor = last == std::string::npos ? 0 : static_cast<int>(last) + 1;
  if (ed.cursor > f.width - 1) ed.cursor = f.width - 1;
  FollowCursor(ed, f);
  return Left::kKeptText;
}

// Stores the edit text and runs the field's validation. Tells whether the field was
// accepted; ed.index is then the field the procedure named, or -1 when it left no list.
// With kKeptText the editor refused the text and the field goes on with it as it stands.
Left LeaveField(Editor& ed) {
  GetField& f = g_gets.fields[static_cast<std::size_t>(ed.index)];
  if (ed.typed && f.kind == kKindDate && !IsCalendarDateText(ed.text)) {
    // 13/45/26 or 031426 would otherwise be filed as some other day without a word.
    return RefuseDate(ed, f);
  }
  RestoreUnder(ed);
  if (ed.typed) {
    ParseValue(ed.text, f.variable, f.kind, f.capacity);
  } else if (f.kind == kKindDate) {
    // A field passed through without typing keeps its value exactly: reading back its
    // shown text would round a duration to the shown decimals or move a date out of the
    // two-digit year window.
    std::int32_t days;
    std::memcpy(&days, f.variable, sizeof days);
    if (days >= 0) {
      int month, day, year;
      DaysToDate(days, &month, &day, &year);
      SetDefaultYear(year);
    }
  }
  ShowField(f);
  if (f.valid == nullptr) return Left::kAccepted;
  GetValidProc proc = f.valid;
  std::int16_t number = static_cast<std::int16_t>(f.number);
  int index = ed.index;
  unsigned long generation = g_gets.generation;
  GetAccepted = true;
  proc(number);
  bool accepted = GetAccepted;
  ShowCursor();  // a form the procedure ran has hidden it
  // From here on `f` may be gone.
  if (g_gets.fields.empty()) {
    ed.index = -1;
    return accepted ? Left::kAccepted : Left::kRefused;
  }
  bool samePlace = generation == g_gets.generation;
  if (samePlace && number == g_gets.fields[static_cast<std::size_t>(index)].number) {
    ed.index = index;
  } else if (int found = FindField(number); found >= 0) {
    ed.index = found;
  } else {
    ed.index = samePlace ? index : 0;
  }
  return accepted ? Left::kAccepted : Left::kRefused;
}

// Leaves the field; true when accepted. A refused field is loaded again, unless it keeps
// the text being corrected.
bool LeaveOrReload(Editor& ed) {
  Left left = LeaveField(ed);
  if (left == Left::kAccepted) return true;
  if (left == Left::kRefused && ed.index >= 0) LoadField(ed);
  return false;
}

enum class Order { kForward, kBackward };

// True when the field was left for the one the move names.
bool Move(Editor& ed, int GetField::*link, Order order) {
  if (!LeaveOrReload(ed)) return false;
  if (ed.index < 0) return false;
  const GetField& f = g_gets.fields[static_cast<std::size_t>(ed.index)];
  int target = link != nullptr ? f.*link : 0;
  if (target != 0) {
    int found = FindField(target);
    if (found >= 0) ed.index = found;
  } else if (order == Order::kForward) {
    ed.index = (ed.index + 1) % static_cast<int>(g_gets.fields.size());
  } else if (ed.index > 0) {
    --ed.index;
  }
  LoadField(ed);
  return true;
}

// Left at the first position or Right at the last, in a field that moves on at its edges.
// False when the key stays inside the field (no edge moves, or no field that way).
bool EdgeMove(Editor& ed, int GetField::*link, Order order) {
  const GetField& f = g_gets.fields[static_cast<std::size_t>(ed.index)];
  if (!f.edgeMoves) return false;
  if (order == Order::kForward ? ed.cursor < f.width - 1 : ed.cursor > 0) return false;
  int target = f.*link;
  if (target == f.number) return false;
  if (target == 0 || FindField(target) < 0) {
    int last = static_cast<int>(g_gets.fields.size()) - 1;
    if (order == Order::kForward ? ed.index == last : ed.index == 0) return false;
  }
  if (Move(ed, link, order) && order == Order::kBackward) {
    // Walking left goes on from the far end of the field entered.
    const GetField& entered = g_gets.fields[static_cast<std::size_t>(ed.index)];
    ed.cursor = entered.width - 1;
    FollowCursor(ed, entered);
  }
  return true;
}

void CopyLink(const GetField& f) {
  if (f.kind == kKindText) {
    const unsigned char* from = static_cast<const unsigned char*>(f.link);
    int length = from[0];
    if (length > f.linkCapacity) length = f.linkCapacity;
    if (length > f.capacity) length = f.capacity;
    unsigned char* to = static_cast<unsigned char*>(f.variable);
    std::memmove(to + 1, from + 1, static_cast<std::size_t>(length));
    to[0] = static_cast<unsigned char>(length);
  } else {
    std::memmove(f.variable, f.link, static_cast<std::size_t>(ValueSize(f.kind)));
  }
}

// Returns true when the loop ends.
bool Act(Editor& ed, int key) {
  const GetField& f = g_gets.fields[static_cast<std::size_t>(ed.index)];
  int width = f.width;
  switch (key) {
    case platform::kKeyRight:
      if (EdgeMove(ed, &GetField::right, Order::kForward)) return false;
      if (ed.cursor < width - 1) ++ed.cursor;
      break;
    case platform::kKeyLeft:
      if (EdgeMove(ed, &GetField::left, Order::kBackward)) return false;
      if (ed.cursor > 0) --ed.cursor;
      break;
    case platform::kKeyHome:
      ed.cursor = 0;
      ed.scroll = 0;
      break;
    case platform::kKeyEnd: {
      std::size_t last = ed.text.find_last_not_of(' ');
      ed.cursor = last == std::string::npos ? 0 : static_cast<int>(last);
      // The window jumps to the end of the edit text, which may leave a short text's
      // cursor outside it (the cursor is then off until the next key moves it in).
      int columns = EditColumns(f);
      if (ed.cursor >= ed.scroll + columns) ed.scroll = width - columns;
      return false;
    }
    case platform::kKeyBackspace:
      if (ed.cursor > 0) --ed.cursor;
      ed.text.erase(static_cast<std::size_t>(ed.cursor), 1);
      ed.text.push_back(' ');
      ed.typed = true;
      break;
    case platform::kKeyDel:
      ed.text.erase(static_cast<std::size_t>(ed.cursor), 1);
      ed.text.push_back(' ');
      ed.typed = true;
      break;
    case platform::kKeyCtrlY:
      ed.text.assign(static_cast<std::size_t>(width), ' ');
      ed.typed = true;
      ed.cursor = 0;
      ed.scroll = 0;
      break;
    case platform::kKeyIns:
      g_insertMode = !g_insertMode;
      break;
    case platform::kKeyCtrlEnter:
      if (f.link != nullptr) {
        CopyLink(f);
        LoadField(ed);
      }
      Move(ed, &GetField::next, Order::kForward);
      return false;
    case platform::kKeyEnter:
    case platform::kKeyTab:
      Move(ed, &GetField::next, Order::kForward);
      return false;
    case platform::kKeyDown:
      Move(ed, &GetField::down, Order::kForward);
      return false;
    case platform::kKeyUp:
      Move(ed, &GetField::up, Order::kBackward);
      return false;
    case platform::kKeyCtrlRight:
      Move(ed, &GetField::right, Order::kForward);
      return false;
    case platform::kKeyCtrlLeft:
      Move(ed, &GetField::left, Order::kBackward);
      return false;
    case platform::kKeyShiftTab:
      Move(ed, nullptr, Order::kBackward);
      return false;
    case platform::kKeyEsc:
      return LeaveOrReload(ed);
    default:
      break;
  }
  FollowCursor(ed, f);
  return false;
}

// A typed character: printable ASCII, or a code page 437 character beyond it (whose code
// may equal an extended key's, so it never reaches the key table).
void TypeChar(Editor& ed, unsigned char typed) {
  const GetField& f = g_gets.fields[static_cast<std::size_t>(ed.index)];
  char ch = static_cast<char>(typed);
  if (f.functions & kFnUpper) ch = UpCase(ch);
  if (!Accepts(f, ch)) return;
  std::size_t at = static_cast<std::size_t>(ed.cursor);
  if (g_insertMode) {
    ed.text.insert(at, 1, ch);
    ed.text.pop_back();
  } else {
    ed.text[at] = ch;
  }
  ed.typed = true;
  if (ed.cursor < f.width - 1) ++ed.cursor;
  FollowCursor(ed, f);
}

bool IsTypedChar(platform::KeyEvent event) {
  return (event.ascii >= 32 && event.ascii <= 126) || event.ascii >= 0x80;
}

}  // namespace

bool InsertMode() { return g_insertMode; }
void SetInsertMode(bool on) { g_insertMode = on; }

void ClearGets() {
  g_gets.fields.clear();
  ++g_gets.generation;
}

void AddGet(int number, int row, int col, void* variable, int kind, int width, int decimals) {
  AddGetWithCapacity(number, row, col, variable, kind, width, decimals, width);
}

void AddGetWithCapacity(int number, int row, int col, void* variable, int kind, int width,
                        int decimals, int capacity) {
  if (variable == nullptr) return;
  if (width < 1) width = 1;
  if (width > 255) width = 255;
  if (capacity > 255) capacity = 255;
  if (kind == kKindText && width > capacity) width = capacity < 1 ? 1 : capacity;
  int displayWidth = width;
  // A date is shown in its field's width but typed with room for a four-digit year.
  if (kind == kKindDate && width < kDateEditWidth) width = kDateEditWidth;
  GetField f;
  f.number = number;
  f.row = row;
  f.col = col;
  f.variable = variable;
  f.kind = kind;
  f.width = width;
  f.displayWidth = displayWidth;
  f.decimals = decimals < 0 ? 0 : decimals;
  f.capacity = capacity < 0 ? 0 : capacity;
  f.lastRow = row;
  f.lastCol = col + displayWidth - 1;
  f.displayAttr = f.editAttr = EnhancedAttr();
  try {
    g_gets.fields.push_back(std::move(f));
  } catch (const std::bad_alloc&) {
    // No memory for the record: the list stays as it was.
  }
}

void SetGetLength(int n) {
  GetField* f = LastField();
  if (f == nullptr) return;
  if (n < 1) n = 1;
  f->displayWidth = n < f->width ? n : f->width;
  f->lastCol = f->col + f->displayWidth - 1;
}

void SetGetPicture(std::string_view picture) {
  GetField* f = LastField();
  if (f == nullptr) return;
  f->tmpl.assign(picture.substr(0, 255));
  SplitPicture(&f->tmpl, &f->functions);
}

void SetGetLink(const void* value) {
  GetField* f = LastField();
  if (f == nullptr) return;
  SetGetLinkWithCapacity(value, f->capacity);
}

void SetGetLinkWithCapacity(const void* value, int capacity) {
  GetField* f = LastField();
  if (f == nullptr) return;
  f->link = value;
  f->linkCapacity = capacity < 0 ? 0 : (capacity > 255 ? 255 : capacity);
}

void SetGetMoves(int up, int down, int right, int left, int next) {
  GetField* f = LastField();
  if (f == nullptr) return;
  f->up = up;
  f->down = down;
  f->right = right;
  f->left = left;
  f->next = next;
}

void SetGetValid(GetValidProc proc) {
  GetField* f = LastField();
  if (f == nullptr) return;
  f->valid = proc;
}

void SetGetEdgeMoves(bool on) {
  GetField* f = LastField();
  if (f == nullptr) return;
  f->edgeMoves = on;
}

int GetCount() { return static_cast<int>(g_gets.fields.size()); }

void SetGetStart(int number) { startField = number; }

void ShowGets() {
  for (const GetField& f : g_gets.fields) ShowField(f);
}

void ReadGets(bool keep) {
  int key = platform::kKeyEsc;
  if (!g_gets.fields.empty()) {
    ShowCursor();
    Editor ed;
    if (int found = startField != 0 ? FindField(startField) : -1; found >= 0) ed.index = found;
    startField = 0;
    LoadField(ed);
    for (;;) {
      platform::KeyEvent event = platform::ReadKeyEvent();
      HideStatus(ed);
      key = platform::KeyCodeOf(event);
      LastKey = key;
      bool done = false;
      if (IsTypedChar(event)) {
        TypeChar(ed, event.ascii);
      } else {
        done = Act(ed, key);
      }
      // Characters beyond ASCII share their codes with extended keys: they are text only.
      if (!done && ed.index >= 0 && event.ascii < 0x80 &&
          ExitKeys.test(static_cast<std::size_t>(key & 0xFF))) {
        done = LeaveOrReload(ed);
      }
      if (done || ed.index < 0) break;
      DrawEditLine(ed);
    }
    RestoreUnder(ed);
    HideStatus(ed);
    HideCursor();
  }
  startField = 0;
  if (!keep) ClearGets();
  LastKey = key;
}

int ReadGetsWith(std::initializer_list<int> exitKeys, bool keep) {
  std::bitset<256> callerExitKeys = ExitKeys;
  ExitKeys.reset();
  for (int key : exitKeys) ExitKeys.set(static_cast<std::size_t>(key & 0xFF));
  ReadGets(keep);
  ExitKeys = callerExitKeys;
  return LastKey;
}

void ReadGetsUntilEsc() {
  std::bitset<256> callerExitKeys = ExitKeys;
  ExitKeys.reset();
  do {
    ReadGets(true);
  } while (LastKey != platform::kKeyEsc);
  ExitKeys = callerExitKeys;
  ClearGets();
}

}  // namespace ui
