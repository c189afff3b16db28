#include "ui/windows.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "platform/conout.h"
#include "platform/keys.h"
#include "platform/video.h"
#include "store/core.h"
#include "ui/console.h"
#include "ui/windows_internal.h"

namespace ui {

std::int16_t MenuStartItem = 1;
std::int16_t MenuChoice = 0;
char MenuHotKey = 0;
std::string MenuText;
char MenuExitKey = 0;
std::uint8_t HighlightAttr = 0x70;

namespace {

constexpr int kUnset = 255;
constexpr int kRows = platform::kScreenRows;
constexpr int kCols = platform::kScreenCols;
constexpr int kMaxHorizontalItems = 24;
constexpr std::size_t kMenuTextKept = 80;
constexpr std::size_t kHorizontalTextCut = 14;

struct Origin {
  int left = kUnset;
  int top = kUnset;
} origin;

struct WindowEntry {
  int left, top, right, bottom;
  std::unique_ptr<platform::Cell[]> cells;
  int size;
  WindowEntry* link;
};
WindowEntry* g_windowTop = nullptr;

struct MenuEntry {
  char hotKey;
  std::int16_t choice;
  std::string text;
  std::uint8_t highlight;
  MenuEntry* link;
};
MenuEntry* g_menuTop = nullptr;

platform::Cell* Paint() { return platform::VideoCells(); }

platform::Cell& PaintCell(int row, int col) {  // 1-based, on the screen
  return Paint()[(row - 1) * kCols + (col - 1)];
}

bool OnScreen(int row, int col) { return row >= 1 && row <= kRows && col >= 1 && col <= kCols; }

// Cells of a clipped rectangle into a new heap copy; false when the copy could not be made.
bool CopyOut(int left, int top, int right, int bottom, std::unique_ptr<platform::Cell[]>* cells,
             int* size) {
  int width = right - left + 1;
  int height = bottom - top + 1;
  if (width <= 0 || height <= 0) {
    cells->reset();
    *size = 0;
    return true;
  }
  platform::Cell* copy =
      new (std::nothrow) platform::Cell[static_cast<std::size_t>(width * height)];
  if (copy == nullptr) return false;
  for (int r = 0; r < height; ++r)
    std::memcpy(copy + r * width, &PaintCell(top + r, left), sizeof(platform::Cell) * width);
  cells->reset(copy);
  *size = width * height * 2;
  return true;
}

// Writes saved cells back with their top-left corner at (left, top), or at a pending origin
// override, which only a restore of cells consumes; cells that fall off the screen are dropped.
void CopyIn(int left, int top, int right, int bottom, const platform::Cell* cells) {
  int width = right - left + 1;
  int height = bottom - top + 1;
  if (cells == nullptr || width <= 0 || height <= 0) return;
  if (origin.left != kUnset && origin.top != kUnset) {
    left = origin.left;
    top = origin.top;
    ClearScreenOrigin();
  }
  for (int r = 0; r < height; ++r)
    for (int c = 0; c < width; ++c)
      if (OnScreen(top + r, left + c)) PaintCell(top + r, left + c) = cells[r * width + c];
}

void ClipRect(int* left, int* top, int* right, int* bottom) {
  *left = std::max(*left, 1);
  *top = std::max(*top, 1);
  *right = std::min(*right, kCols);
  *bottom = std::min(*bottom, kRows);
}

// Light-bar choice.

bool InHotKeySet(unsigned char ch) {
  return (ch >= 0x21 && ch <= 0xA8) || (ch >= 0xE0 && ch <= 0xF0);
}

unsigned char Up(unsigned char ch) {
  return static_cast<unsigned char>(UpCase(static_cast<char>(ch)));
}

// The attribute of the cell before (row, col) in video memory order.
unsigned char AttrBefore(int row, int col) {
  int offset = (row - 1) * kCols + (col - 1);
  return Paint()[offset > 0 ? offset - 1 : 0].attr;
}

struct Item {
  int row;
  int first;  // first column of the word (horizontal) or of the text (vertical)
  int last;   // last column of the word (horizontal)
  char hotKey;
  std::string text;
};

std::vector<Item> VerticalItems(int left, int top, int right, int bottom) {
  std::vector<Item> items;
  for (int row = top; row <= bottom; ++row) {
    int first = 0;
    for (int col = left; col <= right; ++col) {
      if (InHotKeySet(PaintCell(row, col).ch)) {
        first = col;
        break;
      }
    }
    if (first == 0) continue;
    Item item{row, first, right, static_cast<char>(Up(PaintCell(row, first).ch)), {}};
    // A letter picked out in another colour than the text's surroundings is the hot key.
    unsigned char before = AttrBefore(row, first);
    for (int col = first; col <= right; ++col) {
      const platform::Cell& cell = PaintCell(row, col);
      if (cell.attr != before && InHotKeySet(cell.ch)) {
        item.hotKey = static_cast<char>(Up(cell.ch));
        break;
      }
    }
    for (int col = first; col <= right && PaintCell(row, col).ch != ' '; ++col)
      item.text += static_cast<char>(PaintCell(row, col).ch);
    items.push_back(std::move(item));
  }
  return items;
}

std::vector<Item> HorizontalItems(int left, int row, int right) {
  std::vector<Item> items;
  int col = left;
  while (col <= right && static_cast<int>(items.size()) < kMaxHorizontalItems) {
    if (!InHotKeySet(PaintCell(row, col).ch)) {
      ++col;
      continue;
    }
    int first = col;
    while (col <= right && InHotKeySet(PaintCell(row, col).ch)) ++col;
    Item item{row, first, col - 1, static_cast<char>(Up(PaintCell(row, first).ch)), {}};
    unsigned char before = AttrBefore(row, first);
    for (int c = first; c < col; ++c) {
      if (PaintCell(row, c).attr != before) {
        item.hotKey = static_cast<char>(Up(PaintCell(row, c).ch));
        break;
      }
    }
    for (int c = first; c < col && item.text.size() < kHorizontalTextCut; ++c)
      item.text += static_cast<char>(PaintCell(row, c).ch);
    items.push_back(std::move(item));
  }
  return items;
}

class LightBar {
 public:
  LightBar(int left, int top, int right, int bottom, std::uint8_t highlight)
      : left_(left), top_(top), right_(right), bottom_(bottom), highlight_(highlight) {}

  void Run();

 private:
  bool horizontal() const { return top_ == bottom_; }
  void Show(int index);
  void Hide();
  void SetResult(int index);
  void ClearResult();

  int left_, top_, right_, bottom_;
  std::uint8_t highlight_;
  std::vector<Item> items_;
  int shown_ = -1;  // item under the bar
  int barRow_ = 0, barFirst_ = 0;
  std::vector<platform::Cell> under_;
};

void LightBar::Show(int index) {
  Hide();
  const Item& item = items_[index];
  int first = left_, last = right_;
  if (horizontal()) {
    first = item.first > left_ ? item.first - 1 : item.first;
    last = std::min(item.last + 1, kCols);
  }
  barRow_ = item.row;
  barFirst_ = first;
  under_.assign(&PaintCell(item.row, first), &PaintCell(item.row, last) + 1);
  std::uint8_t attr = highlight_;
  if (attr == 0) {
    int source = horizontal() ? std::min(first + 1, last) : first;
    attr = PaintCell(item.row, source).attr ^ 0x77;
  }
  for (int col = first; col <= last; ++col) PaintCell(item.row, col).attr = attr;
  shown_ = index;
}

void LightBar::Hide() {
  if (shown_ < 0) return;
  std::copy(under_.begin(), under_.end(), &PaintCell(barRow_, barFirst_));
  under_.clear();
  shown_ = -1;
}

void LightBar::SetResult(int index) {
  MenuChoice = static_cast<std::int16_t>(index + 1);
  MenuHotKey = items_[index].hotKey;
  MenuText = items_[index].text;
}

void LightBar::ClearResult() {
  MenuChoice = 0;
  MenuHotKey = ' ';
  MenuText.clear();
}

void LightBar::Run() {
  // The keypad always acts as cursor keys here: the key decoder gives cursor codes anyway.
  unsigned short shape = platform::CursorShape();
  platform::SetCursorShape(platform::kCursorHidden);

  if (!horizontal()) ClearResult();
  items_ = horizontal() ? HorizontalItems(left_, top_, right_)
                        : VerticalItems(left_, top_, right_, bottom_);
  if (items_.empty()) {
    // A horizontal area always shows an option; a damaged one ends like an empty vertical one.
    ClearResult();
    platform::SetCursorShape(shape);
    return;
  }
  int count = static_cast<int>(items_.size());
  int current = MenuStartItem <= 0 ? 0 : std::min<int>(MenuStartItem, count) - 1;
  Show(current);
  if (!horizontal()) SetResult(current);

  enum class End { Select, Cancel, Leave };
  End end = End::Cancel;
  for (;;) {
    platform::KeyEvent key = platform::ReadKeyEvent();
    bool done = false;
    if (key.ascii == 0) {
      int code = platform::KeyCodeOf(key);
      int step = 0;
      switch (code) {
        case platform::kKeyUp:
          if (horizontal()) {
            MenuExitKey = 5;
            end = End::Leave;
            done = true;
          } else {
            step = -1;
          }
          break;
        case platform::kKeyDown:
          if (horizontal()) {
            MenuExitKey = 24;
            end = End::Leave;
            done = true;
          } else {
            step = 1;
          }
          break;
        case platform::kKeyLeft:
          if (horizontal()) {
            step = -1;
          } else {
            MenuExitKey = 19;
            end = End::Select;
            done = true;
          }
          break;
        case platform::kKeyRight:
          if (horizontal()) {
            step = 1;
          } else {
            MenuExitKey = 4;
            end = End::Select;
            done = true;
          }
          break;
        case platform::kKeyShiftTab:
          step = -1;
          break;
        default:
          break;
      }
      if (step != 0) {
        current = (current + step + count) % count;
        Show(current);
      }
    } else if (key.ascii == ' ' || key.ascii == platform::kKeyTab) {
      current = (current + 1) % count;
      Show(current);
    } else if (key.ascii == platform::kKeyEnter) {
      MenuExitKey = platform::kKeyEnter;
      end = End::Select;
      done = true;
    } else if (key.ascii == platform::kKeyEsc) {
      MenuExitKey = platform::kKeyEsc;
      end = End::Cancel;
      done = true;
    } else {
      char typed = static_cast<char>(Up(key.ascii));
      for (int i = 0; i < count; ++i) {
        if (items_[i].hotKey == typed) {
          current = i;
          MenuExitKey = typed;
          end = End::Select;
          done = true;
          break;
        }
      }
    }
    SetResult(current);
    if (done) break;
  }

  Hide();
  switch (end) {
    case End::Cancel:
      ClearResult();
      break;
    case End::Leave:
      break;
    case End::Select:
      Show(current);
      SetResult(current);
      MenuStartItem = static_cast<std::int16_t>(current + 1);
      break;
  }
  platform::SetCursorShape(shape);
}

}  // namespace

void InitWindows() {
  ClearScreenOrigin();
  HighlightAttr = 0x70;
  MenuStartItem = 1;
  MenuChoice = 0;
  MenuHotKey = 0;
  MenuText.clear();
  MenuExitKey = 0;
  while (g_windowTop != nullptr) {
    WindowEntry* next = g_windowTop->link;
    delete g_windowTop;
    g_windowTop = next;
  }
  while (g_menuTop != nullptr) {
    MenuEntry* next = g_menuTop->link;
    delete g_menuTop;
    g_menuTop = next;
  }
}

void PushWindow(int left, int top, int right, int bottom) {
  if (left == kUnset || top == kUnset || right == kUnset || bottom == kUnset)
    platform::ConGetWindow(&left, &top, &right, &bottom);
  ClipRect(&left, &top, &right, &bottom);
  WindowEntry* entry =
      new (std::nothrow) WindowEntry{left, top, right, bottom, nullptr, 0, g_windowTop};
  if (entry == nullptr) {
    ShowError(store::kErrNoMemory, "Insufficient Memory (PushWindow)");
    return;
  }
  if (!CopyOut(left, top, right, bottom, &entry->cells, &entry->size)) {
    delete entry;
    return;
  }
  g_windowTop = entry;
}

void PopWindow() {
  if (g_windowTop == nullptr) {
    ShowError(store::kErrInvalidPointer, "Empty Window Stack (PopWindow)");
    return;
  }
  WindowEntry* entry = g_windowTop;
  g_windowTop = entry->link;
  CopyIn(entry->left, entry->top, entry->right, entry->bottom, entry->cells.get());
  delete entry;
}

int WindowStackDepth() {
  int n = 0;
  for (WindowEntry* e = g_windowTop; e != nullptr; e = e->link) ++n;
  return n;
}

void SaveRect(int left, int top, int right, int bottom, SavedRect* saved) {
  ClipRect(&left, &top, &right, &bottom);
  saved->cells.reset();
  saved->size = 0;
  saved->left = left;
  saved->top = top;
  saved->right = right;
  saved->bottom = bottom;
  if (!CopyOut(left, top, right, bottom, &saved->cells, &saved->size)) saved->size = 0;
}

void RestoreRect(SavedRect* saved) {
  if (!saved->cells) return;
  CopyIn(saved->left, saved->top, saved->right, saved->bottom, saved->cells.get());
  saved->cells.reset();
  saved->size = 0;
}

void SaveScreen(ScreenImage* image) { std::copy(Paint(), Paint() + image->size(), image->begin()); }

void RestoreScreen(const ScreenImage& image) { std::copy(image.begin(), image.end(), Paint()); }

void ChooseOption(int left, int top, int right, int bottom, int fg, int bg) {
  HighlightAttr = MakeAttr(fg, bg);
  RunLightBar(left, top, right, bottom, HighlightAttr);
}

void RunLightBar(int left, int top, int right, int bottom, std::uint8_t highlight) {
  // Out-of-screen parts of the area hold no options; a vertical area keeps its shape.
  bool horizontal = top == bottom;
  ClipRect(&left, &top, &right, &bottom);
  if (left > right || top > bottom) {
    if (!horizontal) {
      MenuChoice = 0;
      MenuHotKey = ' ';
      MenuText.clear();
    }
    return;
  }
  LightBar bar(left, top, right, bottom, highlight);
  bar.Run();
}

void SetScreenOrigin(int left, int top) {
  origin.left = left & 0xFF;
  origin.top = top & 0xFF;
}

bool ScreenOriginSet(int* left, int* top) {
  if (origin.left == kUnset || origin.top == kUnset) return false;
  *left = origin.left;
  *top = origin.top;
  return true;
}

void ClearScreenOrigin() {
  origin.left = kUnset;
  origin.top = kUnset;
}

void PushMenu() {
  MenuEntry* entry = new (std::nothrow) MenuEntry{
      MenuHotKey, MenuChoice, MenuText.substr(0, kMenuTextKept), HighlightAttr, g_menuTop};
  if (entry == nullptr) {
    ShowError(store::kErrNoMemory, "Insufficient Memory [PushMenu]");
    return;
  }
  g_menuTop = entry;
  MenuStartItem = 1;
}

void PopMenu() {
  if (g_menuTop == nullptr) {
    ShowError(store::kErrInvalidPointer, "Empty Menu Stack (PopMenu)");
    return;
  }
  MenuEntry* entry = g_menuTop;
  g_menuTop = entry->link;
  MenuHotKey = entry->hotKey;
  MenuChoice = entry->choice;
  MenuText = entry->text;
  HighlightAttr = entry->highlight;
  MenuStartItem = MenuChoice;
  delete entry;
}

int MenuStackDepth() {
  int n = 0;
  for (MenuEntry* e = g_menuTop; e != nullptr; e = e->link) ++n;
  return n;
}

void ShowError(int code, std::string_view message) {
  int left, top, right, bottom;
  platform::ConGetWindow(&left, &top, &right, &bottom);
  bool narrowed = left != 1 || top != 1 || right != kCols || bottom != kRows;
  if (narrowed) platform::ConResetWindow();
  platform::ConGotoXY(1, 1);
  platform::ConClrEol();
  std::string line = "\aError # " + IntToStr(code, 3) + " ";
  line += message;
  line += " Press any key...";
  platform::ConWriteLn(line);
  platform::ReadKeyEvent();
  if (narrowed) platform::ConSetWindow(left, top, right, bottom);
}

}  // namespace ui
