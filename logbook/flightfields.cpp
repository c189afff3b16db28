#include "logbook/flightfields.h"

#include <bitset>
#include <cstdint>
#include <string>

#include "logbook/aircraft.h"
#include "logbook/catalogue.h"
#include "logbook/flight_fields.h"
#include "logbook/flightcfg.h"
#include "logbook/tables.h"
#include "platform/keys.h"
#include "services/config.h"
#include "services/msgbox.h"
#include "store/core.h"
#include "store/table.h"
#include "ui/console.h"
#include "ui/fields.h"
#include "ui/format.h"
#include "ui/picklist.h"
#include "ui/screenlib.h"
#include "ui/windows.h"

namespace logbook {

FlightDittoValues FlightDitto;

namespace {

constexpr int kSecondsPerDay = 86400;

// Form places of the grid: row of grid row 1, columns of grid columns 1..11.
constexpr int kGridTopRow = 16;
constexpr int kGridCol[12] = {0, 7, 12, 16, 23, 30, 37, 44, 51, 58, 65, 72};
constexpr int kHeadingRow = 14;
constexpr int kHeadingCol[kCustomColumns] = {45, 52, 59, 66, 73};

// The Ctrl-Enter value of the landing and approach counts.
const std::int32_t kOne = 1;

struct EditState {
  bool appending = false;
  platform::PStr<8> aircraftBefore;
  // The grid cells the automatic fill ("A") set, and what it put there: a cell still holds
  // the fill while its value is that one.
  std::bitset<kGridFields> automatic;
  std::int32_t automaticValue[kGridFields] = {};
};

EditState g_edit;

std::string TimeFormat() {
  std::string format = Pilot.TimeFormat.str();
  return format.empty() ? std::string("T") : format;
}

std::string CodeItem(int item) { return " " + CategoryClassCode(item) + " "; }

// Valid when the field holds one of the codes first..last; otherwise the user picks one
// from a list beside the field, and Esc there keeps the cursor in the field. A code picked
// goes into this field, which keeps the cursor and shows it: the key that opened the list
// (Up, say) does not move on as well, so what is typed next cannot go unseen into another
// field (the list covers the identification above).
void CheckCode(platform::PStr<4>* field, int first, int last, int top, int bottom) {
  ui::GetAccepted = IsCategoryClassCode(field->view(), first, last);
  if (ui::GetAccepted) return;
  constexpr int kLeft = 27;
  constexpr int kRight = 34;
  ui::SetPickWindow(top, kLeft, bottom, kRight, 1, "");
  ui::PushWindow(kLeft + 1, top + 1, kRight + 1, bottom + 1);
  std::int32_t pick = ui::PickList(CodeItem, first, last, first);
  ui::PopWindow();
  if (pick >= first && pick <= last) field->assign(CategoryClassCode(pick));
  ui::ShowGets();
}

void CategoryCheck(std::int16_t&) {
  CheckCode(&Flight.Category, kFirstCategory, kLastCategory, 5, 11);
}

void ClassCheck(std::int16_t&) { CheckCode(&Flight.Class, kFirstClass, kLastClass, 6, 16); }

void FlightTimeFromTimes(std::int16_t&) {
  ui::GetAccepted = true;
  if (Flight.DepartureTime < 0 || Flight.ArrivalTime < 0) return;
  std::int32_t arrival = Flight.ArrivalTime;
  if (arrival < Flight.DepartureTime) arrival += kSecondsPerDay;  // landed the next day
  Flight.FlightTime = (arrival - Flight.DepartureTime) / 60;
  ui::ShowGets();
}

std::int32_t DurationOf(int field) {
  if (field == kFieldFlightTime) return Flight.FlightTime;
  if (field == kFieldScheduledTime) return Flight.ScheduledTime;
  return GridFieldValue(field);
}

// A time beyond what a cell takes is refused with a beep, the cursor staying in the cell.
bool RefusedDuration(int field) {
  ui::GetAccepted = WithinGridLimit(DurationOf(field), false);
  if (!ui::GetAccepted) ui::Beep();
  return !ui::GetAccepted;
}

void DurationCheck(std::int16_t& field) { RefusedDuration(field); }

int Slot(int field) { return field - kFirstGridField; }

// The field number of a time grid cell; 0 for the cells that hold no field.
int CellField(FieldRole role, FieldCondition condition) {
  const FlightFieldDef* field = GridField(role, condition);
  return field == nullptr ? 0 : field->number;
}

void NoteAutomaticCells() {
  g_edit.automatic.reset();
  for (int f = kFirstGridField; f <= kLastGridField; ++f) {
    if (FillModeOf(f) != 'A') continue;
    g_edit.automatic.set(static_cast<std::size_t>(Slot(f)));
    g_edit.automaticValue[Slot(f)] = GridFieldValue(f);
  }
}

bool HoldsAutomaticFill(int field) {
  return field != 0 && g_edit.automatic.test(static_cast<std::size_t>(Slot(field))) &&
         GridFieldValue(field) == g_edit.automaticValue[Slot(field)];
}

void SetAutomatic(int field, std::int32_t value) {
  SetGridFieldValue(field, value);
  g_edit.automaticValue[Slot(field)] = value;
}

// Night typed in a column whose day cell still holds the automatic fill: the day cell keeps
// what is left of the fill (the flight time, or the one landing) after the night. A role's
// flight flown wholly at night takes the automatic day landing to the night as well. True
// when a cell changed.
bool SplitDayAndNight(FieldRole role) {
  int day = CellField(role, FieldCondition::Day);
  int night = CellField(role, FieldCondition::Night);
  if (day == 0 || night == 0 || !HoldsAutomaticFill(day) || HoldsAutomaticFill(night)) {
    return false;
  }
  std::int32_t nightValue = GridFieldValue(night);
  if (nightValue <= 0) return false;
  const bool landings = role == FieldRole::Landings;
  std::int32_t whole = landings ? 1 : Flight.FlightTime;
  std::int32_t rest = whole > nightValue ? whole - nightValue : 0;
  if (GridFieldValue(day) == rest) return false;
  SetAutomatic(day, rest);
  int dayLandings = CellField(FieldRole::Landings, FieldCondition::Day);
  int nightLandings = CellField(FieldRole::Landings, FieldCondition::Night);
  if (!landings && rest == 0 && nightValue == Flight.FlightTime &&
      HoldsAutomaticFill(dayLandings) && GridFieldValue(nightLandings) == 0) {
    SetGridFieldValue(nightLandings, GridFieldValue(dayLandings));
    SetAutomatic(dayLandings, 0);
  }
  return true;
}

void NightCheck(std::int16_t& field) {
  if (!GridFieldIsCount(field) && RefusedDuration(field)) return;
  if (g_edit.appending && SplitDayAndNight(FlightFieldOf(field)->role)) ui::ShowGets();
}

void GridAutoFill(std::int16_t& field) {
  if (RefusedDuration(field)) return;
  if (!g_edit.appending || !ApplyFlightDefaults()) return;
  NoteAutomaticCells();
  // Night typed before the flight time (or the flight time typed again) splits as well.
  for (int c = 1; c <= kGridColumnCount; ++c) {
    FieldRole role = static_cast<FieldRole>(c);
    if (role != FieldRole::Approaches) SplitDayAndNight(role);
  }
  ui::ShowGets();
}

// Walks AIRCRAFT.TBL in index order for the flight's identification (trailing blanks
// aside, case as typed). True when found; *failed after a table failure.
bool FindAircraft(bool* failed) {
  constexpr const char* kContext = "accessing AIRCRAFT.TBL";
  std::string wanted = ui::TrimRight(Flight.AircraftId.view());
  if (services::TableCallFailed(kContext, [] { store::GoTop(); })) {
    *failed = true;
    return false;
  }
  while (!store::Eof()) {
    if (ui::TrimRight(Aircraft.AircraftId.view()) == wanted) return true;
    if (services::TableCallFailed(kContext, [] { store::SKIP(1); })) {
      *failed = true;
      return false;
    }
  }
  return false;
}

void CopyAircraftData() {
  Flight.MakeModel = Aircraft.MakeModel.view();
  Flight.Category = Aircraft.Category.view();
  Flight.Class = Aircraft.Class.view();
  Flight.Tags = Aircraft.Tags.view();
}

void AircraftLookUp(std::int16_t& field) {
  int key = ui::LastKey;
  ui::GetAccepted = true;
  // A blank identification names no aircraft: looking it up would open the aircraft window
  // on a blank identification and file a blank aircraft.
  if (ui::TrimRight(Flight.AircraftId.view()).empty()) {
    store::Select(kFlightArea);
    return;
  }
  store::Select(kAircraftArea);
  bool failed = false;
  bool found = FindAircraft(&failed);
  if (failed) {
    // Whatever went wrong, the flight's own area must be current again: the form writes
    // the flight into the current area when the edit ends.
    store::Select(kFlightArea);
    return;
  }
  if (found) {
    // A table field reads back blank-padded and a typed one without its trailing blanks:
    // the same identification typed again is no change.
    if (ui::TrimRight(Flight.AircraftId.view()) != ui::TrimRight(g_edit.aircraftBefore.view())) {
      CopyAircraftData();
      g_edit.aircraftBefore = Flight.AircraftId.view();
      ui::ShowGets();
    }
  } else {
    ui::HideCursor();
    std::string id = Flight.AircraftId.str();
    AircraftRecords(kAircraftAddMode, id);
    Flight.AircraftId = Aircraft.AircraftId.view();
    CopyAircraftData();
    // The flight now holds this aircraft's data: going back to the aircraft it had before
    // the edit must copy that one's data again.
    g_edit.aircraftBefore = Flight.AircraftId.view();
    store::Select(kFlightArea);
    DefineFlightFields();
  }
  if (g_edit.appending && (key == platform::kKeyEnter || key == platform::kKeyCtrlEnter)) {
    field = kFieldTags;
  }
  store::Select(kFlightArea);
}

// Upper-case text field with its picture.
template <int N>
void AddText(int number, int row, int col, platform::PStr<N>* variable, int width) {
  ui::AddGet(number, row, col, variable, ui::kKindText, width, 0);
  ui::SetGetPicture("@!");
}

void AddDuration(int number, int row, int col, void* variable) {
  ui::AddGet(number, row, col, variable, ui::kKindDuration, 6, 1);
  ui::SetGetPicture("@Z " + TimeFormat());
  ui::SetGetValid(DurationCheck);
}

void AddClock(int number, int row, int col, void* variable) {
  ui::AddGet(number, row, col, variable, ui::kKindTime, 5, 0);
  ui::SetGetPicture("M");
  ui::SetGetValid(FlightTimeFromTimes);
}

// The grid field of the same column in the nearest row above (below) that has one.
int Above(int field) {
  int r = 0, c = 0;
  GridCellOf(field, &r, &c);
  for (int up = r - 1; up >= 1; --up) {
    if (int f = GridFieldAt(up, c)) return f;
  }
  return r == 1 ? kFieldRemarks : field;
}

int Below(int field) {
  int r = 0, c = 0;
  GridCellOf(field, &r, &c);
  for (int down = r + 1; down <= 5; ++down) {
    if (int f = GridFieldAt(down, c)) return f;
  }
  return field;
}

bool FirstOfRow(int field) {
  int r = 0, c = 0;
  GridCellOf(field, &r, &c);
  for (int left = c - 1; left >= 1; --left) {
    if (GridFieldAt(r, left) != 0) return false;
  }
  return true;
}

bool LastOfRow(int field) {
  int r = 0, c = 0;
  GridCellOf(field, &r, &c);
  for (int right = c + 1; right <= 11; ++right) {
    if (GridFieldAt(r, right) != 0) return false;
  }
  return true;
}

void AddGridField(int field) {
  int r = 0, c = 0;
  GridCellOf(field, &r, &c);
  int row = kGridTopRow + r - 1;
  void* variable = GridFieldVariable(field);
  if (GridFieldIsCount(field)) {
    ui::AddGet(field, row, kGridCol[c], variable, ui::kKindLong, c == 1 ? 4 : 3, 0);
    ui::SetGetPicture("@Z");
    ui::SetGetLink(&kOne);
  } else {
    AddDuration(field, row, kGridCol[c], variable);
    ui::SetGetLink(&Flight.FlightTime);
  }
  if (FlightFieldOf(field)->condition == FieldCondition::Night) ui::SetGetValid(NightCheck);
  ui::SetGetMoves(Above(field), Below(field), LastOfRow(field) ? field : field + 1,
                  FirstOfRow(field) ? field : field - 1, FlightNextField(field));
}

}  // namespace

void SetDittoFromFlight() {
  FlightDitto.Date = Flight.Date;
  FlightDitto.From = Flight.To.view();
  FlightDitto.To = Flight.From.view();
  FlightDitto.AircraftId = Flight.AircraftId.view();
  FlightDitto.FlightNumber = Flight.FlightNumber.view().substr(0, 5);
}

void BeginFlightEdit(bool appending, bool sameFlight) {
  if (!sameFlight) g_edit.automatic.reset();
  g_edit.appending = appending;
  g_edit.aircraftBefore = Flight.AircraftId.view();
}

void DefineFlightFields() {
  ui::ClearGets();
  std::string name = Pilot.PilotName.str();
  name.resize(30, ' ');
  ui::SayAt(2, 2, name);

  ui::AddGet(kFieldDate, 4, 7, &Flight.Date, ui::kKindDate, 8, 0);
  ui::SetGetLink(&FlightDitto.Date);
  AddText(kFieldFrom, 5, 7, &Flight.From, 6);
  ui::SetGetLink(&FlightDitto.From);
  AddText(kFieldTo, 6, 7, &Flight.To, 6);
  ui::SetGetLink(&FlightDitto.To);
  AddText(kFieldVia, 7, 7, &Flight.Via, 30);
  ui::SetGetLength(12);
  if (services::AtpMode) {
    AddClock(kFieldDepartureTime, 8, 11, &Flight.DepartureTime);
    AddClock(kFieldArrivalTime, 9, 11, &Flight.ArrivalTime);
  }
  AddDuration(kFieldFlightTime, 10, 11, &Flight.FlightTime);
  ui::SetGetValid(GridAutoFill);
  if (services::AtpMode) {
    AddDuration(kFieldScheduledTime, 4, 30, &Flight.ScheduledTime);
    AddText(kFieldFlightNumber, 5, 30, &Flight.FlightNumber, 8);
    ui::SetGetLink(&FlightDitto.FlightNumber);
  }
  AddText(kFieldAircraftId, 6, 30, &Flight.AircraftId, 8);
  ui::SetGetLink(&FlightDitto.AircraftId);
  ui::SetGetValid(AircraftLookUp);
  AddText(kFieldMakeModel, 7, 30, &Flight.MakeModel, 12);
  AddText(kFieldCategory, 8, 30, &Flight.Category, 4);
  ui::SetGetValid(CategoryCheck);
  AddText(kFieldClass, 9, 30, &Flight.Class, 4);
  ui::SetGetValid(ClassCheck);
  AddText(kFieldTags, 10, 30, &Flight.Tags, 34);
  ui::SetGetLength(11);
  ui::AddGet(kFieldRemarks, 12, 10, &Flight.Remarks, ui::kKindText, 65, 0);
  for (int f = kFirstGridField; f <= kLastGridField; ++f) AddGridField(f);
  ui::ShowGets();
}

void WriteCustomHeadings() {
  const services::ColourSet& set = services::GetColourSet(services::kFormColours);
  std::uint8_t attr = ui::MakeAttr(set.enhancedBg, set.bg);
  ui::WriteAt(kHeadingRow, 45, attr, ui::Spaces(78 - 45 + 1));
  for (int k = 1; k <= kCustomColumns; ++k) {
    std::string name = CustomName(k)->str();
    name.resize(5, ' ');
    ui::WriteAt(kHeadingRow, kHeadingCol[k - 1], attr, name);
  }
}

}  // namespace logbook
