#include "logbook/aircraft.h"

#include <bitset>
#include <cstdint>
#include <new>
#include <string>

#include "logbook/tables.h"
#include "platform/keys.h"
#include "platform/pstring.h"
#include "services/config.h"
#include "services/msgbox.h"
#include "store/core.h"
#include "store/index.h"
#include "store/table.h"
#include "ui/console.h"
#include "ui/fields.h"
#include "ui/format.h"
#include "ui/picklist.h"
#include "ui/screenlib.h"
#include "ui/windows.h"

namespace logbook {
namespace {

constexpr int kLines = 10;
constexpr const char* kTableContext = "accessing AIRCRAFT.TBL";
constexpr const char* kIndexContext = "accessing AIRCRAFT.IND";

// Columns of a line, from the window's left interior column.
constexpr int kColumns = 6;  // the fields of a line
constexpr int kIdCol = 0;
constexpr int kMakeModelCol = 9;
constexpr int kCategoryCol = 22;
constexpr int kClassCol = 27;
constexpr int kTypeRatingCol = 33;
constexpr int kTagsCol = 37;

struct Entry {
  platform::PStr<8> AircraftId;
  platform::PStr<12> MakeModel;
  platform::PStr<4> Category;
  platform::PStr<4> Class;
  platform::PStr<34> Tags;
  bool TypeRating;
  std::int32_t recNo;  // -1: empty line
};

struct WindowState {
  Entry* list = nullptr;  // kLines entries; line i is list[i - 1]
  int top = 0;            // interior rows and columns of the window
  int left = 0;
  int right = 0;
  int h = 1;
  bool hasRecords = false;
  bool newRecord = false;
  bool addPending = false;
  std::string identification;
  int column = 1;  // the field (1..6) last left: the column Up and Down keep
};

WindowState win;

Entry& Line(int i) { return win.list[i - 1]; }
int RowOf(int line) { return win.top + line + 1; }

// The engine leaves an older code standing through calls that succeed, so each checked call
// starts from a clear state.
template <typename Call>
bool TableFails(Call call, const char* context = kTableContext) {
  store::ClearError();
  call();
  return app::IoFailed(context);
}

void TakeRecord(Entry* e) {
  e->AircraftId = Aircraft.AircraftId.view();
  e->MakeModel = Aircraft.MakeModel.view();
  e->Category = Aircraft.Category.view();
  e->Class = Aircraft.Class.view();
  e->Tags = Aircraft.Tags.view();
  e->TypeRating = Aircraft.TypeRating;
  e->recNo = store::RecNo();
}

template <int N>
std::string Padded(const platform::PStr<N>& s) {
  std::string text = s.str();
  text.resize(N, ' ');
  return text;
}

std::string LineText(const Entry& e) {
  std::string text = Padded(e.AircraftId) + " " + Padded(e.MakeModel) + " " + Padded(e.Category) +
                     " " + Padded(e.Class) + "  " + (e.TypeRating ? "Yes" : "No ") + " " +
                     Padded(e.Tags);
  return text;
}

std::string CodeItem(int item) { return " " + CategoryClassCode(item) + " "; }

// Leaves the field valid when it holds one of the codes first..last; otherwise the user
// picks one from a list opened over the column, and Esc there keeps the field invalid. A
// code picked goes into this field and the cursor stays in it, showing the choice: the key
// that picked does not also move on, so what the pilot types next cannot land in another
// field (or, with Up, on another line) unseen.
void CheckCode(platform::PStr<4>* field, int first, int last, int pickLeft) {
  ui::GetAccepted = IsCategoryClassCode(field->view(), first, last);
  if (ui::GetAccepted) return;
  ui::ScreenImage* copy = new (std::nothrow) ui::ScreenImage;
  if (app::MemoryShort(copy)) return;
  ui::SaveScreen(copy);
  ui::SetPickWindow(win.top + win.h, pickLeft, win.top + win.h + 5, pickLeft + 7, 1, "");
  std::int32_t pick = ui::PickList(CodeItem, first, last, first);
  ui::RestoreScreen(*copy);
  delete copy;
  if (pick >= first && pick <= last) field->assign(CategoryClassCode(pick));
  ui::ShowGets();
}

// Every field's check notes the column being left, so that a move to another line opens
// that line in the same column.
void ColumnLeft(std::int16_t& field) {
  win.column = field;
  ui::GetAccepted = true;
}

void CategoryCheck(std::int16_t& field) {
  win.column = field;
  CheckCode(&Aircraft.Category, kFirstCategory, kLastCategory, win.left + 20);
}

void ClassCheck(std::int16_t& field) {
  win.column = field;
  CheckCode(&Aircraft.Class, kFirstClass, kLastClass, win.left + 25);
}

void NormalLine(int line) {
  const app::ColourSet& boxes = app::GetColourSet(app::kBoxColours);
  ui::PaintAttr(RowOf(line), win.left, win.right - win.left + 1, boxes.fg, boxes.bg);
}

// Opens line `line` for editing over the current record (a cleared one while the table is
// empty).
bool EditLine(int line) {
  if (!win.hasRecords && TableFails([] { store::ClearRecord(); })) return false;
  ui::ClearGets();
  NormalLine(win.h);
  win.h = line;
  int row = RowOf(line);
  // The fields in their cyclic order from the column the edit starts in (the editor starts
  // in the first field added); Up and Down stay in the field, and end the edit as exit keys.
  if (win.column < 1 || win.column > kColumns) win.column = 1;
  for (int k = 0; k < kColumns; ++k) {
    int n = (win.column - 1 + k) % kColumns + 1;
    switch (n) {
      case 1:
        ui::AddGet(1, row, win.left + kIdCol, &Aircraft.AircraftId, ui::kKindText, 8, 0);
        ui::SetGetPicture("@!");
        ui::SetGetValid(ColumnLeft);
        break;
      case 2:
        ui::AddGet(2, row, win.left + kMakeModelCol, &Aircraft.MakeModel, ui::kKindText, 12, 0);
        ui::SetGetPicture("@!");
        ui::SetGetValid(ColumnLeft);
        break;
      case 3:
        ui::AddGet(3, row, win.left + kCategoryCol, &Aircraft.Category, ui::kKindText, 4, 0);
        ui::SetGetPicture("@!");
        ui::SetGetValid(CategoryCheck);
        break;
      case 4:
        ui::AddGet(4, row, win.left + kClassCol, &Aircraft.Class, ui::kKindText, 4, 0);
        ui::SetGetPicture("@!");
        ui::SetGetValid(ClassCheck);
        break;
      case 5:
        ui::AddGet(5, row, win.left + kTypeRatingCol, &Aircraft.TypeRating, ui::kKindLogical, 3, 0);
        ui::SetGetPicture("Y");
        ui::SetGetValid(ColumnLeft);
        break;
      default:
        ui::AddGet(6, row, win.left + kTagsCol, &Aircraft.Tags, ui::kKindText, 34, 0);
        ui::SetGetPicture("@!");
        ui::SetGetValid(ColumnLeft);
        break;
    }
    // Left and Right at a field's ends, like Ctrl-Left and Ctrl-Right, go to the column
    // beside it on the same line, and stop at the first and the last column.
    ui::SetGetMoves(n, n, n < kColumns ? n + 1 : n, n > 1 ? n - 1 : n, 0);
    ui::SetGetEdgeMoves(true);
  }
  ui::ShowGets();
  return true;
}

// Lines 1 to 10 from the current record on.
bool Fill() {
  for (int i = 1; i <= kLines; ++i) Line(i).recNo = -1;
  if (store::RecCount() == 0) return true;
  for (int i = 1; i <= kLines && !store::Eof(); ++i) {
    TakeRecord(&Line(i));
    if (TableFails([] { store::SKIP(1); })) return false;
  }
  return true;
}

void Draw() {
  std::string blank = ui::Spaces(win.right - win.left + 1);
  for (int i = 1; i <= kLines; ++i) {
    ui::SayAt(RowOf(i), win.left, blank);
    if (Line(i).recNo > 0) ui::SayAt(RowOf(i), win.left, LineText(Line(i)));
  }
}

// The first line, searching from `from` down, that shows record r; 0 when none does.
int LineOf(std::int32_t r, int from) {
  for (int i = from; i >= 1; --i) {
    if (Line(i).recNo == r) return i;
  }
  return 0;
}

bool First() {
  if (TableFails([] { store::GoTop(); })) return false;
  if (!Fill()) return false;
  if (TableFails([] { store::GoTop(); })) return false;
  Draw();
  return EditLine(1);
}

bool Last() {
  if (TableFails([] { store::GoBottom(); })) return false;
  if (TableFails([] { store::SKIP(-(kLines - 1)); })) return false;
  if (store::Bof() && TableFails([] { store::GoTop(); })) return false;
  if (!Fill()) return false;
  if (TableFails([] { store::GoBottom(); })) return false;
  int line = LineOf(store::RecNo(), kLines);
  Draw();
  return EditLine(line > 0 ? line : 1);
}

// Lists the current record on the current line, or higher up when too few records lie
// before it.
bool Refresh() {
  std::int32_t r = store::RecNo();
  if (win.h > 1) {
    if (TableFails([] { store::SKIP(-(win.h - 1)); })) return false;
    if (store::Bof() && TableFails([] { store::GoTop(); })) return false;
  }
  if (!Fill()) return false;
  if (TableFails([r] { store::GO(r); })) return false;
  int line = LineOf(r, win.h);
  if (line == 0) line = LineOf(r, kLines);
  Draw();
  return EditLine(line > 0 ? line : 1);
}

bool Next() {
  if (TableFails([] { store::SKIP(1); })) return false;
  int line = win.h;
  if (store::Eof()) {
    if (TableFails([] { store::GoBottom(); })) return false;
    ui::Beep();
  } else if (win.h == kLines) {
    for (int i = 1; i < kLines; ++i) Line(i) = Line(i + 1);
    TakeRecord(&Line(kLines));
    Draw();
  } else {
    ++line;
  }
  return EditLine(line);
}

bool Previous() {
  if (TableFails([] { store::SKIP(-1); })) return false;
  int line = win.h;
  if (store::Bof()) {
    if (TableFails([] { store::GoTop(); })) return false;
    ui::Beep();
  } else if (win.h == 1) {
    for (int i = kLines; i > 1; --i) Line(i) = Line(i - 1);
    TakeRecord(&Line(1));
    Draw();
  } else {
    --line;
  }
  return EditLine(line);
}

bool BackTen() {
  if (TableFails([] { store::SKIP(-kLines); })) return false;
  if (store::Bof() && TableFails([] { store::GoTop(); })) return false;
  return Refresh();
}

bool ForwardTen() {
  if (TableFails([] { store::SKIP(kLines); })) return false;
  if (store::Eof() && TableFails([] { store::GoBottom(); })) return false;
  return Refresh();
}

// A new line below the last aircraft; it is appended when it is left.
bool Add() {
  int line = win.h;
  if (win.hasRecords) {
    if (!Last()) return false;
    line = win.h < kLines ? win.h + 1 : win.h;
  }
  if (TableFails([] { store::ClearRecord(); })) return false;
  if (win.addPending) {
    Aircraft.AircraftId = win.identification;
    Line(line).AircraftId = win.identification;
  }
  win.h = line;
  Draw();
  // Counted as a record already, so that opening the line keeps the identification.
  win.hasRecords = true;
  if (!EditLine(line)) return false;
  win.newRecord = true;
  win.addPending = false;
  return true;
}

// Leaves the progress box of an erase.
void CloseProgress() {
  store::SetActivityOff();
  ui::PopWindow();
  ui::PopColors();
}

// The aircraft is marked deleted and the table packed. A pack that fails or is stopped
// leaves the table as it was, and the aircraft loses its mark again: on a full disk the
// pilot may free space and try again. What the boxes say is what is on disk.
bool Erase() {
  if (app::AlertBox(app::kAlertWarning,
                    "If you proceed, the selected aircraft will be permanently erased.",
                    true) != 1) {
    return true;
  }
  std::string indexName = DataFile("AIRCRAFT.IND");
  for (;;) {
    app::ShowWorking("Erasing aircraft...", false);
    store::SetActivityOn();
    const std::int32_t erasing = store::RecNo();
    const std::int32_t countBefore = store::RecCount();
    if (TableFails([] { store::DeleteRec(); })) {
      CloseProgress();
      return false;
    }
    bool done = !TableFails([] { store::SET_INDEX_TO(AircraftKey, "", 1); }, kIndexContext);
    if (done) {
      store::ClearError();
      store::Pack();
      if (store::RecCount() == countBefore) {
        const int code = store::ErrorCode;
        const std::string text = store::ErrorText;
        const bool diskFull = app::DiskFullPending();
        store::ClearError();
        store::GO(erasing);
        if (store::ErrorCode == 0) store::RecallRec();
        if (store::ErrorCode == 0) store::SET_INDEX_TO(AircraftKey, indexName, 1);
        if (store::ErrorCode == 0) store::GO(erasing);
        CloseProgress();
        if (app::IoFailed(kTableContext)) return false;
        if (diskFull) {
          if (app::RetryEraseOnFullDisk("aircraft")) continue;
          return Refresh();
        }
        if (code == 0) return Refresh();  // stopped: the aircraft stays
        store::ErrorCode = code;
        store::ErrorText = text;
        app::IoFailed(kTableContext);
        return false;
      }
      done = !app::IoFailed(kTableContext);
    }
    win.hasRecords = store::RecCount() > 0;
    if (done) {
      // The index is derived data: on a full disk the old one, which no longer fits the
      // table, goes to make room and the build is tried once more.
      store::ClearError();
      store::Index_On(AircraftKey, indexName);
      if (app::DiskFullPending()) {
        store::ClearError();
        store::EraseFile(indexName);
        store::ClearError();
        store::Index_On(AircraftKey, indexName);
        if (app::DiskFullPending()) {
          CloseProgress();
          app::ShowErasedWithoutIndex("aircraft", "AIRCRAFT.IND");
          return false;
        }
      }
      done = !app::IoFailed(kIndexContext);
    }
    if (!done) {
      // Records may have moved, or the index header missed its last write: the index left
      // from before would point at the wrong aircraft. Built again now, or (when that fails
      // too) gone, so the next opening of the tables builds it afresh.
      store::ClearError();
      store::SET_INDEX_TO(AircraftKey, "", 1);
      store::ClearError();
      store::Index_On(AircraftKey, indexName);
      store::ClearError();
      CloseProgress();
      return false;
    }
    CloseProgress();
    if (TableFails([&indexName] { store::SET_INDEX_TO(AircraftKey, indexName, 1); },
                   kIndexContext)) {
      return false;
    }
    return First();
  }
}

enum class SaveOutcome { Saved, Failed, KeepEditing };

// Writes the edited line back: a new line is appended, an existing one replaced. A changed
// identification moves the aircraft in the list. A new aircraft that did not reach the table
// for want of disk space (the table is as it was) stays on its line, to be saved again.
SaveOutcome SaveLine() {
  if (win.newRecord) {
    store::ClearError();
    std::int32_t countBefore = store::RecCount();
    store::SetFlushOn();
    store::Append();
    store::SetFlushOff();
    bool retry = false;
    if (app::AppendFoundDiskFull(countBefore, "aircraft", &retry))
      return retry ? SaveOutcome::KeepEditing : SaveOutcome::Failed;
    if (app::IoFailed(kTableContext)) return SaveOutcome::Failed;
    if (store::RecCount() == 1 && TableFails([] { store::GoTop(); })) return SaveOutcome::Failed;
    Line(win.h).AircraftId = Aircraft.AircraftId.view();
  } else {
    bool failed = TableFails([] {
      store::SetFlushOn();
      store::Replace();
      store::SetFlushOff();
    });
    if (failed) return SaveOutcome::Failed;
  }
  bool wasNew = win.newRecord;
  win.newRecord = false;
  if (wasNew || Aircraft.AircraftId.view() != Line(win.h).AircraftId.view())
    return Refresh() ? SaveOutcome::Saved : SaveOutcome::Failed;
  TakeRecord(&Line(win.h));
  return SaveOutcome::Saved;
}

bool Navigates(int key) {
  switch (key) {
    case platform::kKeyUp:
    case platform::kKeyDown:
    case platform::kKeyPgUp:
    case platform::kKeyPgDn:
    case platform::kKeyCtrlPgUp:
    case platform::kKeyCtrlPgDn:
    case platform::kKeyCtrlHome:
    case platform::kKeyCtrlEnd:
    case platform::kKeyF4:
      return true;
    default:
      return false;
  }
}

// One key of the main loop; false when the window is to close.
bool Act(int key) {
  if (Navigates(key) && !win.hasRecords) return true;
  switch (key) {
    case platform::kKeyUp:
    case platform::kKeyPgUp:
      return Previous();
    case platform::kKeyDown:
    case platform::kKeyPgDn:
      return Next();
    case platform::kKeyCtrlPgUp:
      return BackTen();
    case platform::kKeyCtrlPgDn:
      return ForwardTen();
    case platform::kKeyCtrlHome:
      return First();
    case platform::kKeyCtrlEnd:
      return Last();
    case platform::kKeyF3:
      return Add();
    case platform::kKeyF4:
      return Erase();
    default:
      return true;
  }
}

void Run() {
  for (;;) {
    ui::ExitKeys.reset();
    for (int key : {platform::kKeyCtrlPgUp, platform::kKeyF3, platform::kKeyF4, platform::kKeyPgUp,
                    platform::kKeyPgDn, platform::kKeyCtrlHome, platform::kKeyCtrlEnd,
                    platform::kKeyCtrlPgDn, platform::kKeyUp, platform::kKeyDown}) {
      ui::ExitKeys.set(static_cast<std::size_t>(key));
    }
    int key;
    if (win.hasRecords) {
      // A key that changed nothing (a refused erase) left the line without its fields.
      if (ui::GetCount() == 0 && !EditLine(win.h)) return;
      ui::ReadGets(false);
      key = ui::LastKey;
      // Up and Down go to the line above or below in the same column; every other move
      // opens its line at the identification.
      if (key != platform::kKeyUp && key != platform::kKeyDown) win.column = 1;
      SaveOutcome saved = SaveLine();
      if (saved == SaveOutcome::Failed) return;
      if (saved == SaveOutcome::KeepEditing) {
        ui::ClearGets();
        continue;
      }
    } else {
      key = ui::ReadKey();
    }
    if (key == platform::kKeyEsc) return;
    if (!Act(key)) return;
  }
}

}  // namespace

void AircraftRecords(int mode, std::string_view identification) {
  Entry* list = new (std::nothrow) Entry[kLines];
  if (app::MemoryShort(list)) return;
  std::bitset<256> callerExitKeys = ui::ExitKeys;
  win = WindowState{};
  win.list = list;
  win.identification = std::string(identification.substr(0, 8));

  // The screen covers the window's frame.
  app::OpenScreenWindow(71, 16, "ACFORM", &win.top, &win.left, nullptr, &win.right);

  bool opened = true;
  win.hasRecords = store::RecCount() > 0;
  win.addPending = mode == kAircraftAddMode;
  if (win.addPending && !win.hasRecords) {
    bool failed = TableFails([] {
      store::ClearRecord();
      Aircraft.AircraftId = win.identification;
      store::SetFlushOn();
      store::Append();
      store::SetFlushOff();
    });
    if (failed) {
      opened = false;
    } else {
      win.hasRecords = true;
      win.addPending = false;
    }
  }
  if (opened) {
    win.h = 1;
    if (First()) {
      win.newRecord = false;
      // An identification the pilot typed that is not on file opens on its own new line.
      // Opening on the first aircraft, as if nothing had been handed in, let the make and
      // model typed for the new aircraft overwrite that other aircraft, and the flight then
      // took the other aircraft's identification.
      if (!win.addPending || Add()) Run();
    }
  }

  ui::ClearGets();
  ui::PopWindow();
  ui::PopColors();
  ui::ExitKeys = callerExitKeys;
  delete[] list;
  win = WindowState{};
}

}  // namespace logbook
