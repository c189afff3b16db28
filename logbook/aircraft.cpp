#include "logbook/aircraft.h"

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "logbook/tables.h"
#include "platform/keys.h"
#include "platform/pstring.h"
#include "services/config.h"
#include "services/msgbox.h"
#include "store/core.h"
#include "store/index.h"
#include "store/table.h"
#include "ui/browser.h"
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
};

struct WindowState {
  std::unique_ptr<Entry[]> entries;  // kLines entries; line i is entries[i - 1]
  ui::Browser list;                  // its current line: the line being edited
  int top = 0;                       // interior rows and columns of the window
  int left = 0;
  int right = 0;
  bool hasRecords = false;
  bool newRecord = false;
  bool addPending = false;
  std::string identification;
  int column = 1;  // the field (1..6) last left: the column Up and Down keep
};

WindowState g_win;

Entry& Line(int i) { return g_win.entries[static_cast<std::size_t>(i - 1)]; }
int RowOf(int line) { return g_win.top + line + 1; }
int CurrentLine() { return g_win.list.current; }

void TakeRecord(int line) {
  Entry& e = Line(line);
  e.AircraftId = Aircraft.AircraftId.view();
  e.MakeModel = Aircraft.MakeModel.view();
  e.Category = Aircraft.Category.view();
  e.Class = Aircraft.Class.view();
  e.Tags = Aircraft.Tags.view();
  e.TypeRating = Aircraft.TypeRating;
}

void MoveLine(int to, int from) { Line(to) = Line(from); }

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
  std::unique_ptr<ui::ScreenImage> copy(new (std::nothrow) ui::ScreenImage);
  if (services::MemoryShort(copy.get())) return;
  ui::SaveScreen(copy.get());
  const int line = CurrentLine();
  ui::SetPickWindow(g_win.top + line, pickLeft, g_win.top + line + 5, pickLeft + 7, 1, "");
  std::int32_t pick = ui::PickList(CodeItem, first, last, first);
  ui::RestoreScreen(*copy);
  if (pick >= first && pick <= last) field->assign(CategoryClassCode(pick));
  ui::ShowGets();
}

// Every field's check notes the column being left, so that a move to another line opens
// that line in the same column.
void ColumnLeft(std::int16_t& field) {
  g_win.column = field;
  ui::GetAccepted = true;
}

void CategoryCheck(std::int16_t& field) {
  g_win.column = field;
  CheckCode(&Aircraft.Category, kFirstCategory, kLastCategory, g_win.left + 20);
}

void ClassCheck(std::int16_t& field) {
  g_win.column = field;
  CheckCode(&Aircraft.Class, kFirstClass, kLastClass, g_win.left + 25);
}

void NormalLine(int line) {
  const services::ColourSet& boxes = services::GetColourSet(services::kBoxColours);
  ui::PaintAttr(RowOf(line), g_win.left, g_win.right - g_win.left + 1, boxes.fg, boxes.bg);
}

// Opens the current line for editing over the current record (a cleared one while the table
// is empty); line `previous`, the one edited before, goes back to the normal colours.
bool EditLine(int previous) {
  if (!g_win.hasRecords && services::TableCallFailed(kTableContext, [] { store::ClearRecord(); }))
    return false;
  ui::ClearGets();
  NormalLine(previous);
  int row = RowOf(CurrentLine());
  // The fields in their cyclic order from the column the edit starts in (the editor starts
  // in the first field added); Up and Down stay in the field, and end the edit as exit keys.
  if (g_win.column < 1 || g_win.column > kColumns) g_win.column = 1;
  for (int k = 0; k < kColumns; ++k) {
    int n = (g_win.column - 1 + k) % kColumns + 1;
    switch (n) {
      case 1:
        ui::AddGet(1, row, g_win.left + kIdCol, &Aircraft.AircraftId, ui::kKindText, 8, 0);
        ui::SetGetPicture("@!");
        ui::SetGetValid(ColumnLeft);
        break;
      case 2:
        ui::AddGet(2, row, g_win.left + kMakeModelCol, &Aircraft.MakeModel, ui::kKindText, 12, 0);
        ui::SetGetPicture("@!");
        ui::SetGetValid(ColumnLeft);
        break;
      case 3:
        ui::AddGet(3, row, g_win.left + kCategoryCol, &Aircraft.Category, ui::kKindText, 4, 0);
        ui::SetGetPicture("@!");
        ui::SetGetValid(CategoryCheck);
        break;
      case 4:
        ui::AddGet(4, row, g_win.left + kClassCol, &Aircraft.Class, ui::kKindText, 4, 0);
        ui::SetGetPicture("@!");
        ui::SetGetValid(ClassCheck);
        break;
      case 5:
        ui::AddGet(5, row, g_win.left + kTypeRatingCol, &Aircraft.TypeRating, ui::kKindLogical, 3,
                   0);
        ui::SetGetPicture("Y");
        ui::SetGetValid(ColumnLeft);
        break;
      default:
        ui::AddGet(6, row, g_win.left + kTagsCol, &Aircraft.Tags, ui::kKindText, 34, 0);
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

void DrawLine(int line, bool shown) {
  ui::SayAt(RowOf(line), g_win.left, ui::Spaces(g_win.right - g_win.left + 1));
  if (shown) ui::SayAt(RowOf(line), g_win.left, LineText(Line(line)));
}

constexpr ui::BrowserCalls kListCalls{TakeRecord, MoveLine, DrawLine};

// One move of the list (a browser procedure), then the current line opened for editing.
template <typename Move>
bool MoveList(Move move) {
  const int previous = CurrentLine();
  if (services::TableCallFailed(kTableContext, [&move] { return move(&g_win.list); })) return false;
  return EditLine(previous);
}

bool First() { return MoveList(ui::BrowseFirst); }
bool Last() { return MoveList(ui::BrowseLast); }
// Lists the current record on the current line, or higher up when too few records lie
// before it.
bool Refresh() { return MoveList(ui::BrowseRefresh); }

// A new line below the last aircraft; it is appended when it is left.
bool Add() {
  int line = CurrentLine();
  if (g_win.hasRecords) {
    if (!Last()) return false;
    line = std::min(CurrentLine() + 1, kLines);
  }
  if (services::TableCallFailed(kTableContext, [] { store::ClearRecord(); })) return false;
  if (g_win.addPending) {
    Aircraft.AircraftId = g_win.identification;
    Line(line).AircraftId = g_win.identification;
  }
  g_win.list.current = line;
  ui::BrowseDraw(g_win.list);
  // Counted as a record already, so that opening the line keeps the identification.
  g_win.hasRecords = true;
  if (!EditLine(line)) return false;
  g_win.newRecord = true;
  g_win.addPending = false;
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
  if (services::AlertBox(services::kAlertWarning,
                         "If you proceed, the selected aircraft will be permanently erased.",
                         true) != 1) {
    return true;
  }
  std::string indexName = DataFile("AIRCRAFT.IND");
  for (;;) {
    services::ShowWorking("Erasing aircraft...", false);
    store::SetActivityOn();
    const std::int32_t erasing = store::RecNo();
    const std::int32_t countBefore = store::RecCount();
    if (services::TableCallFailed(kTableContext, [] { store::DeleteRec(); })) {
      CloseProgress();
      return false;
    }
    bool done =
        !services::TableCallFailed(kIndexContext, [] { store::SET_INDEX_TO(AircraftKey, "", 1); });
    if (done) {
      store::ClearError();
      store::Pack();
      if (store::RecCount() == countBefore) {
        const int code = store::ErrorCode;
        const std::string text = store::ErrorText;
        const bool diskFull = services::DiskFullPending();
        RecallAfterPack(erasing, AircraftKey, indexName);
        CloseProgress();
        if (services::IoFailed(kTableContext)) return false;
        if (diskFull) {
          if (services::RetryEraseOnFullDisk("aircraft")) continue;
          return Refresh();
        }
        if (code == 0) return Refresh();  // stopped: the aircraft stays
        store::ErrorCode = code;
        store::ErrorText = text;
        services::IoFailed(kTableContext);
        return false;
      }
      done = !services::IoFailed(kTableContext);
    }
    g_win.hasRecords = store::RecCount() > 0;
    if (done) {
      store::ClearError();
      if (!IndexAfterPack(AircraftKey, indexName)) {
        CloseProgress();
        services::ShowErasedWithoutIndex("aircraft", "AIRCRAFT.IND");
        return false;
      }
      done = !services::IoFailed(kIndexContext);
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
    if (services::TableCallFailed(
            kIndexContext, [&indexName] { store::SET_INDEX_TO(AircraftKey, indexName, 1); })) {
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
  if (g_win.newRecord) {
    store::ClearError();
    std::int32_t countBefore = store::RecCount();
    store::SetFlushOn();
    store::Append();
    store::SetFlushOff();
    bool retry = false;
    if (services::AppendFoundDiskFull(countBefore, "aircraft", &retry))
      return retry ? SaveOutcome::KeepEditing : SaveOutcome::Failed;
    if (services::IoFailed(kTableContext)) return SaveOutcome::Failed;
    if (store::RecCount() == 1 && services::TableCallFailed(kTableContext, [] { store::GoTop(); }))
      return SaveOutcome::Failed;
    Line(CurrentLine()).AircraftId = Aircraft.AircraftId.view();
  } else {
    bool failed = services::TableCallFailed(kTableContext, [] {
      store::SetFlushOn();
      store::Replace();
      store::SetFlushOff();
    });
    if (failed) return SaveOutcome::Failed;
  }
  bool wasNew = g_win.newRecord;
  g_win.newRecord = false;
  if (wasNew || Aircraft.AircraftId.view() != Line(CurrentLine()).AircraftId.view())
    return Refresh() ? SaveOutcome::Saved : SaveOutcome::Failed;
  ui::BrowseTakeCurrent(&g_win.list);
  return SaveOutcome::Saved;
}

bool Navigates(int key) {
  return ui::IsBrowseKey(key) || key == platform::kKeyUp || key == platform::kKeyDown ||
         key == platform::kKeyF4;
}

// One key of the main loop; false when the window is to close.
bool Act(int key) {
  if (Navigates(key) && !g_win.hasRecords) return true;
  if (ui::IsBrowseKey(key))
    return MoveList([key](ui::Browser* b) { return ui::BrowseByKey(b, key); });
  switch (key) {
    case platform::kKeyUp:
      return MoveList(ui::BrowsePrevious);
    case platform::kKeyDown:
      return MoveList(ui::BrowseNext);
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
    for (int key : ui::kBrowseKeys) ui::ExitKeys.set(static_cast<std::size_t>(key));
    for (int key : {platform::kKeyF3, platform::kKeyF4, platform::kKeyUp, platform::kKeyDown}) {
      ui::ExitKeys.set(static_cast<std::size_t>(key));
    }
    int key;
    if (g_win.hasRecords) {
      // A key that changed nothing (a refused erase) left the line without its fields.
      if (ui::GetCount() == 0 && !EditLine(CurrentLine())) return;
      ui::ReadGets(false);
      key = ui::LastKey;
      // Up and Down go to the line above or below in the same column; every other move
      // opens its line at the identification.
      if (key != platform::kKeyUp && key != platform::kKeyDown) g_win.column = 1;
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
  std::unique_ptr<Entry[]> entries(new (std::nothrow) Entry[kLines]);
  if (services::MemoryShort(entries.get())) return;
  std::bitset<256> callerExitKeys = ui::ExitKeys;
  g_win = WindowState{};
  g_win.entries = std::move(entries);
  g_win.list = ui::MakeBrowser(kLines, kListCalls);
  g_win.identification = std::string(identification.substr(0, 8));

  // The screen covers the window's frame.
  services::OpenScreenWindow(71, 16, "ACFORM", &g_win.top, &g_win.left, nullptr, &g_win.right);

  bool opened = true;
  g_win.hasRecords = store::RecCount() > 0;
  g_win.addPending = mode == kAircraftAddMode;
  if (g_win.addPending && !g_win.hasRecords) {
    bool failed = services::TableCallFailed(kTableContext, [] {
      store::ClearRecord();
      Aircraft.AircraftId = g_win.identification;
      store::SetFlushOn();
      store::Append();
      store::SetFlushOff();
    });
    if (failed) {
      opened = false;
    } else {
      g_win.hasRecords = true;
      g_win.addPending = false;
    }
  }
  if (opened) {
    if (First()) {
      g_win.newRecord = false;
      // An identification the pilot typed that is not on file opens on its own new line.
      // Opening on the first aircraft, as if nothing had been handed in, let the make and
      // model typed for the new aircraft overwrite that other aircraft, and the flight then
      // took the other aircraft's identification.
      if (!g_win.addPending || Add()) Run();
    }
  }

  ui::ClearGets();
  ui::PopWindow();
  ui::PopColors();
  ui::ExitKeys = callerExitKeys;
  g_win = WindowState{};
}

}  // namespace logbook
