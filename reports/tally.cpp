#include "reports/tally.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "logbook/flight_fields.h"
#include "logbook/tables.h"
#include "platform/keys.h"
#include "reports/experience.h"
#include "reports/filter.h"
#include "reports/pagewriter.h"
#include "services/config.h"
#include "services/destination.h"
#include "services/msgbox.h"
#include "store/core.h"
#include "store/index.h"
#include "store/table.h"
#include "ui/console.h"
#include "ui/dates.h"
#include "ui/format.h"
#include "ui/screenlib.h"
#include "ui/windows.h"

namespace reports {

namespace {

using logbook::Flight;
using logbook::Pilot;

constexpr const char* kContext = "accessing FLIGHT.TBL";
constexpr const char* kAllFlights = "(All Flights)";

constexpr int kNone = -1;

// Column places of the five cells and the total: on the form, and on paper after the
// margin.
constexpr int kFormCols[6] = {8, 20, 32, 44, 56, 69};
constexpr int kPaperCols[6] = {6, 18, 30, 42, 54, 67};

using logbook::FieldCondition;
using logbook::FieldRole;

// The sheet's rows are the time grid's columns: landings, approaches, PIC, SIC, DUAL, SOLO
// and the five custom columns; its columns are the grid's rows in the order below, then the
// total. Each row takes the next cells of the totals record for the columns it has, then
// one for its total: the day and night of a time row, or its first two columns.
constexpr int kSheetRows = logbook::kGridColumnCount;
constexpr int kSheetColumns = 5;
constexpr FieldCondition kSheetColumn[kSheetColumns] = {
    FieldCondition::Day, FieldCondition::Night, FieldCondition::Actual, FieldCondition::Simulated,
    FieldCondition::XCountry};
constexpr const char* kRowNames[4] = {"PIC", "SIC", "DUAL", "SOLO"};

struct SheetRow {
  int cell[kSheetColumns];  // kNone where the row has no such column
  int total;
  int totalOf[2];
  bool count;
};

// Each cell a flight adds to, and the place of the flight's field it adds.
struct Sum {
  int cell;
  std::size_t offset;
};

struct SheetLayout {
  SheetRow rows[kSheetRows];
  Sum sums[logbook::kFlightFieldRows];
  int sumCount;
  int cells;
};

constexpr SheetLayout MakeLayout() {
  SheetLayout l{};
  l.sums[l.sumCount++] = {kTallyFlightTime,
                          logbook::FlightFieldOf(logbook::kFieldFlightTime)->offset};
  l.sums[l.sumCount++] = {kTallyScheduled,
                          logbook::FlightFieldOf(logbook::kFieldScheduledTime)->offset};
  int next = kTallyLandingsDay;
  for (int r = 0; r < kSheetRows; ++r) {
    SheetRow& row = l.rows[r];
    const FieldRole role = static_cast<FieldRole>(r + 1);
    int present = 0;
    for (int k = 0; k < kSheetColumns; ++k) {
      int place = logbook::GridFieldPlace(role, kSheetColumn[k]);
      if (place < 0) {
        row.cell[k] = kNone;
        continue;
      }
      const logbook::FlightFieldDef& f = logbook::kFlightFields[place];
      row.cell[k] = next;
      row.count = f.kind == logbook::FieldKind::Count;
      if (present < 2) row.totalOf[present] = next;
      ++present;
      l.sums[l.sumCount++] = {next, f.offset};
      ++next;
    }
    row.total = next++;
  }
  l.cells = next;
  return l;
}
constexpr SheetLayout kLayout = MakeLayout();

constexpr const SheetRow& RowOf(FieldRole role) { return kLayout.rows[static_cast<int>(role) - 1]; }
static_assert(kLayout.cells == kTallyCells);
static_assert(RowOf(FieldRole::Landings).cell[0] == kTallyLandingsDay);
static_assert(RowOf(FieldRole::Approaches).cell[2] == kTallyApproachesActual);
static_assert(RowOf(FieldRole::Pic).cell[0] == kTallyPic);
static_assert(RowOf(FieldRole::Sic).cell[0] == kTallySic);
static_assert(RowOf(FieldRole::Dual).cell[0] == kTallyDual);
static_assert(RowOf(FieldRole::Solo).cell[0] == kTallySolo);
static_assert(RowOf(FieldRole::Custom1).cell[0] == kTallyCustom1);

void AddFlight(TallyTotals* t) {
  const unsigned char* f = reinterpret_cast<const unsigned char*>(&Flight);
  for (int i = 0; i < kLayout.sumCount; ++i) {
    const Sum& s = kLayout.sums[i];
    std::int32_t v;
    std::memcpy(&v, f + s.offset, sizeof v);
    t->cell[s.cell] += v;
  }
  ++t->flights;
}

// The flights are read converting only the fields the sheet adds up and the filter reads;
// when that cannot be arranged they are read whole.
void BeginReading() {
  std::vector<const void*> variables;
  const unsigned char* f = reinterpret_cast<const unsigned char*>(&Flight);
  for (int i = 0; i < kLayout.sumCount; ++i) variables.push_back(f + kLayout.sums[i].offset);
  for (void* v : FilterVariables()) variables.push_back(v);
  store::BeginPartialRead(variables.data(), static_cast<int>(variables.size()));
}

// Without a filter the sums are taken straight from the stored records, which is the same
// as adding up each flight read; false when the table cannot be summed so (a filter is
// installed) and nothing was read.
bool SumStoredFlights(TallyTotals* t) {
  const void* variables[logbook::kFlightFieldRows];
  std::int64_t sums[logbook::kFlightFieldRows] = {};
  const unsigned char* f = reinterpret_cast<const unsigned char*>(&Flight);
  for (int i = 0; i < kLayout.sumCount; ++i) variables[i] = f + kLayout.sums[i].offset;
  if (!store::SumNumberFields(variables, kLayout.sumCount, sums, &t->flights)) return false;
  for (int i = 0; i < kLayout.sumCount; ++i) t->cell[kLayout.sums[i].cell] += sums[i];
  return true;
}

void FormTotals(TallyTotals* t) {
  std::int64_t* c = t->cell;
  for (const SheetRow& row : kLayout.rows) c[row.total] = c[row.totalOf[0]] + c[row.totalOf[1]];
}

// Sums are 64-bit but are formatted as 32-bit values. One out of range stops at the limit instead
// of wrapping: 3000000000 becomes 2147483647.
std::int32_t Clamp(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// Counts in 6 columns, durations in 9 with one decimal in the pilot's time format; blank
// when zero.
std::string Count(std::int64_t v) { return ui::FormatLong(Clamp(v), 6, true); }
std::string Duration(std::int64_t v) {
  return ui::FormatDuration(Clamp(v), 9, 1, true, Pilot.TimeFormat.view());
}
std::string FlightCount(std::int64_t v) { return ui::FormatLong(Clamp(v), 6, false); }

// Custom column k's name (1..5), "CUS#k" while it has none.
std::string CustomRowName(int k) {
  const platform::PStr<5>* name = logbook::CustomName(k);
  std::string text = name != nullptr ? name->str() : std::string();
  if (ui::TrimRight(text).empty()) return "CUS#" + std::to_string(k);
  return text;
}

// The tally sheet while it is open.
struct Sheet {
  TallyTotals totals;
  std::string heading = kAllFlights;
  // Set when the form no longer shows the current totals; true at first so that the menu loop
  // draws them once.
  bool stale = true;
  bool promptDue = true;
};

// Puts a text at (row, column): on the form, or on the printed line.
using PlaceText = void (*)(int row, int col, const std::string& text);

// The values of the landing, approach and duration rows from firstRow on. The printed
// sheet and the form share the layout, the paper two columns further left.
void PlaceValues(const TallyTotals& t, bool paper, PlaceText place, int firstRow) {
  const int* cols = paper ? kPaperCols : kFormCols;
  const std::int64_t* c = t.cell;
  // A count stands right-aligned under its duration column.
  for (int r = 0; r < kSheetRows; ++r) {
    const SheetRow& row = kLayout.rows[r];
    auto text = [&](int cell) { return row.count ? Count(c[cell]) : Duration(c[cell]); };
    const int indent = row.count ? 3 : 0;
    for (int k = 0; k < kSheetColumns; ++k) {
      if (row.cell[k] != kNone) place(firstRow + r, cols[k] + indent, text(row.cell[k]));
    }
    place(firstRow + r, cols[kSheetColumns] + indent, text(row.total));
  }
}

void SayValue(int row, int col, const std::string& text) { ui::SayAt(row, col, text); }

void ShowTotals(const Sheet& s) {
  ui::SayAt(2, 2, Pilot.PilotName.view());
  PlaceValues(s.totals, false, SayValue, 8);
  ui::SayAt(21, 30, FlightCount(s.totals.flights));
  ui::SayAt(21, 69, Duration(s.totals.cell[kTallyFlightTime]));
  if (services::AtpMode) ui::SayAt(22, 69, Duration(s.totals.cell[kTallyScheduled]));
}

void ShowForm() {
  ui::DrawFrame(0, 0, 24, 79, 0, "");
  ui::ShowScreen(1, "TSFORM");
  if (!services::AtpMode) ui::SayAt(22, 47, ui::Spaces(21));
  for (int k = 1; k <= 5; ++k) ui::SayAt(13 + k, 2, CustomRowName(k));
  ui::SayAt(4, 10, kAllFlights);
  ui::SayAt(4, 70, ui::FormatDate(ui::Today(), 8));
}

void Calculate(Sheet* s) {
  services::ShowWorking("Scanning flight log...", false);
  store::SetActivityOn();
  AddUpFlights(&s->totals);
  store::SetActivityOff();
  ui::PopWindow();
  ui::PopColors();
}

// The printed line being built: only the values of its row are placed.
int g_placedRow = 0;

bool PrintSheetTo(const TallyTotals& t, int d) {
  std::string filter = PrepareFilter() ? FilterTitle() : std::string(kAllFlights);
  SetReportTitle("TALLY SHEET");
  OpenReport(d, 80, 0, 4, services::ReportFileName());
  WriteReportRule('=', 76);
  PutReportText(0, Pilot.PilotName.view());
  PutReportText(65, "TALLY SHEET");
  WriteReportLine();
  WriteReportRule('=', 76);
  PutReportText(0, "Filter:");
  PutReportText(8, filter);
  PutReportText(62, "Date:");
  PutReportText(68, ui::FormatDate(ui::Today(), 8));
  WriteReportLine();
  WriteReportRule('-', 76);
  PutReportText(0, "         DAY        NIGHT      ACTUAL     SIMULATED   X-COUNTRY    TOTAL (*)");
  WriteReportLine();
  PutReportText(0, "      ---------   ---------   ---------   ---------   ---------    ---------");
  WriteReportLine();
  // Lines 8 to 18: each row's name, then its values, one line at a time.
  for (int line = 0; line < 11; ++line) {
    if (line == 0) PutReportText(0, "LDGS");
    if (line == 1) PutReportText(0, "APPR");
    if (line >= 2 && line < 6) PutReportText(0, kRowNames[line - 2]);
    if (line >= 6) PutReportText(0, CustomRowName(line - 5));
    g_placedRow = line;
    PlaceValues(
        t, true,
        [](int row, int col, const std::string& text) {
          if (row == g_placedRow) PutReportText(col, text);
        },
        0);
    WriteReportLine();
  }
  SkipReportLines(1);
  WriteReportRule('=', 76);
  PutReportText(0, "*-Total includes Day and");
  PutReportText(28, FlightCount(t.flights));
  PutReportText(35, "FLIGHTS");
  PutReportText(45, "TOTAL FLIGHT TIME...:");
  PutReportText(67, Duration(t.cell[kTallyFlightTime]));
  WriteReportLine();
  PutReportText(3, "Night columns only.");
  if (services::AtpMode) {
    PutReportText(45, "TOTAL SCHEDULED TIME:");
    PutReportText(67, Duration(t.cell[kTallyScheduled]));
  }
  WriteReportLine();
  WriteReportRule('=', 76);
  CloseReport();
  return !ReportFailed();
}

void PrintSheet(Sheet* s) {
  int d = services::ChooseReportDestination("Choose destination for TALLY SHEET.", 80);
  if (d == services::kDestCancel) return;
  PrintSheetTo(s->totals, d);
}

// Item 1: false when the tally sheet must end.
bool ChooseFilter(Sheet* s) {
  FilterForm();
  store::Select(logbook::kFlightArea);
  if (PrepareFilter()) {
    store::Set_Filter_To(FlightPassesFilter);
    s->heading = FilterTitle();
  } else {
    store::Set_Filter_To(nullptr);
    s->heading = kAllFlights;
  }
  if (services::IoFailed(kContext)) return false;
  ZeroTally(&s->totals);
  s->stale = true;
  s->promptDue = true;
  ui::SayAt(4, 10, ui::Spaces(51));
  ui::SayAt(4, 10, s->heading);
  return true;
}

}  // namespace

void ZeroTally(TallyTotals* totals) { *totals = TallyTotals{}; }

bool PrintTallySheet(const TallyTotals& totals, int destination) {
  return PrintSheetTo(totals, destination);
}

bool AddUpFlights(TallyTotals* totals) {
  ZeroTally(totals);
  bool ok = true;
  if (store::RecCount() > 0 && SumStoredFlights(totals)) {
    ok = !services::IoFailed(kContext);
  } else if (store::RecCount() > 0) {
    BeginReading();
    store::GoTop();
    while (ok && !store::Eof()) {
      ok = !services::IoFailed(kContext);
      if (!ok) break;
      AddFlight(totals);
      store::SKIP(1);
    }
    store::EndPartialRead();
    ok = ok && !services::IoFailed(kContext);
  }
  if (!ok) return false;
  FormTotals(totals);
  return true;
}

void TallySheet() {
  std::unique_ptr<Sheet> sheet(new (std::nothrow) Sheet);
  if (services::MemoryShort(sheet.get())) return;
  UseFlightFieldsInFilter();
  ZeroTally(&sheet->totals);
  if (logbook::OpenLogbookTables()) {
    store::CloseDatabases();
    return;
  }
  store::Select(logbook::kFlightArea);
  store::CloseIndexes();
  ShowForm();
  for (;;) {
    if (sheet->promptDue) {
      if (!services::BlackAndWhite) ui::SetColors(15, 4, 15, 4);
      ui::SayAt(2, 33, "Select Tally To Calculate Totals");
      services::UseColourSet(services::kFormColours);
      ui::MenuStartItem = 2;
      sheet->promptDue = false;
    }
    if (sheet->stale) {
      ShowTotals(*sheet);
      sheet->stale = false;
    }
    ui::ShowScreen(1, "TSCMD");
    if (ui::MenuExitKey == platform::kKeyEsc) break;
    if (ui::MenuChoice == 1) {
      if (!ChooseFilter(sheet.get())) break;
    } else if (ui::MenuChoice == 2) {
      Calculate(sheet.get());
      ui::SayAt(2, 33, ui::Spaces(33));
      sheet->stale = true;
    } else if (ui::MenuChoice == 3) {
      PrintSheet(sheet.get());
    } else if (ui::MenuChoice == 4) {
      ui::PushMenu();
      ExperienceScreen(sheet->heading);
      ui::PopMenu();
    }
  }
  store::CloseDatabases();
  services::IoFailed(kContext);
}

}  // namespace reports
