#include "logbook/flightcfg.h"

#include <algorithm>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "logbook/tables.h"
#include "platform/dirs.h"
#include "platform/files.h"
#include "platform/keys.h"
#include "services/config.h"
#include "services/datapath.h"
#include "services/msgbox.h"
#include "ui/console.h"
#include "ui/fields.h"
#include "ui/format.h"
#include "ui/screenlib.h"
#include "ui/windows.h"

namespace logbook {

FlightConfigRecord* FlightConfig = nullptr;

namespace {

constexpr int kGridRows = 5;
constexpr int kGridColumns = 11;
constexpr const char* kReadContext = "reading FLIGHT.CFG";
constexpr const char* kWriteContext = "writing FLIGHT.CFG";

constexpr char kArrow = 26;
constexpr char kLeftBracket = static_cast<char>(221);
constexpr char kRightBracket = static_cast<char>(222);

// Fields of each cell of the grid, 0 where the cell does not exist.
constexpr int kGridField[kGridRows][kGridColumns] = {
    {kFieldLandingsDay, 0, kFieldPicDay, kFieldSicDay, kFieldDualDay, kFieldSoloDay,
     kFieldCustom1Day, kFieldCustom2Day, kFieldCustom3Day, kFieldCustom4Day, kFieldCustom5Day},
    {kFieldLandingsNight, 0, kFieldPicNight, kFieldSicNight, kFieldDualNight, kFieldSoloNight,
     kFieldCustom1Night, kFieldCustom2Night, kFieldCustom3Night, kFieldCustom4Night,
     kFieldCustom5Night},
    {0, 0, kFieldPicXCountry, kFieldSicXCountry, kFieldDualXCountry, kFieldSoloXCountry, 0, 0, 0, 0,
     0},
    {0, kFieldApproachesActual, kFieldPicActual, kFieldSicActual, kFieldDualActual,
     kFieldSoloActual, kFieldCustom1Actual, kFieldCustom2Actual, kFieldCustom3Actual,
     kFieldCustom4Actual, kFieldCustom5Actual},
    {0, kFieldApproachesSimulated, kFieldPicSimulated, kFieldSicSimulated, kFieldDualSimulated, 0,
     kFieldCustom1Simulated, kFieldCustom2Simulated, kFieldCustom3Simulated, kFieldCustom4Simulated,
     kFieldCustom5Simulated},
};

// The cell name table: 15 no target, 16..58 the cells, 59 "EX" (field 1).
constexpr int kNoTargetEntry = 15;
constexpr int kExitEntry = 59;

struct CellNames {
  char names[kLastGridField + 1][3] = {};
  CellNames() {
    for (int r = 1; r <= kGridRows; ++r) {
      for (int c = 1; c <= kGridColumns; ++c) {
        int f = kGridField[r - 1][c - 1];
        if (f == 0) continue;
        names[f][0] = static_cast<char>('A' + c - 1);
        names[f][1] = static_cast<char>('0' + r);
      }
    }
  }
};
const CellNames kCellNames;

int Slot(int field) { return field - kFirstGridField; }

bool IsGridField(int field) { return field >= kFirstGridField && field <= kLastGridField; }

bool ValidNextField(std::uint8_t next) {
  return next == kNextInOrder || next == kNextExit || IsGridField(next);
}

bool ValidFillMode(const platform::PStr<1>& mode) {
  if (mode.len == 0) return true;  // as good as "N"
  if (mode.len != 1) return false;
  char ch = mode.data[0];
  return ch == 'N' || ch == 'C' || ch == 'A';
}

// A record read from a file is used only when every entry is one a grid field can have:
// an Enter target outside the grid would send the tag grid past its name table.
bool ValidRecord(const FlightConfigRecord& record) {
  for (int i = 0; i < kGridFields; ++i) {
    if (!ValidNextField(record.NextField[i]) || !ValidFillMode(record.FillMode[i])) return false;
  }
  return true;
}

char ModeOf(int field) {
  const platform::PStr<1>& mode = FlightConfig->FillMode[Slot(field)];
  return mode.len == 1 ? mode.data[0] : 'N';
}

// The name shown for an Enter target: blanks, "EX" or the target cell's name.
std::string TargetName(std::uint8_t next) {
  if (next == kNextExit) return "EX";
  if (IsGridField(next)) return kCellNames.names[next];
  return "  ";
}

// The tag grid window's state while it is open.
struct Cell {
  int row = 0;
  int col = 0;
  int field = 0;
  bool exists = false;
};

struct Grid {
  Cell* cells = nullptr;  // kGridRows * kGridColumns, row by row
  int top = 0, left = 0, bottom = 0, right = 0;
  int r = 1, c = 1;  // the selected cell
  platform::PStr<2> target;
};

Grid grid;

Cell& CellAt(int r, int c) { return grid.cells[(r - 1) * kGridColumns + (c - 1)]; }
Cell& Selected() { return CellAt(grid.r, grid.c); }

std::string TimeFormat() {
  std::string format = Pilot.TimeFormat.str();
  return format.empty() ? std::string("T") : format;
}

// The constant as its edit field shows it.
std::string ConstantText(int field) {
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

void DrawCell(const Cell& cell) {
  if (!cell.exists) return;
  std::uint8_t next = FlightConfig->NextField[Slot(cell.field)];
  std::string text = next == kNextInOrder ? std::string("   ") : kArrow + TargetName(next);
  ui::SayAt(cell.row, cell.col - 1, text);
}

void Brackets(const Cell& cell, bool on) {
  ui::SayAt(cell.row, cell.col - 2, std::string(1, on ? kLeftBracket : ' '));
  ui::SayAt(cell.row, cell.col + 2, std::string(1, on ? kRightBracket : ' '));
}

void ShowBottomLine() {
  const Cell& cell = Selected();
  int row = grid.bottom - 2;
  ui::SayAt(row, grid.left + 7, kCellNames.names[cell.field]);
  ui::SayAt(row, grid.left + 21, std::string(1, ModeOf(cell.field)));
  std::string constant = ConstantText(cell.field);
  constant.resize(6, ' ');
  ui::SayAt(row, grid.left + 65, constant);
}

void WriteGridHeadings() {
  const app::ColourSet& set = app::GetColourSet(app::kHeadingColours);
  std::uint8_t attr = ui::MakeAttr(set.fg, set.bg);
  for (int k = 1; k <= kCustomColumns; ++k) {
    std::string name = CustomName(k)->str();
    name.resize(5, ' ');
    ui::WriteAt(grid.top + 3, grid.left + 43 + 6 * (k - 1), attr, name);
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
  int r = grid.r + dr, c = grid.c + dc;
  while (r >= 1 && r <= kGridRows && c >= 1 && c <= kGridColumns && !CellAt(r, c).exists) {
    r += dr;
    c += dc;
  }
  if (r < 1 || r > kGridRows || c < 1 || c > kGridColumns) return;
  Brackets(Selected(), false);
  grid.r = r;
  grid.c = c;
  Brackets(Selected(), true);
  ShowBottomLine();
}

bool IsArrow(int key) {
  return key == platform::kKeyUp || key == platform::kKeyDown || key == platform::kKeyLeft ||
         key == platform::kKeyRight;
}

void ShowCommandLine(const char* screen) {
  ui::SetScreenOrigin(grid.left + 1, grid.bottom + 1);
  ui::ShowScreen(1, screen);
}

void TargetCheck(std::int16_t&) {
  std::string name = grid.target.str();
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
    grid.target.assign(name == "  " ? std::string() : name);
    ui::AddGet(1, cell.row, cell.col, &grid.target, ui::kKindText, 2, 0);
    ui::SetGetPicture("@!N");
    ui::SetGetValid(TargetCheck);
    int row = grid.bottom - 2;
    ui::AddGet(2, row, grid.left + 21, &FlightConfig->FillMode[slot], ui::kKindText, 1, 0);
    ui::SetGetPicture("@!");
    ui::SetGetValid(ModeCheck);
    if (GridFieldIsCount(cell.field)) {
      ui::AddGet(3, row, grid.left + 65, &FlightConfig->Constant[slot], ui::kKindLong, 6, 0);
      ui::SetGetPicture("@Z");
    } else {
      ui::AddGet(3, row, grid.left + 65, &FlightConfig->Constant[slot], ui::kKindDuration, 6, 1);
      ui::SetGetPicture("@Z " + TimeFormat());
    }
    ui::SetGetValid(ConstantCheck);
    ui::ShowGets();
    ui::ReadGets(false);
    int key = ui::LastKey;
    DrawCell(cell);
    if (!IsArrow(key)) break;
    MoveSelection(key);
  }
  ui::ExitKeys = callerExitKeys;
}

void ShowHelp() {
  ui::PushColors();
  int top = 0, left = 0, bottom = 0, right = 0;
  app::OpenCenteredWindow(68, 16, &top, &left, &bottom, &right);
  ui::SetScreenOrigin(left - 1, top);
  ui::ShowScreen(1, "BTHELP");
  ui::HideCursor();
  ui::ReadKey();
  ui::PopWindow();
  ui::PopColors();
}

}  // namespace

bool GridCellOf(int field, int* row, int* column) {
  for (int r = 1; r <= kGridRows; ++r) {
    for (int c = 1; c <= kGridColumns; ++c) {
      if (kGridField[r - 1][c - 1] != field || field == 0) continue;
      *row = r;
      *column = c;
      return true;
    }
  }
  return false;
}

int GridFieldAt(int row, int column) {
  if (row < 1 || row > kGridRows || column < 1 || column > kGridColumns) return 0;
  return kGridField[row - 1][column - 1];
}

const char* GridCellName(int field) { return IsGridField(field) ? kCellNames.names[field] : ""; }

void* GridFieldVariable(int field) {
  int r = 0, c = 0;
  if (!GridCellOf(field, &r, &c)) return nullptr;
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
  int r = 0, c = 0;
  return GridCellOf(field, &r, &c) && c <= 2;
}

bool WithinGridLimit(std::int32_t value, bool count) {
  std::int32_t most = count ? kMostGridCount : kMostGridMinutes;
  return value >= -most && value <= most;
}

void SetFlightConfigDefaults(FlightConfigRecord* record) {
  for (int i = 0; i < kGridFields; ++i) {
    record->NextField[i] = kNextInOrder;
    record->FillMode[i] = "N";
    record->Constant[i] = 0;
  }
}

bool InitFlightConfig() {
  if (FlightConfig == nullptr) FlightConfig = new (std::nothrow) FlightConfigRecord;
  if (app::MemoryShort(FlightConfig)) return true;
  SetFlightConfigDefaults(FlightConfig);
  return false;
}

void FreeFlightConfig() {
  delete FlightConfig;
  FlightConfig = nullptr;
}

constexpr int kAccessDenied = 5;

void ReadFlightConfig() {
  if (FlightConfig == nullptr) return;
  // A data folder that is not there is reported when the tables are opened; nothing is
  // created in another place meanwhile.
  if (app::DataFolderError(app::DataPath()) != 0) return;
  std::string name = DataFile(kFlightConfigFileName);
  // A file that is there but cannot be read (its mode, a directory) is said and left as
  // it is: only a missing one is made anew from the defaults.
  platform::FileStatus status;
  if (platform::QueryFile(name, &status) == 0 && status.kind != platform::FileKind::Missing &&
      status.kind != platform::FileKind::Regular) {
    app::IoResultFailed(platform::kDosAccessDenied, kReadContext);
    return;
  }
  if (!platform::FileExists(name)) {
    // A read-only data folder keeps the defaults in memory: the pilot only looks, and a
    // look asks for no write.
    int probe = -1;
    int rc = platform::FileCreate(name, &probe);
    if (rc == kAccessDenied && platform::LastRefusalReadOnly()) return;
    if (rc == 0) {
      // The probe only asks: the file itself comes whole from WriteFlightConfig.
      platform::FileClose(probe);
      platform::FileErase(name);
    }
    WriteFlightConfig();
    return;
  }
  int handle = -1;
  if (app::IoResultFailed(platform::FileOpen(name, platform::OpenMode::Read, &handle),
                          kReadContext)) {
    return;
  }
  // Read into a copy: a file that fails or comes back short leaves the record whole.
  FlightConfigRecord copy;
  int rc = platform::FileSeek(handle, 0);
  std::size_t got = 0;
  if (rc == 0) rc = platform::FileRead(handle, &copy, kFlightConfigSize, &got);
  if (rc == 0 && got != static_cast<std::size_t>(kFlightConfigSize)) rc = platform::kDosReadError;
  if (rc == 0 && !ValidRecord(copy)) rc = platform::kDosReadError;
  int closed = platform::FileClose(handle);
  if (app::IoResultFailed(rc, kReadContext)) return;
  if (app::IoResultFailed(closed, kReadContext)) return;
  *FlightConfig = copy;
}

// What a rewrite carries over of the bytes an existing file holds after the record.
constexpr std::int64_t kMostTrailingBytes = 64 * 1024;

bool WriteFlightConfig() {
  if (FlightConfig == nullptr) return false;
  std::string name = DataFile(kFlightConfigFileName);
  // The record goes into a copy that then replaces the file whole: a full disk or a stop
  // half-way leaves the old file (or none), never a short one that every later opening
  // would refuse. An existing file must be writable, and the bytes it holds after the
  // record are carried over.
  std::string bytes(reinterpret_cast<const char*>(FlightConfig), kFlightConfigSize);
  if (platform::FileExists(name)) {
    int handle = -1;
    int rc = platform::FileOpen(name, platform::OpenMode::ReadWrite, &handle);
    if (app::IoResultFailed(rc, kWriteContext)) return true;
    std::int64_t size = 0;
    rc = platform::FileSize(handle, &size);
    if (rc == 0 && size > kFlightConfigSize) {
      std::string tail(
          static_cast<std::size_t>(std::min(size - kFlightConfigSize, kMostTrailingBytes)), '\0');
      std::size_t got = 0;
      rc = platform::FileSeek(handle, kFlightConfigSize);
      if (rc == 0) rc = platform::FileRead(handle, tail.data(), tail.size(), &got);
      tail.resize(got);
      bytes += tail;
    }
    int closed = platform::FileClose(handle);
    if (rc == 0) rc = closed;
    if (app::IoResultFailed(rc, kWriteContext)) return true;
  }
  std::string copy = platform::ReplacementNameOf(name);
  int rc = platform::WriteFileCommitted(copy, bytes);
  if (rc == 0) rc = platform::FileReplace(copy, name);
  if (rc != 0) platform::FileErase(copy);
  return app::IoResultFailed(rc, kWriteContext);
}

int FlightNextField(int field) {
  if (FlightConfig == nullptr || !IsGridField(field)) return 0;
  return FlightConfig->NextField[Slot(field)];
}

bool ApplyFlightDefaults() {
  if (FlightConfig == nullptr) return false;
  bool changed = false;
  for (int f = kFirstGridField; f <= kLastGridField; ++f) {
    switch (ModeOf(f)) {
      case 'C':
        SetGridFieldValue(f, FlightConfig->Constant[Slot(f)]);
        changed = true;
        break;
      case 'A':
        SetGridFieldValue(f, GridFieldIsCount(f) ? 1 : Flight.FlightTime);
        changed = true;
        break;
      default:
        break;
    }
  }
  return changed;
}

void TagGridWindow() {
  if (FlightConfig == nullptr) return;
  Cell* cells = new (std::nothrow) Cell[kGridRows * kGridColumns];
  if (app::MemoryShort(cells)) return;
  grid = Grid{};
  grid.cells = cells;

  app::OpenScreenWindow(71, 18, "BTCONFIG", &grid.top, &grid.left, &grid.bottom, &grid.right);
  WriteGridHeadings();

  for (int r = 1; r <= kGridRows; ++r) {
    for (int c = 1; c <= kGridColumns; ++c) {
      Cell& cell = CellAt(r, c);
      cell.row = grid.top + 2 * r + 3;
      cell.col = grid.left + 6 * c + 3;
      cell.field = kGridField[r - 1][c - 1];
      cell.exists = cell.field != 0;
      DrawCell(cell);
    }
  }
  grid.r = 1;
  grid.c = 1;
  Brackets(Selected(), true);
  ShowBottomLine();

  bool showCommands = true;
  for (;;) {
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
  delete[] cells;
  grid = Grid{};
  WriteFlightConfig();
}

}  // namespace logbook
