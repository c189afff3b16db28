#include "logbook/flightform.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "logbook/aircraft.h"
#include "logbook/flightcfg.h"
#include "logbook/flightfields.h"
#include "logbook/plausibility.h"
#include "logbook/tables.h"
#include "platform/keys.h"
#include "platform/pstring.h"
#include "platform/signals.h"
#include "services/config.h"
#include "services/msgbox.h"
#include "store/core.h"
#include "store/index.h"
#include "store/table.h"
#include "ui/browser.h"
#include "ui/console.h"
#include "ui/dates.h"
#include "ui/fields.h"
#include "ui/format.h"
#include "ui/screenlib.h"
#include "ui/windows.h"

namespace logbook {

namespace {

constexpr const char* kFlightContext = "accessing FLIGHT.TBL";
constexpr const char* kIndexContext = "accessing FLIGHT.IND";
constexpr const char* kAircraftContext = "accessing AIRCRAFT.TBL";

constexpr int kDateCol = 46;
constexpr int kAircraftCol = 55;
constexpr int kFromCol = 64;
constexpr int kToCol = 71;
constexpr char kRightMark = 16;
constexpr char kLeftMark = 17;

struct ListEntry {
  std::int32_t Date;
  platform::PStr<8> AircraftId;
  platform::PStr<6> From;
  platform::PStr<6> To;
};

struct FormState {
  std::unique_ptr<ListEntry[]> entries;  // entries 1..7 are entries[0..6]
  ui::Browser list;                      // its current line: the highlighted flight
  bool hasRecords = false;
  bool appendMode = false;
  bool redrawForm = false;
  bool showCommands = false;
  bool failed = false;  // a table call failed: the form ends
  FlightFormFilter filter;
};

FormState g_form;

ListEntry& Entry(int i) { return g_form.entries[static_cast<std::size_t>(i - 1)]; }

// A failure reported (by IoFailed or a checked call) ends the form; true once it has.
bool Ends(bool failed) {
  if (failed) g_form.failed = true;
  return g_form.failed;
}

// A checked call of FLIGHT.TBL; a failure ends the form.
template <typename Call>
bool Failed(Call&& call) {
  return Ends(services::TableCallFailed(kFlightContext, std::forward<Call>(call)));
}

std::uint8_t Attr(int set) {
  const services::ColourSet& c = services::GetColourSet(set);
  return ui::MakeAttr(c.fg, c.bg);
}

void TakeCurrent(int line) {
  ListEntry& e = Entry(line);
  e.Date = Flight.Date;
  e.AircraftId = Flight.AircraftId.view();
  e.From = Flight.From.view();
  e.To = Flight.To.view();
}

void MoveEntry(int to, int from) { Entry(to) = Entry(from); }

template <int N>
std::string Column(const platform::PStr<N>& text, int width) {
  std::string s = text.str();
  s.resize(width, ' ');
  return s;
}

void DrawLine(int line, bool shown) {
  int row = kFlightListTop + line - 1;
  ui::WriteAt(row, kFlightListLeft, Attr(services::kFormColours),
              ui::Spaces(kFlightListRight - kFlightListLeft + 1));
  if (!shown) return;
  std::uint8_t text = Attr(services::kListColours);
  const ListEntry& e = Entry(line);
  ui::WriteAt(row, kDateCol, text, ui::FormatDate(e.Date, 8));
  ui::WriteAt(row, kAircraftCol, text, Column(e.AircraftId, 8));
  ui::WriteAt(row, kFromCol, text, Column(e.From, 6));
  ui::WriteAt(row, kToCol, text, Column(e.To, 6));
}

constexpr ui::BrowserCalls kListCalls{TakeCurrent, MoveEntry, DrawLine};

void Highlight() {
  std::uint8_t panel = Attr(services::kFormColours);
  for (int i = 1; i <= kFlightListEntries; ++i) {
    int row = kFlightListTop + i - 1;
    ui::WriteAt(row, kFlightListLeft, panel, " ");
    ui::WriteAt(row, kFlightListRight, panel, " ");
  }
  if (!g_form.hasRecords) return;
  int row = kFlightListTop + g_form.list.current - 1;
  std::uint8_t text = Attr(services::kListColours);
  ui::WriteAt(row, kFlightListLeft, text, std::string(1, kRightMark));
  ui::WriteAt(row, kFlightListRight, text, std::string(1, kLeftMark));
}

void ShowFilterMark(bool on) {
  const services::ColourSet& c = services::GetColourSet(services::kFormColours);
  std::uint8_t attr = ui::MakeAttr(c.enhancedBg, c.bg);
  ui::WriteAt(kFilterMarkRow, kFilterMarkCol, attr, on ? "FILTERED" : "        ");
}

// One move of the list (a browser procedure), then the highlight; a failure ends the form.
template <typename Move>
void MoveList(Move move) {
  if (!Failed([&move] { return move(&g_form.list); })) Highlight();
}

// The move of a browse key.
void Navigate(int key) {
  MoveList([key](ui::Browser* b) { return ui::BrowseByKey(b, key); });
}

void FirstFlight() { MoveList(ui::BrowseFirst); }
void LastFlight() { MoveList(ui::BrowseLast); }
// The list rebuilt so that the current record stays on the highlighted row when there are
// flights enough before it.
void Refresh() { MoveList(ui::BrowseRefresh); }

// After an append that reached the table but not its index (the index engine has marked
// the index stale): the flight is saved, so the index is built again at once and the form
// goes on on the new flight. True when that worked; otherwise the pilot is told the flight
// is saved and the index is rebuilt the next time the logbook opens.
bool RebuildIndexAfterAppend(std::int32_t appended) {
  store::ClearError();
  std::string index = DataFile("FLIGHT.IND");
  store::SET_INDEX_TO(FlightKey, "", 1);
  store::ClearError();
  store::Index_On(FlightKey, index);
  if (store::ErrorCode == 0) store::SET_INDEX_TO(FlightKey, index, 1);
  if (store::ErrorCode == 0) store::GO(appended);
  if (store::ErrorCode == 0) return true;
  store::ClearError();
  services::AlertBox(
      services::kAlertWarningOk,
      "The flight was saved. FLIGHT.IND could not be updated; it is rebuilt the next "
      "time the logbook is opened.",
      true);
  g_form.failed = true;
  return false;
}

// The box over an implausible flight: the problem, the field it names, KEEP and CORRECT.
// CORRECT is offered first unless the check only warns. True for KEEP.
bool KeepImplausibleFlight(const FlightProblem& problem) {
  std::string text = problem.text + " Keep the flight as it is, or correct " +
                     FieldNameForProblem(problem.field) + "?";
  int n = services::WrapText(text, 40, 5);
  ui::PushColors();
  int top, left, bottom, right;
  services::OpenCenteredWindow(49, n + 2, &top, &left, &bottom, &right);
  services::HorizontalLine(bottom - 1, left - 1, right + 1, 1);
  ui::SayAt(top, left, "CHECK  -");
  for (int i = 1; i <= n; ++i) ui::SayAt(top + i - 1, left + 9, services::MessageLines[i - 1]);
  ui::SayAt(bottom, left + 1, "KEEP");
  ui::SayAt(bottom, right - 8, "CORRECT");
  ui::MenuStartItem = problem.warnOnly ? 1 : 2;
  ui::Beep();
  const services::ColourSet& boxes = services::GetColourSet(services::kBoxColours);
  ui::ChooseOption(left + 1, bottom + 1, right + 1, bottom + 1, boxes.enhancedFg, boxes.enhancedBg);
  int choice = ui::MenuChoice;
  ui::PopWindow();
  ui::PopColors();
  return choice == 1;
}

// Whether the flight in the field variables may be written: it passes the checks, or the
// pilot chose to keep it as it is. Otherwise the next edit starts in the field named.
bool FlightConfirmed() {
  // A program being ended by a signal (a closed terminal, a shutdown) has no pilot to ask:
  // the flight typed is kept as it stands rather than lost, for the logbook check to find.
  if (platform::EndSignal() != 0) return true;
  FlightProblem problem;
  if (!FirstFlightProblem(Flight, ui::Today(), &problem)) return true;
  if (KeepImplausibleFlight(problem)) return true;
  int field = problem.field;
  if (!services::AtpMode && (field == kFieldDepartureTime || field == kFieldArrivalTime)) {
    field = kFieldFlightTime;
  }
  ui::SetGetStart(field);
  return false;
}

enum class SaveOutcome { Saved, Failed, KeepEditing };

// Writes the flight in the field variables: a new one is appended, an existing one
// replaced. A new flight that did not reach the table (the table is as it was) stays on the
// screen so that the pilot can save it again, for instance after freeing disk space.
SaveOutcome SaveFlight(bool appending) {
  store::ClearError();
  std::int32_t countBefore = store::RecCount();
  store::SetFlushOn();
  if (appending) {
    store::Append();
  } else {
    store::Replace();
  }
  store::SetFlushOff();
  if (appending && store::ErrorCode != 0) {
    if (store::RecCount() > countBefore) {
      if (!RebuildIndexAfterAppend(store::RecCount())) return SaveOutcome::Failed;
    } else {
      bool retry = false;
      if (services::AppendFoundDiskFull(countBefore, "flight", &retry)) {
        if (retry) return SaveOutcome::KeepEditing;
        g_form.failed = true;
        return SaveOutcome::Failed;
      }
    }
  }
  if (Ends(services::IoFailed(kFlightContext))) return SaveOutcome::Failed;
  if (appending) {
    // The ditto values come from the flight just written, before GoTop moves off it.
    SetDittoFromFlight();
    Entry(g_form.list.current).Date = Flight.Date;
    if (!g_form.hasRecords && Failed([] { store::GoTop(); })) return SaveOutcome::Failed;
    g_form.hasRecords = true;
  }
  return SaveOutcome::Saved;
}

// A new flight on which nothing was typed is not appended: the edit was left at once, by
// the pilot or by a signal or a closed terminal that ends the program through Esc. The form
// goes back to its command state on the flight it showed before.
void DropUntypedFlight() {
  g_form.appendMode = false;
  g_form.redrawForm = true;
  if (g_form.hasRecords) {
    LastFlight();
  } else {
    store::ClearRecord();
    Flight.Date = -1;
    ui::BrowseDraw(g_form.list);
    Highlight();
  }
}

void EditState() {
  services::ShowEditCommands(!g_form.appendMode, "");
  // A flight being appended is written once; should the edit go on after that, it goes on
  // over the record just added.
  bool appending = g_form.appendMode;
  // The new flight as the form prepared it, before the pilot typed anything.
  FlightRecord prepared = Flight;
  bool typedBefore = false;  // a save of this flight was tried: it was typed
  // The flight as it was on file before this edit; an existing flight left unchanged is not
  // checked again. Kept while the pilot corrects what the checks found.
  FlightRecord onFile = Flight;
  bool correcting = false;
  for (;;) {
    ui::ExitKeys.reset();
    if (!appending) {
      for (int key : ui::kBrowseKeys) ui::ExitKeys.set(static_cast<std::size_t>(key));
    }
    BeginFlightEdit(appending, typedBefore);
    if (appending && !typedBefore) prepared = Flight;
    if (!correcting) onFile = Flight;
    ui::ReadGets(true);
    store::Select(kFlightArea);
    if (appending && !typedBefore && std::memcmp(&prepared, &Flight, sizeof Flight) == 0) {
      DropUntypedFlight();
      break;
    }
    bool unchanged = !appending && std::memcmp(&onFile, &Flight, sizeof Flight) == 0;
    if (!unchanged && !FlightConfirmed()) {
      typedBefore = true;
      correcting = true;
      ui::ShowGets();
      continue;
    }
    correcting = false;
    SaveOutcome saved = SaveFlight(appending);
    if (saved == SaveOutcome::KeepEditing) {
      typedBefore = true;
      ui::ShowGets();
      continue;
    }
    if (saved == SaveOutcome::Failed) return;
    bool moved = appending || Entry(g_form.list.current).Date != Flight.Date;
    appending = false;
    if (moved) {
      Refresh();
    } else {
      ui::BrowseTakeCurrent(&g_form.list);
      ui::BrowseDraw(g_form.list);
      Highlight();
    }
    if (g_form.failed) return;
    int key = ui::LastKey;
    if (key == platform::kKeyEsc) break;
    if (ui::IsBrowseKey(key)) Navigate(key);
    if (g_form.failed) return;
    ui::ShowGets();
  }
  ui::ExitKeys.reset();
  g_form.showCommands = true;
}

void AppendFlights() {
  int answer =
      services::AlertBox(services::kAlertProceed, "Ready to append a new flight record.", false);
  if (answer != 1) {
    g_form.appendMode = false;
    return;
  }
  if (!g_form.appendMode) {
    if (Failed([] { store::Set_Filter_To(nullptr); })) return;
    ShowFilterMark(false);
    // A filter that let no flight through left has-records false while the table holds
    // flights: the new flight then goes below the last of them, not in place of the first.
    if (Failed([] { store::GoTop(); })) return;
    g_form.hasRecords = !store::Eof();
  }
  if (g_form.hasRecords) {
    LastFlight();
    if (g_form.failed) return;
    if (g_form.list.current < kFlightListEntries) {
      ++g_form.list.current;
      Highlight();
    }
  }
  store::ClearRecord();
  Flight.Date = -1;
  Flight.DepartureTime = -1;
  Flight.ArrivalTime = -1;
  std::string id = Pilot.DefaultAircraftId.str().substr(0, 8);
  Flight.AircraftId.assign(id);
  if (!ui::TrimRight(id).empty()) {
    // The key is padded to its full length: FIND matches by prefix, and "N12" must not
    // find "N123".
    std::string key = ui::UpperCase(id);
    key.resize(8, ' ');
    store::Select(kAircraftArea);
    bool failed = services::TableCallFailed(kAircraftContext, [&key] { store::FIND(key); });
    if (!failed && store::Found) {
      Flight.MakeModel = Aircraft.MakeModel.view();
      Flight.Category = Aircraft.Category.view();
      Flight.Class = Aircraft.Class.view();
      Flight.Tags = Aircraft.Tags.view();
    }
    store::Select(kFlightArea);
    if (Ends(failed)) return;
  }
  ui::ShowGets();
  g_form.appendMode = true;
  EditState();
}

// Ends the progress box of the erase.
void CloseWorking() {
  store::SetActivityOff();
  ui::PopWindow();
  ui::PopColors();
}

// After a pack that failed or was stopped, which leaves the table as it was: the flight in
// record recNo loses its deleted mark again and the index is opened again on it. False, with
// the error standing, when a step failed.
// The index built again after the pack of an erase, from the keys the pack took as it read
// the table. False when it could not be built; a full disk has then been told.
bool BuildIndexAfterErase(const std::string& index) {
  if (!IndexAfterPack(FlightKey, index)) {
    CloseWorking();
    services::ShowErasedWithoutIndex("flight", "FLIGHT.IND");
    g_form.failed = true;
    return false;
  }
  if (!Ends(services::IoFailed(kIndexContext))) {
    store::SET_INDEX_TO(FlightKey, index, 1);
    Ends(services::IoFailed(kIndexContext));
  }
  CloseWorking();
  return !g_form.failed;
}

// The flight is marked deleted and the table packed. A pack that fails or is stopped leaves
// the table as it was, and the flight is put back: on a full disk the pilot may free space
// and try again, any other failure ends the form. What the boxes say is what is on disk.
void EraseFlight() {
  int answer =
      services::AlertBox(services::kAlertWarning,
                         "If you proceed, the selected flight will be permanently erased.", true);
  if (answer != 1) return;
  if (Failed([] { store::Set_Filter_To(nullptr); })) return;
  ShowFilterMark(false);

  std::int32_t target = -1;
  if (store::RecCount() > 1) {
    if (Failed([] { store::SKIP(1); })) return;
    if (store::Eof()) {
      store::GoBottom();
      store::SKIP(-1);
      target = Flight.Date;
      store::SKIP(1);
    } else {
      target = Flight.Date;
      store::SKIP(-1);
    }
    if (Ends(services::IoFailed(kFlightContext))) return;
  }
  const std::string index = DataFile("FLIGHT.IND");
  for (;;) {
    const std::int32_t erasing = store::RecNo();
    const std::int32_t countBefore = store::RecCount();
    if (Failed([] { store::DeleteRec(); })) return;
    store::SET_INDEX_TO(FlightKey, "", 1);
    if (Ends(services::IoFailed(kIndexContext))) return;

    services::ShowWorking("Erasing flight...", false);
    store::SetActivityOn();
    store::PackKeepingKeys(FlightKey);
    const bool packed = store::RecCount() < countBefore;
    if (store::ErrorCode == 0 && packed) {
      g_form.hasRecords = store::RecCount() > 0;
      if (!BuildIndexAfterErase(index)) return;
      break;
    }
    if (packed) {
      // A cut of the table's end that failed after its new count was committed: the box
      // tells the error, the form ends, and the next opening reads what is on disk.
      Ends(services::IoFailed(kIndexContext));
      CloseWorking();
      return;
    }
    const int code = store::ErrorCode;
    const std::string text = store::ErrorText;
    const bool diskFull = services::DiskFullPending();
    const bool back = RecallAfterPack(erasing, FlightKey, index);
    CloseWorking();
    if (!back) {
      Ends(services::IoFailed(kFlightContext));
      return;
    }
    if (diskFull && services::RetryEraseOnFullDisk("flight")) continue;
    if (code != 0 && !diskFull) {
      store::ErrorCode = code;
      store::ErrorText = text;
      Ends(services::IoFailed(kIndexContext));
      return;
    }
    // Stopped, or the pilot cancelled on a full disk: the flight stays where it was.
    Refresh();
    g_form.redrawForm = true;
    return;
  }

  if (target <= 0) {
    FirstFlight();
  } else {
    std::string key = std::to_string(target);
    ui::RightJustify(key, 8);
    if (Failed([&key] { store::FIND(key); })) return;
    Refresh();
  }
  g_form.redrawForm = true;
}

void FilterFlights() {
  const FlightFormFilter& f = g_form.filter;
  if (f.filterForm == nullptr || f.prepare == nullptr || f.passes == nullptr) return;
  f.filterForm();
  store::Select(kFlightArea);
  store::ClearError();
  if (f.prepare()) {
    store::Set_Filter_To(f.passes);
    if (Ends(services::IoFailed(kFlightContext))) return;
    ShowFilterMark(true);
    if (Failed([] { store::GoTop(); })) return;
    g_form.hasRecords = !store::Eof();
    FirstFlight();
  } else {
    std::int32_t r = store::RecNo();
    ShowFilterMark(false);
    if (Failed([] {
          store::Set_Filter_To(nullptr);
          store::GoTop();
        })) {
      return;
    }
    g_form.hasRecords = !store::Eof();
    if (store::Eof()) {
      FirstFlight();
    } else {
      if (Failed([r] { store::GO(r); })) return;
      Refresh();
    }
  }
  g_form.redrawForm = true;
}

// The screen carries the labels of the airline-pilot fields; without those fields they go.
void HideAirlineLabels() {
  if (services::AtpMode) return;
  std::uint8_t attr = Attr(services::kFormColours);
  ui::WriteAt(4, 19, attr, ui::Spaces(10));
  ui::WriteAt(5, 19, attr, ui::Spaces(10));
  ui::WriteAt(8, 1, attr, ui::Spaces(9));
  ui::WriteAt(9, 1, attr, ui::Spaces(9));
}

void ShowForm() {
  if (!g_form.hasRecords) {
    store::ClearRecord();
    Flight.Date = -1;
  }
  DefineFlightFields();
  g_form.redrawForm = false;
}

void CommandState() {
  g_form.showCommands = true;
  g_form.redrawForm = true;
  while (!g_form.failed) {
    if (g_form.showCommands) {
      ui::ShowScreen(1, "FLCMD");
      g_form.showCommands = false;
    }
    if (g_form.redrawForm) ShowForm();
    int key = g_form.appendMode ? platform::kKeyF3 : ui::ReadKey();
    if (key == platform::kKeyEsc) return;
    if (ui::IsBrowseKey(key)) {
      if (g_form.hasRecords) {
        Navigate(key);
        if (!g_form.failed) ui::ShowGets();
      }
      continue;
    }
    switch (key) {
      case platform::kKeyF2:
        if (g_form.hasRecords) {
          g_form.appendMode = false;
          EditState();
        }
        break;
      case platform::kKeyF3:
        AppendFlights();
        if (!g_form.appendMode) g_form.showCommands = true;
        break;
      case platform::kKeyF4:
        if (g_form.hasRecords) EraseFlight();
        break;
      case platform::kKeyF5:
        FilterFlights();
        break;
      case platform::kKeyF6:
        store::Select(kAircraftArea);
        AircraftRecords(kAircraftListMode, "");
        store::Select(kFlightArea);
        g_form.redrawForm = true;
        break;
      case platform::kKeyF7:
        FlightFormCustomisation();
        store::Select(kFlightArea);
        WriteCustomHeadings();
        g_form.redrawForm = true;
        break;
      case platform::kKeyF10:
        TagGridWindow();
        store::Select(kFlightArea);
        g_form.redrawForm = true;
        break;
      default:
        break;
    }
  }
}

void CloseForm() {
  ui::ClearGets();
  ui::ExitKeys.reset();
  store::Select(kFlightArea);
  store::Set_Filter_To(nullptr);
  store::ClearError();
  // An index grown flight by flight in date order is one long chain, walked at every
  // opening and by every change in the middle: leaving the form builds it balanced again. A
  // build that fails leaves the index as it was, which serves as well.
  if (store::IndexLopsided() && !store::TableReadOnly()) {
    store::Index_On(FlightKey, DataFile("FLIGHT.IND"));
    store::ClearError();
  }
  store::CloseDatabases();
  services::IoFailed(kFlightContext);
  FreeFlightConfig();
  g_form.entries.reset();
}

}  // namespace

void FlightRecordsForm(const FlightFormFilter& filter) {
  g_form = FormState{};
  g_form.filter = filter;
  g_form.entries.reset(new (std::nothrow) ListEntry[kFlightListEntries]);
  if (services::MemoryShort(g_form.entries.get())) return;
  g_form.list = ui::MakeBrowser(kFlightListEntries, kListCalls);

  if (filter.useFlightFields != nullptr) filter.useFlightFields();
  if (InitFlightConfig()) {
    g_form.entries.reset();
    return;
  }
  ReadFlightConfig();

  store::SetDeletedOff();
  if (OpenLogbookTables()) {
    CloseForm();
    return;
  }
  store::Select(kFlightArea);
  g_form.hasRecords = store::RecCount() > 0;

  ui::DrawFrame(0, 0, 24, 79, 0, "");
  ui::ShowScreen(1, "FLFORM");
  HideAirlineLabels();
  WriteCustomHeadings();
  ShowFilterMark(false);
  if (g_form.hasRecords) {
    LastFlight();
    SetDittoFromFlight();
  } else {
    ui::BrowseDraw(g_form.list);
    Highlight();
    FlightDitto = FlightDittoValues{};
  }
  g_form.appendMode = false;
  if (!g_form.failed) CommandState();
  CloseForm();
}

}  // namespace logbook
