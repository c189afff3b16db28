#include "ui/fields.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/keys.h"
#include "platform/video.h"
#include "ui/console.h"
#include "ui/dates.h"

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
};

// A validation procedure may clear and rebuild the list; the generation tells the edit
// loop that positions it held no longer name the same fields.
struct GetList {
  std::vector<GetField> fields;
  unsigned long generation = 0;
};

GetList gets;
bool insertMode = false;

// The state of one running ReadGets. It lives on that call's stack, so a form run from a
// validation procedure has its own, and nothing refers into the list across a call out.
struct Editor {
  int index = 0;
  std::string text;
  bool typed = false;  // an editing key changed the text since it was loaded
  int cursor = 0;
  int scroll = 0;
};

GetField* LastField() { return gets.fields.empty() ? nullptr : &gets.fields.back(); }

int FindField(int number) {
  for (std::size_t i = 0; i < gets.fields.size(); ++i) {
    if (gets.fields[i].number == number) return static_cast<int>(i);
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

bool IsLetter(char ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'); }
bool IsDigit(char ch) { return ch >= '0' && ch <= '9'; }
bool OneOf(char ch, const char* set) { return ch != 0 && std::strchr(set, ch) != nullptr; }

bool Accepts(const GetField& f, char ch) {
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

void FollowCursor(Editor& ed, const GetField& f) {
  if (ed.cursor < ed.scroll) ed.scroll = ed.cursor;
  if (ed.cursor >= ed.scroll + f.displayWidth) ed.scroll = ed.cursor - f.displayWidth + 1;
}

void DrawEditLine(const Editor& ed) {
  const GetField& f = gets.fields[static_cast<std::size_t>(ed.index)];
  WriteAt(f.row, f.col, f.displayAttr,
          ed.text.substr(static_cast<std::size_t>(ed.scroll),
                         static_cast<std::size_t>(f.displayWidth)));
  if (ed.cursor >= ed.scroll && ed.cursor < ed.scroll + f.displayWidth) {
    GotoRowCol(f.row, f.col + ed.cursor - ed.scroll);
    platform::SetCursorShape(insertMode ? InsertCursorShape() : OverwriteCursorShape());
  } else {
    platform::SetCursorShape(kCursorOffShape);
  }
}

void LoadField(Editor& ed) {
  const GetField& f = gets.fields[static_cast<std::size_t>(ed.index)];
  ed.text =
      FormatValue(f.variable, f.kind, f.width, f.decimals, f.functions, f.tmpl, true, f.capacity);
  ed.text.resize(static_cast<std::size_t>(f.width), ' ');
  ed.typed = false;
  ed.cursor = 0;
  ed.scroll = 0;
  DrawEditLine(ed);
}

// Stores the edit text and runs the field's validation. Returns whether the field was
// accepted; ed.index is then the field the procedure named, or -1 when it left no list.
bool LeaveField(Editor& ed) {
  GetField& f = gets.fields[static_cast<std::size_t>(ed.index)];
  if (ed.typed && f.kind == kKindDate && !IsCalendarDateText(ed.text)) {
    // 13/45/26 or 031426 would otherwise be filed as some other day without a word; the
    // field keeps its value and the pilot hears that the date was not taken.
    Beep();
    return false;
  }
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
  if (f.valid == nullptr) return true;
  GetValidProc proc = f.valid;
  std::int16_t number = static_cast<std::int16_t>(f.number);
  int index = ed.index;
  unsigned long generation = gets.generation;
  GetAccepted = true;
  proc(number);
  bool accepted = GetAccepted;
  ShowCursor();  // a form the procedure ran has hidden it
  // From here on `f` may be gone.
  if (gets.fields.empty()) {
    ed.index = -1;
    return accepted;
  }
  bool samePlace = generation == gets.generation;
  if (samePlace && number == gets.fields[static_cast<std::size_t>(index)].number) {
    ed.index = index;
  } else if (int found = FindField(number); found >= 0) {
    ed.index = found;
  } else {
    ed.index = samePlace ? index : 0;
  }
  return accepted;
}

enum class Order { kForward, kBackward };

void Move(Editor& ed, int GetField::*link, Order order) {
  if (!LeaveField(ed)) {
    if (ed.index >= 0) LoadField(ed);
    return;
  }
  if (ed.index < 0) return;
  const GetField& f = gets.fields[static_cast<std::size_t>(ed.index)];
  int target = link != nullptr ? f.*link : 0;
  if (target != 0) {
    int found = FindField(target);
    if (found >= 0) ed.index = found;
  } else if (order == Order::kForward) {
    ed.index = (ed.index + 1) % static_cast<int>(gets.fields.size());
  } else if (ed.index > 0) {
    --ed.index;
  }
  LoadField(ed);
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
  const GetField& f = gets.fields[static_cast<std::size_t>(ed.index)];
  int width = f.width;
  switch (key) {
    case platform::kKeyRight:
      if (ed.cursor < width - 1) ++ed.cursor;
      break;
    case platform::kKeyLeft:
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
      if (ed.cursor >= ed.scroll + f.displayWidth) ed.scroll = width - f.displayWidth;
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
      insertMode = !insertMode;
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
      if (LeaveField(ed)) return true;
      if (ed.index >= 0) LoadField(ed);
      return false;
    default:
      if (key >= 32 && key <= 126) {
        char ch = static_cast<char>(key);
        if (f.functions & kFnUpper) ch = UpCase(ch);
        if (!Accepts(f, ch)) break;
        std::size_t at = static_cast<std::size_t>(ed.cursor);
        if (insertMode) {
          ed.text.insert(at, 1, ch);
          ed.text.pop_back();
        } else {
          ed.text[at] = ch;
        }
        ed.typed = true;
        if (ed.cursor < width - 1) ++ed.cursor;
      }
      break;
  }
  FollowCursor(ed, f);
  return false;
}

}  // namespace

bool InsertMode() { return insertMode; }
void SetInsertMode(bool on) { insertMode = on; }

void ClearGets() {
  gets.fields.clear();
  ++gets.generation;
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
  GetField f;
  f.number = number;
  f.row = row;
  f.col = col;
  f.variable = variable;
  f.kind = kind;
  f.width = width;
  f.displayWidth = width;
  f.decimals = decimals < 0 ? 0 : decimals;
  f.capacity = capacity < 0 ? 0 : capacity;
  f.lastRow = row;
  f.lastCol = col + width - 1;
  f.displayAttr = f.editAttr = EnhancedAttr();
  try {
    gets.fields.push_back(std::move(f));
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

int GetCount() { return static_cast<int>(gets.fields.size()); }

void ShowGets() {
  for (const GetField& f : gets.fields) ShowField(f);
}

void ReadGets(bool keep) {
  int key = platform::kKeyEsc;
  if (!gets.fields.empty()) {
    ShowCursor();
    Editor ed;
    LoadField(ed);
    for (;;) {
      key = ReadKey();
      LastKey = key;
      bool done = Act(ed, key);
      if (!done && ed.index >= 0 && ExitKeys.test(static_cast<std::size_t>(key & 0xFF))) {
        done = LeaveField(ed);
        if (!done && ed.index >= 0) LoadField(ed);
      }
      if (done || ed.index < 0) break;
      DrawEditLine(ed);
    }
    HideCursor();
  }
  if (!keep) ClearGets();
  LastKey = key;
}

}  // namespace ui
