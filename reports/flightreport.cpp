// The report definition, its file, and the report form with its dialogs.
#include "reports/flightreport.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "logbook/catalogue.h"
#include "logbook/tables.h"
#include "platform/files.h"
#include "platform/keys.h"
#include "reports/recordfile.h"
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

namespace reports {

namespace {

constexpr const char* kLoadContext = "loading report.";
constexpr const char* kSaveContext = "saving report.";
constexpr const char* kFlightContext = "accessing FLIGHT.TBL";
using platform::kDosReadError;
constexpr std::size_t kFileNameMax = 15;

// Screen places (row, column from 0).
constexpr int kListTop = 7;
constexpr int kListRows = 13;
constexpr int kListMarkCol = 2;
constexpr int kListLabelCol = 6;
constexpr int kListLabelWidth = 18;
constexpr int kListHighlightWidth = 22;
constexpr int kArrowRow = 6;
constexpr int kUpArrowCol = 17;
constexpr int kDownArrowCol = 18;
constexpr int kPrintCol1 = 31;
constexpr int kPrintCol2 = 58;
constexpr int kSortCol = 58;
constexpr int kSortTop = 15;
constexpr int kPageBreakRow = 19;
constexpr int kPageBreakCol = 67;
constexpr int kHeaderRow = 4;
constexpr int kTitleCol = 9;
constexpr int kTitleShown = 44;
constexpr int kTotalsCol = 63;
constexpr int kMarginCol = 76;
constexpr int kWidthRow = 2;
constexpr int kWidthCol = 75;
constexpr int kFilterRow = 21;
constexpr int kFilterCol = 10;

// Mark characters of code page 437.
constexpr char kTotalMark = static_cast<char>(228);
constexpr char kPrintMark = static_cast<char>(240);
constexpr char kSortMark = static_cast<char>(18);
constexpr char kBreakMark = static_cast<char>(225);
constexpr char kUpArrow = static_cast<char>(24);
constexpr char kDownArrow = static_cast<char>(25);

ReportDefinition* g_report = nullptr;

struct EditorState {
  int nextPrint = 1;  // 1..21
  int nextSort = 1;   // 1..4
  int cursor = 1;     // catalogue field under the cursor
  int first = 1;      // first field shown in the list
} editor;

bool ValidField(int field) { return field >= 1 && field <= logbook::kFlightFieldCount; }

ReportFieldMarks& Marks(int field) { return g_report->Marks[field - 1]; }

// The print slot (1..20) holding the field, 0 when none.
int PrintSlotOf(const ReportDefinition& d, int field) {
  for (int i = 1; i <= kPrintSlots; ++i)
    if (d.Print[i - 1].Field == field) return i;
  return 0;
}

int SortSlotOf(const ReportDefinition& d, int field) {
  for (int j = 1; j <= kSortSlots; ++j)
    if (d.Sort[j - 1].Field == field) return j;
  return 0;
}

int UsedPrintSlots(const ReportDefinition& d) {
  int n = 0;
  while (n < kPrintSlots && d.Print[n].Field != 0) ++n;
  return n;
}

int UsedSortSlots(const ReportDefinition& d) {
  int n = 0;
  while (n < kSortSlots && d.Sort[n].Field != 0) ++n;
  return n;
}

// Slots of a loaded block made to hold the editor's invariants: fields outside 1..58 and
// repeated fields become empty slots, the used slots close up, bytes are 0/1 (a field that
// is never totalled is not), and the marks and the width follow the slots.
void Normalise(ReportDefinition* d) {
  ReportPrintSlot print[kPrintSlots] = {};
  int n = 0;
  for (const ReportPrintSlot& s : d->Print) {
    if (!ValidField(s.Field)) continue;
    bool repeated = false;
    for (int i = 0; i < n; ++i) repeated = repeated || print[i].Field == s.Field;
    if (repeated) continue;
    print[n].Field = s.Field;
    print[n].Totalled = s.Totalled != 0 && logbook::FlightFieldTotalled(s.Field) ? 1 : 0;
    ++n;
  }
  std::memcpy(d->Print, print, sizeof print);
  ReportSortSlot sort[kSortSlots] = {};
  n = 0;
  for (const ReportSortSlot& s : d->Sort) {
    if (!ValidField(s.Field)) continue;
    bool repeated = false;
    for (int j = 0; j < n; ++j) repeated = repeated || sort[j].Field == s.Field;
    if (repeated) continue;
    sort[n].Field = s.Field;
    sort[n].Break = s.Break != 0 ? 1 : 0;
    ++n;
  }
  std::memcpy(d->Sort, sort, sizeof sort);
  std::memset(d->Marks, 0, sizeof d->Marks);
  int width = 0;
  for (const ReportPrintSlot& s : d->Print) {
    if (s.Field == 0) break;
    d->Marks[s.Field - 1].Print = 1;
    d->Marks[s.Field - 1].Totalled = s.Totalled;
    width += logbook::FlightColumnWidth(s.Field);
  }
  for (const ReportSortSlot& s : d->Sort) {
    if (s.Field == 0) break;
    d->Marks[s.Field - 1].Sort = 1;
    d->Marks[s.Field - 1].Break = s.Break;
  }
  d->Width = static_cast<std::int16_t>(width);
  d->Margin = static_cast<std::int16_t>(std::clamp<int>(d->Margin, 0, 99));
  d->PageBreakLevel = static_cast<std::int16_t>(std::clamp<int>(d->PageBreakLevel, 0, 9));
  d->TotalsOnly = d->TotalsOnly != 0 ? 1 : 0;
}

// Drawing.

void UseEnhanced() {
  const services::ColourSet& c = services::GetColourSet(services::kFormColours);
  ui::SetColors(c.enhancedFg, c.enhancedBg, c.enhancedFg, c.enhancedBg);
}

std::string MarkText(int field) {
  const ReportFieldMarks& m = Marks(field);
  std::string marks(3, ' ');
  if (m.Print) marks[0] = m.Totalled ? kTotalMark : kPrintMark;
  if (m.Sort) marks[1] = kSortMark;
  if (m.Break) marks[2] = kBreakMark;
  return marks;
}

int ListRow(int field) { return field - editor.first + kListTop; }

void DrawFieldMarks(int field, bool enhanced) {
  int row = ListRow(field);
  if (row < kListTop || row >= kListTop + kListRows) return;
  if (enhanced) UseEnhanced();
  ui::SayAt(row, kListMarkCol, MarkText(field));
  if (enhanced) services::UseColourSet(services::kFormColours);
}

void DrawFieldList() {
  for (int r = 0; r < kListRows; ++r) {
    int field = editor.first + r;
    int row = kListTop + r;
    if (!ValidField(field)) {
      ui::SayAt(row, kListMarkCol, ui::Spaces(kListHighlightWidth));
      continue;
    }
    ui::SayAt(row, kListMarkCol, MarkText(field) + " ");
    ui::SayAt(
        row, kListLabelCol,
        logbook::FlightFieldLabel(static_cast<std::int16_t>(field)).substr(0, kListLabelWidth));
  }
}

std::string SlotLabel(std::int16_t field, bool mark, char markChar) {
  if (field == 0) return ui::Spaces(20);
  std::string label = logbook::FlightFieldLabel(field);
  label[19] = mark ? markChar : ' ';
  return label;
}

void DrawPrintFields() {
  for (int i = 1; i <= kPrintSlots; ++i) {
    const ReportPrintSlot& s = g_report->Print[i - 1];
    std::string label = SlotLabel(s.Field, s.Totalled != 0, kTotalMark);
    if (i <= 13) {
      ui::SayAt((i - 1) % 13 + kListTop, kPrintCol1, label);
    } else {
      ui::SayAt((i - 1) % 13 + kListTop - 1, kPrintCol2, label);
    }
  }
}

void DrawSortFields() {
  for (int j = 1; j <= kSortSlots; ++j) {
    const ReportSortSlot& s = g_report->Sort[j - 1];
    ui::SayAt(kSortTop + j - 1, kSortCol, SlotLabel(s.Field, s.Break != 0, kBreakMark));
  }
  ui::SayAt(kPageBreakRow, kPageBreakCol, ui::IntToStr(g_report->PageBreakLevel, 1));
}

void DrawHeader() {
  ui::SayAt(kHeaderRow, kTitleCol, ui::Fit(g_report->Title.str(), kTitleShown));
  ui::SayAt(kHeaderRow, kTotalsCol, ui::FormatYesNo(g_report->TotalsOnly != 0));
  ui::SayAt(kHeaderRow, kMarginCol, ui::IntToStr(g_report->Margin, 2));
  int printed = std::max(0, g_report->Width - 1) + g_report->Margin;
  ui::SayAt(kWidthRow, kWidthCol, ui::IntToStr(printed, 3));
}

void DrawFilterLine() {
  std::memcpy(&g_report->Filter, &CurrentFilter, sizeof CurrentFilter);
  if (PrepareFilter()) {
    ui::SayAt(kFilterRow, kFilterCol, ui::Fit(FilterTitle(), kFilterTitleWidth));
  } else {
    ui::SayAt(kFilterRow, kFilterCol, "(All Flights)" + ui::Spaces(22));
  }
}

void DrawAll() {
  DrawHeader();
  DrawFieldList();
  DrawPrintFields();
  DrawSortFields();
  DrawFilterLine();
}

// Field selection.

void TogglePrint(int field) {
  ReportFieldMarks& m = Marks(field);
  std::int16_t f = static_cast<std::int16_t>(field);
  if (!m.Print) {
    if (editor.nextPrint > kPrintSlots) {
      ui::Beep();
      return;
    }
    m.Print = 1;
    g_report->Print[editor.nextPrint - 1] = ReportPrintSlot{f, 0};
    ++editor.nextPrint;
    g_report->Width = static_cast<std::int16_t>(g_report->Width + logbook::FlightColumnWidth(f));
    return;
  }
  m.Print = 0;
  m.Totalled = 0;
  int slot = PrintSlotOf(*g_report, field);
  if (slot > 0) {
    for (int i = slot; i < kPrintSlots; ++i) g_report->Print[i - 1] = g_report->Print[i];
    g_report->Print[kPrintSlots - 1] = ReportPrintSlot{0, 0};
    --editor.nextPrint;
  }
  g_report->Width = static_cast<std::int16_t>(g_report->Width - logbook::FlightColumnWidth(f));
}

void ToggleTotal(int field) {
  ReportFieldMarks& m = Marks(field);
  int slot = PrintSlotOf(*g_report, field);
  if (!m.Print || slot == 0) {
    ui::Beep();
    return;
  }
  if (!m.Totalled) {
    if (!logbook::FlightFieldTotalled(static_cast<std::int16_t>(field))) {
      ui::Beep();
      return;
    }
    m.Totalled = 1;
    g_report->Print[slot - 1].Totalled = 1;
    return;
  }
  m.Totalled = 0;
  g_report->Print[slot - 1].Totalled = 0;
}

void ToggleSort(int field) {
  ReportFieldMarks& m = Marks(field);
  if (!m.Sort) {
    if (editor.nextSort > kSortSlots) {
      ui::Beep();
      return;
    }
    m.Sort = 1;
    g_report->Sort[editor.nextSort - 1] = ReportSortSlot{static_cast<std::int16_t>(field), 0};
    ++editor.nextSort;
    return;
  }
  m.Sort = 0;
  m.Break = 0;
  int slot = SortSlotOf(*g_report, field);
  if (slot > 0) {
    for (int j = slot; j < kSortSlots; ++j) g_report->Sort[j - 1] = g_report->Sort[j];
    g_report->Sort[kSortSlots - 1] = ReportSortSlot{0, 0};
    --editor.nextSort;
  }
}

void ToggleBreak(int field) {
  ReportFieldMarks& m = Marks(field);
  int slot = SortSlotOf(*g_report, field);
  if (!m.Sort || slot == 0) {
    ui::Beep();
    return;
  }
  m.Break = m.Break ? 0 : 1;
  g_report->Sort[slot - 1].Break = m.Break;
}

void PaintCursorRow(bool on) {
  int row = std::clamp(editor.cursor - editor.first + kListTop, kListTop, kListTop + kListRows - 1);
  const services::ColourSet& c = services::GetColourSet(services::kFormColours);
  if (on) {
    ui::PaintAttr(row, kListMarkCol, kListHighlightWidth, c.enhancedFg, c.enhancedBg);
  } else {
    ui::PaintAttr(row, kListMarkCol, kListHighlightWidth, c.fg, c.bg);
  }
}

void DrawArrows(bool show) {
  ui::SayAt(kArrowRow, kUpArrowCol, std::string(1, show && editor.cursor >= 2 ? kUpArrow : ' '));
  ui::SayAt(kArrowRow, kDownArrowCol,
            std::string(1, show && editor.cursor < logbook::kFlightFieldCount ? kDownArrow : ' '));
}

// Moves the cursor; the list follows it when it leaves the shown fields.
void MoveCursor(int to, bool pageUp, bool pageDown) {
  editor.cursor = std::clamp(to, 1, logbook::kFlightFieldCount);
  int last = editor.first + kListRows - 1;
  if (editor.cursor >= editor.first && editor.cursor <= last) return;
  if (pageUp) {
    editor.first = editor.cursor;
  } else if (pageDown) {
    editor.first = editor.cursor - kListRows + 1;
  } else if (editor.cursor < editor.first) {
    editor.first = editor.cursor;
  } else {
    editor.first = editor.cursor - kListRows + 1;
  }
  editor.first = std::clamp(editor.first, 1, logbook::kFlightFieldCount - kListRows + 1);
  DrawFieldList();
}

void SelectFields() {
  ui::ShowScreen(1, "REPSEL");
  for (;;) {
    PaintCursorRow(true);
    DrawArrows(true);
    int key = ui::ReadKey();
    PaintCursorRow(false);
    if (key == platform::kKeyEsc) break;
    int field = editor.cursor;
    switch (key) {
      case platform::kKeyUp:
        MoveCursor(editor.cursor - 1, false, false);
        continue;
      case platform::kKeyDown:
        MoveCursor(editor.cursor + 1, false, false);
        continue;
      case platform::kKeyPgUp:
        MoveCursor(editor.cursor - kListRows, true, false);
        continue;
      case platform::kKeyPgDn:
        MoveCursor(editor.cursor + kListRows, false, true);
        continue;
      default:
        break;
    }
    switch (ui::UpCase(static_cast<char>(key))) {
      case 'P':
        TogglePrint(field);
        DrawPrintFields();
        DrawHeader();
        break;
      case 'T':
        ToggleTotal(field);
        DrawPrintFields();
        break;
      case 'S':
        ToggleSort(field);
        DrawSortFields();
        break;
      case 'B':
        ToggleBreak(field);
        DrawSortFields();
        break;
      default:
        ui::Beep();
        continue;
    }
    DrawFieldMarks(field, true);
  }
  DrawArrows(false);
}

// The header editor.

void EditHeader() {
  ui::ShowScreen(1, "REPEDIT");
  ui::ClearGets();
  ui::AddGet(1, kHeaderRow, kTitleCol, &g_report->Title, ui::kKindText, kTitleShown, 0);
  ui::AddGet(2, kHeaderRow, kTotalsCol, &g_report->TotalsOnly, ui::kKindLogical, 3, 0);
  ui::SetGetPicture("Y");
  ui::AddGet(3, kHeaderRow, kMarginCol, &g_report->Margin, ui::kKindShort, 2, 0);
  ui::SetGetPicture("@Z");
  ui::AddGet(4, kPageBreakRow, kPageBreakCol, &g_report->PageBreakLevel, ui::kKindShort, 1, 0);
  ui::ReadGetsWith({}, false);
  g_report->Title.pad(kReportTitleWidth);
  // A margin is 0..99 and a page-break level one digit, whatever was typed.
  g_report->Margin = static_cast<std::int16_t>(std::clamp<int>(g_report->Margin, 0, 99));
  g_report->PageBreakLevel =
      static_cast<std::int16_t>(std::clamp<int>(g_report->PageBreakLevel, 0, 9));
  g_report->TotalsOnly = g_report->TotalsOnly != 0 ? 1 : 0;
  DrawHeader();
  DrawSortFields();
}

// The dialogs.

void CheckSaveName(std::int16_t&) {
  ui::GetAccepted =
      ui::LastKey == platform::kKeyEsc || SaveNameAcceptable(g_report->FileName.view(), ".RDF");
}

void SaveReportDialog() {
  int top, left;
  services::OpenScreenWindow(54, 3, "REPSAV", &top, &left);
  ui::ClearGets();
  ui::AddGet(1, top, left + 28, &g_report->FileName, ui::kKindText, kReportNameWidth, 0);
  ui::SetGetPicture("@!");
  ui::SetGetValid(CheckSaveName);
  int key = ui::ReadGetsWith({platform::kKeyEsc, platform::kKeyF1}, false);
  ui::PopWindow();
  ui::PopColors();
  if (key != platform::kKeyF1) return;
  std::string name = ui::TrimRight(g_report->FileName.view());
  if (name.empty() || !SaveNameAcceptable(name, ".RDF")) return;
  g_report->FileName.assign(name);
  name = (name + ".RDF").substr(0, kFileNameMax);
  if (!MayOverwrite(name, "Report file")) return;
  if (SaveReportDefinition(name)) SayRecordFileSaved("Report definition", name);
}

void LoadReportDialog() {
  int top, left;
  services::OpenScreenWindow(45, 9, "REPLOD", &top, &left);
  ui::SetPickWindow(top, left + 15, top + 6, left + 43, 1, "");
  std::string name = ui::SelectFile("*.RDF NOEXTENSION").substr(0, kFileNameMax);
  ui::PopWindow();
  ui::PopColors();
  if (name.empty()) return;
  LoadReportDefinition(name);
}

void CommandLoop() {
  for (;;) {
    int key = ui::ReadKey();
    switch (key) {
      case platform::kKeyEsc:
        return;
      case platform::kKeyF2:
        EditHeader();
        ui::ShowScreen(1, "REPCMD");
        break;
      case platform::kKeyF3:
        SelectFields();
        ui::ShowScreen(1, "REPCMD");
        break;
      case platform::kKeyF4:
        FilterForm();
        DrawFilterLine();
        break;
      case platform::kKeyF5:
        LoadReportDialog();
        DrawAll();
        break;
      case platform::kKeyF6:
        if (editor.nextPrint > 1 ||
            services::AlertBox(services::kAlertProceed,
                               "You are about to save a report with no print fields.",
                               false) == 1) {
          SaveReportDialog();
          DrawAll();
        }
        break;
      case platform::kKeyF7:
        if (g_report->Print[0].Field == 0) {
          services::AlertBox(services::kAlertPlain, "No print fields have been chosen.", false);
        } else {
          RunFlightReport();
          store::Select(logbook::kFlightArea);
        }
        break;
      case platform::kKeyF9:
        if (services::AlertBox(services::kAlertCaution, "Ready to clear the report.", false) == 1) {
          NewReportDefinition();
          DrawAll();
        }
        break;
      default:
        break;
    }
  }
}

}  // namespace

ReportDefinition* CurrentReport() { return g_report; }

bool AllocateReportDefinition() {
  if (g_report == nullptr) g_report = new (std::nothrow) ReportDefinition;
  if (services::MemoryShort(g_report)) return false;
  NewReportDefinition();
  return true;
}

void FreeReportDefinition() {
  delete g_report;
  g_report = nullptr;
}

void NewReportDefinition() {
  if (g_report == nullptr) return;
  std::memset(g_report, 0, sizeof *g_report);
  g_report->FileName.assign("");
  g_report->Title.assign("Flight Report");
  editor.nextPrint = 1;
  editor.nextSort = 1;
  UseFlightFieldsInFilter();
  std::memcpy(&g_report->Filter, &CurrentFilter, sizeof CurrentFilter);
}

bool SaveReportDefinition(std::string_view fileName) {
  if (g_report == nullptr) return false;
  return SaveRecordFile(fileName, g_report, sizeof *g_report, kSaveContext);
}

bool LoadReportDefinition(std::string_view fileName) {
  if (g_report == nullptr || fileName.empty()) return false;
  ReportDefinition block;
  if (!LoadRecordFile(fileName, &block, sizeof block, kLoadContext)) return false;
  if (block.FileName.len > kReportNameWidth || block.Title.len > kReportTitleWidth ||
      !FilterIsSound(block.Filter)) {
    services::IoResultFailed(kDosReadError, kLoadContext);
    return false;
  }
  Normalise(&block);
  std::memcpy(g_report, &block, sizeof block);
  std::memcpy(&CurrentFilter, &g_report->Filter, sizeof CurrentFilter);
  editor.nextPrint = 1 + UsedPrintSlots(*g_report);
  editor.nextSort = 1 + UsedSortSlots(*g_report);
  return true;
}

void FlightReportForm() {
  if (!AllocateReportDefinition()) return;
  if (!logbook::OpenLogbookTables()) {
    store::Select(logbook::kFlightArea);
    services::UseColourSet(services::kFormColours);
    ui::DrawFrame(0, 0, 24, 79, 0, "");
    ui::ShowScreen(1, "REPFORM");
    editor.cursor = 1;
    editor.first = 1;
    DrawAll();
    ui::ShowScreen(1, "REPCMD");
    CommandLoop();
  }
  ui::ClearGets();
  store::Select(logbook::kFlightArea);
  store::Set_Filter_To(nullptr);
  store::CloseDatabases();
  services::IoFailed(kFlightContext);
  FreeReportDefinition();
}

}  // namespace reports
