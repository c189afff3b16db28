/*
 * Lets the user edit, cell by cell, the Enter target, fill mode and constant of the flight form's
 * time grid, and answers the lookups between cells and flight fields. Lookups from a field go
 * through GridRow, which reads its column and row from the table of flight fields; GridFieldAt
 * goes the other way. TagGridWindow fills an array of cells, shares it with the helpers through
 * g_grid, and hands keys to MoveSelection and EditCells. Edits go straight into FlightConfig,
 * which is written out when the window closes, so Esc keeps them.
 */
#include "logbook/taggrid.h"

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "logbook/flight_fields.h"
#include "logbook/flightcfg.h"
#include "logbook/tables.h"
#include "platform/keys.h"
#include "services/config.h"
#include "services/msgbox.h"
#include "ui/console.h"
#include "ui/fields.h"
#include "ui/format.h"
#include "ui/screenlib.h"
#include "ui/windows.h"

namespace logbook {

namespace {

constexpr int kGridRows = kGridRowCount;
constexpr int kGridColumns = kGridColumnCount;

constexpr char kArrow = 26;
constexpr char kLeftBracket = static_cast<char>(221);
constexpr char kRightBracket = static_cast<char>(222);

// The row of the table of flight fields that a grid field is; nullptr outside the grid.
const FlightFieldDef* GridRow(int field) {
  // A field is in the grid only when it has both a role and a condition, since these serve as its
  // column and row numbers.
  const FlightFieldDef* f = FlightFieldOf(field);
  return f != nullptr && f->role != FieldRole::None && f->condition != FieldCondition::None
             ? f
             : nullptr;
}

// The cell name table: 15 no target, 16..58 the cells, 59 "EX" (field 1).
constexpr int kNoTargetEntry = 15;
// One past the last grid field, so TargetCheck can try blank, cells and EX in a single loop.
constexpr int kExitEntry = 59;

// Indexed by field number itself, not by slot. The third character stays zero and ends the string.
// Field 17 is row 1, column 3, so 'A' + 2 and '0' + 1 give "C1".
struct CellNames {
  char names[kLastGridField + 1][3] = {};
  CellNames() {
    for (int f = kFirstGridField; f <= kLastGridField; ++f) {
      int r = 0, c = 0;
      if (!GridCellOf(f, &r, &c)) continue;
      names[f][0] = static_cast<char>('A' + c - 1);
      names[f][1] = static_cast<char>('0' + r);
    }
  }
};
const CellNames kCellNames;

// Index into the arrays of FlightConfig: field 16 is slot 0, field 58 slot 42. There is no range
// check, so pass only the field of an existing cell; field 0 would give -16.
int Slot(int field) { return field - kFirstGridField; }

bool IsGridField(int field) { return field >= kFirstGridField && field <= kLastGridField; }

// The name shown for an Enter target: blanks, "EX" or the target cell's name.
std::string TargetName(std::uint8_t next) {
  // Every result is two characters wide, which DrawCell relies on to overwrite an earlier name
  // completely.
  if (next == kNextExit) return "EX";
  if (IsGridField(next)) return kCellNames.names[next];
  return "  ";
}

// The tag grid window's state while it is open.
struct Cell {
  // Screen position of the target name's first character; the arrow stands one column to its left.
  int row = 0;
  int col = 0;
  // Stays 0 for a cell that does not exist.
  int field = 0;
  bool exists = false;
};

struct Grid {
  Cell* cells = nullptr;  // kGridRows * kGridColumns, row by row
  int top = 0, left = 0, bottom = 0, right = 0;
  int r = 1, c = 1;  // the selected cell
  platform::PStr<2> target;
};

// The cell array belongs to TagGridWindow; the pointer is set only while that window is open, so
// the helpers below must not run outside it.
Grid g_grid;

// Row 2, column 3 is element 1 * 11 + 2 = 13. The caller keeps r and c within the grid.
Cell& CellAt(int r, int c) { return g_grid.cells[(r - 1) * kGridColumns + (c - 1)]; }
Cell& Selected() { return CellAt(g_grid.r, g_grid.c); }

std::string TimeFormat() {
  std::string format = Pilot.TimeFormat.str();
  return format.empty() ? std::string("T") : format;
}

// The constant as its edit field shows it.
std::string ConstantText(int field) {
  // Kind, width, decimals and picture must match those EditCells gives to edit field 3, or the
  // text would change its look when editing starts.
  std::int32_t value = FlightConfig->Constant[Slot(field)];
  std::string tmpl;
  ui::PictureFunctions functions = 0;
  if (GridFieldIsCount(field)) {
    tmpl = "@Z";
    ui::SplitPicture(&tmpl, &functions);
    return ui::FormatValue(&value, ui::kKindLong, 6, 0, functions, tmpl, false);
  }
  tmpl = "@Z " + TimeFormat();
  ui::SplitPicture(&tmpl, &functions);
  return ui::FormatValue(&value, ui::kKindDuration, 6, 1, functions, tmpl, false);
}

// Arrow and name fill columns col - 1 to col + 1. A cell with no target gets three blanks, which
// also wipe the arrow that EditCells draws.
void DrawCell(const Cell& cell) {
  if (!cell.exists) return;
  std::uint8_t next = FlightConfig->NextField[Slot(cell.field)];
  std::string text = next == kNextInOrder ? std::string("   ") : kArrow + TargetName(next);
  ui::SayAt(cell.row, cell.col - 1, text);
}

// The brackets stand just outside the three columns of DrawCell, so redrawing a cell leaves them
// alone.
void Brackets(const Cell& cell, bool on) {
  ui::SayAt(cell.row, cell.col - 2, std::string(1, on ? kLeftBracket : ' '));
  ui::SayAt(cell.row, cell.col + 2, std::string(1, on ? kRightBracket : ' '));
}

void ShowBottomLine() {
  const Cell& cell = Selected();
  int row = g_grid.bottom - 2;
  ui::SayAt(row, g_grid.left + 7, kCellNames.names[cell.field]);
  ui::SayAt(row, g_grid.left + 21, std::string(1, FillModeOf(cell.field)));
  std::string constant = ConstantText(cell.field);
  // Padded to the full field width so that a shorter constant leaves nothing of the previous
  // cell's.
  constant.resize(6, ' ');
  ui::SayAt(row, g_grid.left + 65, constant);
}

void WriteGridHeadings() {
  const services::ColourSet& set = services::GetColourSet(services::kHeadingColours);
  std::uint8_t attr = ui::MakeAttr(set.fg, set.bg);
  for (int k = 1; k <= kCustomColumns; ++k) {
    std::string name = CustomName(k)->str();
    name.resize(5, ' ');
    // Custom column 1 is grid column 7, whose cells sit at left + 45; its five-character heading
    // starts at left + 43 and so spans the cell from bracket to bracket.
    ui::WriteAt(g_grid.top + 3, g_grid.left + 43 + 6 * (k - 1), attr, name);
  }
}

// Steps from the selection in the direction over the cells that do not exist; the
// selection stays when the border comes first.
void MoveSelection(int key) {
  int dr = 0, dc = 0;
  switch (key) {
    case platform::kKeyUp:
      dr = -1;
      break;
    case platform::kKeyDown:
      dr = 1;
      break;
    case platform::kKeyLeft:
      dc = -1;
      break;
    case platform::kKeyRight:
      dc = 1;
      break;
    default:
      return;
  }
  int r = g_grid.r + dr, c = g_grid.c + dc;
  // The bounds are tested before CellAt reads the array. Right from A1 skips the missing B1 and
  // lands on C1; down from A2 finds no cell in rows 3 to 5 and runs out at row 6.
  while (r >= 1 && r <= kGridRows && c >= 1 && c <= kGridColumns && !CellAt(r, c).exists) {
    r += dr;
    c += dc;
  }
  if (r < 1 || r > kGridRows || c < 1 || c > kGridColumns) return;
  // The old brackets must go before r and c change, because Selected follows them.
  Brackets(Selected(), false);
  g_grid.r = r;
  g_grid.c = c;
  Brackets(Selected(), true);
  ShowBottomLine();
}

bool IsArrow(int key) {
  return key == platform::kKeyUp || key == platform::kKeyDown || key == platform::kKeyLeft ||
         key == platform::kKeyRight;
}

void ShowCommandLine(const char* screen) {
  ui::SetScreenOrigin(g_grid.left + 1, g_grid.bottom + 1);
  ui::ShowScreen(1, screen);
}

void TargetCheck(std::int16_t&) {
  // Padded to two characters so that an empty entry equals the blank name of entry 15. Typing "C1"
  // matches entry 17, and 17 is stored as the target; an unknown name leaves the stored target as
  // it was.
  std::string name = g_grid.target.str();
  name.resize(2, ' ');
  for (int entry = kNoTargetEntry; entry <= kExitEntry; ++entry) {
    std::string known = entry == kNoTargetEntry ? std::string("  ")
                        : entry == kExitEntry   ? std::string("EX")
                                                : std::string(kCellNames.names[entry]);
    if (name != known) continue;
    std::uint8_t next = entry == kNoTargetEntry ? kNextInOrder
                        : entry == kExitEntry   ? kNextExit
                                                : static_cast<std::uint8_t>(entry);
    FlightConfig->NextField[Slot(Selected().field)] = next;
    ui::GetAccepted = true;
    return;
  }
  ui::Beep();
  ui::GetAccepted = false;
}

void ModeCheck(std::int16_t&) {
  // The edit field is bound to this configuration entry, so the check reads it there and not from
  // a buffer.
  const platform::PStr<1>& mode = FlightConfig->FillMode[Slot(Selected().field)];
  ui::GetAccepted =
      mode.len == 1 && (mode.data[0] == 'N' || mode.data[0] == 'C' || mode.data[0] == 'A');
  if (!ui::GetAccepted) ui::Beep();
}

// A constant the cell could not hold is refused with a beep.
void ConstantCheck(std::int16_t&) {
  const Cell& cell = Selected();
  ui::GetAccepted =
      WithinGridLimit(FlightConfig->Constant[Slot(cell.field)], GridFieldIsCount(cell.field));
  if (!ui::GetAccepted) ui::Beep();
}

// Edits cells until Esc; an arrow key moves to the next cell and edits it.
void EditCells() {
  ui::ClearGets();
  // The exit keys are shared by all forms, so the caller's set is put back at the end.
  std::bitset<256> callerExitKeys = ui::ExitKeys;
  ui::ExitKeys.reset();
  for (int key : {platform::kKeyEsc, platform::kKeyUp, platform::kKeyDown, platform::kKeyLeft,
                  platform::kKeyRight}) {
    ui::ExitKeys.set(static_cast<std::size_t>(key));
  }
  ShowCommandLine("BTCMD1");
  for (;;) {
    Cell& cell = Selected();
    int slot = Slot(cell.field);
    ui::SayAt(cell.row, cell.col - 1, std::string(1, kArrow));
    std::string name = TargetName(FlightConfig->NextField[slot]);
    // The target is edited as text in a buffer, since the configuration holds a code; TargetCheck
    // turns it back. Mode and constant are edited in place.
    g_grid.target.assign(name == "  " ? std::string() : name);
    ui::AddGet(1, cell.row, cell.col, &g_grid.target, ui::kKindText, 2, 0);
    ui::SetGetPicture("@!N");
    ui::SetGetValid(TargetCheck);
    int row = g_grid.bottom - 2;
    ui::AddGet(2, row, g_grid.left + 21, &FlightConfig->FillMode[slot], ui::kKindText, 1, 0);
    ui::SetGetPicture("@!");
    ui::SetGetValid(ModeCheck);
    if (GridFieldIsCount(cell.field)) {
      ui::AddGet(3, row, g_grid.left + 65, &FlightConfig->Constant[slot], ui::kKindLong, 6, 0);
      ui::SetGetPicture("@Z");
    } else {
      ui::AddGet(3, row, g_grid.left + 65, &FlightConfig->Constant[slot], ui::kKindDuration, 6, 1);
      ui::SetGetPicture("@Z " + TimeFormat());
    }
    ui::SetGetValid(ConstantCheck);
    ui::ShowGets();
    ui::ReadGets(false);
    int key = ui::LastKey;
    // Replaces the bare arrow and edit field with the stored target, before the selection moves
    // on.
    DrawCell(cell);
    // Any last key but an arrow ends editing. At the border the selection stays, and the same cell
    // is edited again.
    if (!IsArrow(key)) break;
    MoveSelection(key);
  }
  ui::ExitKeys = callerExitKeys;
}

void ShowHelp() {
  ui::PushColors();
  int top = 0, left = 0, bottom = 0, right = 0;
  services::OpenCenteredWindow(68, 16, &top, &left, &bottom, &right);
  // Takes column before row, the reverse of SayAt.
  ui::SetScreenOrigin(left - 1, top);
  ui::ShowScreen(1, "BTHELP");
  ui::HideCursor();
  ui::ReadKey();
  ui::PopWindow();
  ui::PopColors();
}

}  // namespace

bool GridCellOf(int field, int* row, int* column) {
  const FlightFieldDef* f = GridRow(field);
  if (f == nullptr) return false;
  *row = static_cast<int>(f->condition);
  *column = static_cast<int>(f->role);
  return true;
}

int GridFieldAt(int row, int column) {
  // Checked before the casts, so only numbers within the grid become enum values.
  if (row < 1 || row > kGridRows || column < 1 || column > kGridColumns) return 0;
  const FlightFieldDef* f =
      GridField(static_cast<FieldRole>(column), static_cast<FieldCondition>(row));
  return f == nullptr ? 0 : f->number;
}

const char* GridCellName(int field) { return IsGridField(field) ? kCellNames.names[field] : ""; }

void* GridFieldVariable(int field) {
  // Keeps FlightFieldRef from handing out a variable that is not one of the int32 grid fields.
  if (GridRow(field) == nullptr) return nullptr;
  return FlightFieldRef(static_cast<std::int16_t>(field));
}

std::int32_t GridFieldValue(int field) {
  std::int32_t value = 0;
  if (void* variable = GridFieldVariable(field)) std::memcpy(&value, variable, sizeof value);
  return value;
}

void SetGridFieldValue(int field, std::int32_t value) {
  if (void* variable = GridFieldVariable(field)) std::memcpy(variable, &value, sizeof value);
}

bool GridFieldIsCount(int field) {
  const FlightFieldDef* f = GridRow(field);
  return f != nullptr && f->kind == FieldKind::Count;
}

void TagGridWindow() {
  if (FlightConfig == nullptr) return;
  // Allocated without throwing, so a shortage shows up as null and the routine leaves before
  // opening a window.
  std::unique_ptr<Cell[]> cells(new (std::nothrow) Cell[kGridRows * kGridColumns]);
  if (services::MemoryShort(cells.get())) return;
  g_grid = Grid{};
  g_grid.cells = cells.get();

  services::OpenScreenWindow(71, 18, "BTCONFIG", &g_grid.top, &g_grid.left, &g_grid.bottom,
                             &g_grid.right);
  WriteGridHeadings();

  for (int r = 1; r <= kGridRows; ++r) {
    for (int c = 1; c <= kGridColumns; ++c) {
      Cell& cell = CellAt(r, c);
      // Cells are two rows and six columns apart: A1 is at top + 5, left + 9, and C1 at left + 21.
      cell.row = g_grid.top + 2 * r + 3;
      cell.col = g_grid.left + 6 * c + 3;
      cell.field = GridFieldAt(r, c);
      cell.exists = cell.field != 0;
      DrawCell(cell);
    }
  }
  // The selection must be on an existing cell, as its field is used unchecked to index the
  // configuration. A1 exists, and MoveSelection stops only on existing cells.
  g_grid.r = 1;
  g_grid.c = 1;
  Brackets(Selected(), true);
  ShowBottomLine();

  bool showCommands = true;
  for (;;) {
    // Drawn at the start and again after EditCells, which puts its own command line in the same
    // place.
    if (showCommands) ShowCommandLine("BTCMD");
    showCommands = false;
    ui::HideCursor();
    int key = ui::ReadKey();
    if (key == platform::kKeyEsc) break;
    if (key == platform::kKeyF1) {
      ShowHelp();
    } else if (key == platform::kKeyF2) {
      EditCells();
      ShowBottomLine();
      showCommands = true;
    } else {
      MoveSelection(key);
    }
  }

  ui::PopWindow();
  ui::PopColors();
  // Drops the pointer before the array is freed on return.
  g_grid = Grid{};
  WriteFlightConfig();
}

}  // namespace logbook
