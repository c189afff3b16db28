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

// The duration rows: PIC, SIC, DUAL, SOLO, the five custom columns. For each: totals index
// of day, night, actual, simulated, cross-country (kNone where the row has none) and total.
struct DurationRow {
  int cell[5];
  int total;
};
constexpr DurationRow kRows[9] = {
    {{8, 9, 10, 11, 12}, 13},      {{14, 15, 16, 17, 18}, 19},    {{20, 21, 22, 23, 24}, 25},
    {{26, 27, 28, kNone, 29}, 30}, {{31, 32, 33, 34, kNone}, 35}, {{36, 37, 38, 39, kNone}, 40},
    {{41, 42, 43, 44, kNone}, 45}, {{46, 47, 48, 49, kNone}, 50}, {{51, 52, 53, 54, kNone}, 55},
};
constexpr const char* kRowNames[4] = {"PIC", "SIC", "DUAL", "SOLO"};

// Each cell a flight adds to, and the place of the flight's field it adds.
struct Sum {
  int cell;
  std::size_t offset;
};
constexpr Sum kSums[] = {
    {0, offsetof(logbook::FlightRecord, FlightTime)},
    {1, offsetof(logbook::FlightRecord, ScheduledTime)},
    {2, offsetof(logbook::FlightRecord, LandingsDay)},
    {3, offsetof(logbook::FlightRecord, LandingsNight)},
    {5, offsetof(logbook::FlightRecord, ApproachesActual)},
    {6, offsetof(logbook::FlightRecord, ApproachesSimulated)},
    {8, offsetof(logbook::FlightRecord, PicDay)},
    {9, offsetof(logbook::FlightRecord, PicNight)},
    {10, offsetof(logbook::FlightRecord, PicActual)},
    {11, offsetof(logbook::FlightRecord, PicSimulated)},
    {12, offsetof(logbook::FlightRecord, PicXCountry)},
    {14, offsetof(logbook::FlightRecord, SicDay)},
    {15, offsetof(logbook::FlightRecord, SicNight)},
    {16, offsetof(logbook::FlightRecord, SicActual)},
    {17, offsetof(logbook::FlightRecord, SicSimulated)},
    {18, offsetof(logbook::FlightRecord, SicXCountry)},
    {20, offsetof(logbook::FlightRecord, DualDay)},
    {21, offsetof(logbook::FlightRecord, DualNight)},
    {22, offsetof(logbook::FlightRecord, DualActual)},
    {23, offsetof(logbook::FlightRecord, DualSimulated)},
    {24, offsetof(logbook::FlightRecord, DualXCountry)},
    {26, offsetof(logbook::FlightRecord, SoloDay)},
    {27, offsetof(logbook::FlightRecord, SoloNight)},
    {28, offsetof(logbook::FlightRecord, SoloActual)},
    {29, offsetof(logbook::FlightRecord, SoloXCountry)},
    {31, offsetof(logbook::FlightRecord, Custom1Day)},
    {32, offsetof(logbook::FlightRecord, Custom1Night)},
    {33, offsetof(logbook::FlightRecord, Custom1Actual)},
    {34, offsetof(logbook::FlightRecord, Custom1Simulated)},
    {36, offsetof(logbook::FlightRecord, Custom2Day)},
    {37, offsetof(logbook::FlightRecord, Custom2Night)},
    {38, offsetof(logbook::FlightRecord, Custom2Actual)},
    {39, offsetof(logbook::FlightRecord, Custom2Simulated)},
    {41, offsetof(logbook::FlightRecord, Custom3Day)},
    {42, offsetof(logbook::FlightRecord, Custom3Night)},
    {43, offsetof(logbook::FlightRecord, Custom3Actual)},
    {44, offsetof(logbook::FlightRecord, Custom3Simulated)},
    {46, offsetof(logbook::FlightRecord, Custom4Day)},
    {47, offsetof(logbook::FlightRecord, Custom4Night)},
    {48, offsetof(logbook::FlightRecord, Custom4Actual)},
    {49, offsetof(logbook::FlightRecord, Custom4Simulated)},
    {51, offsetof(logbook::FlightRecord, Custom5Day)},
    {52, offsetof(logbook::FlightRecord, Custom5Night)},
    {53, offsetof(logbook::FlightRecord, Custom5Actual)},
    {54, offsetof(logbook::FlightRecord, Custom5Simulated)},
};

void AddFlight(TallyTotals* t) {
  const unsigned char* f = reinterpret_cast<const unsigned char*>(&Flight);
  for (const Sum& s : kSums) {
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
  for (const Sum& s : kSums) variables.push_back(f + s.offset);
  for (void* v : FilterVariables()) variables.push_back(v);
  store::BeginPartialRead(variables.data(), static_cast<int>(variables.size()));
}

void FormTotals(TallyTotals* t) {
  std::int64_t* c = t->cell;
  c[4] = c[2] + c[3];
  c[7] = c[5] + c[6];
  for (const DurationRow& row : kRows) c[row.total] = c[row.cell[0]] + c[row.cell[1]];
}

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
  bool stale = true;
  bool promptDue = true;
};

// Puts a text at (row, column): on the form, or on the printed line.
using PlaceText = void (*)(int row, int col, const std::string& text);

// The values of the landing, approach and duration rows from firstRow on. The printed
// sheet and the form share the layout, the paper two columns further left.
void PlaceValues(const TallyTotals& t, bool paper, PlaceText place, int firstRow) {
  const int shift = paper ? 2 : 0;
  const int* cols = paper ? kPaperCols : kFormCols;
  const std::int64_t* c = t.cell;
  place(firstRow, 11 - shift, Count(c[2]));
  place(firstRow, 23 - shift, Count(c[3]));
  place(firstRow, 72 - shift, Count(c[4]));
  place(firstRow + 1, 35 - shift, Count(c[5]));
  place(firstRow + 1, 47 - shift, Count(c[6]));
  place(firstRow + 1, 72 - shift, Count(c[7]));
  for (int r = 0; r < 9; ++r) {
    for (int k = 0; k < 5; ++k) {
      if (kRows[r].cell[k] != kNone)
        place(firstRow + 2 + r, cols[k], Duration(c[kRows[r].cell[k]]));
    }
    place(firstRow + 2 + r, cols[5], Duration(c[kRows[r].total]));
  }
}

void SayValue(int row, int col, const std::string& text) { ui::SayAt(row, col, text); }

void ShowTotals(const Sheet& s) {
  ui::SayAt(2, 2, Pilot.PilotName.view());
  PlaceValues(s.totals, false, SayValue, 8);
  ui::SayAt(21, 30, FlightCount(s.totals.flights));
  ui::SayAt(21, 69, Duration(s.totals.cell[kTallyFlightTime]));
  if (app::AtpMode) ui::SayAt(22, 69, Duration(s.totals.cell[kTallyScheduled]));
}

void ShowForm() {
  ui::DrawFrame(0, 0, 24, 79, 0, "");
  ui::ShowScreen(1, "TSFORM");
  if (!app::AtpMode) ui::SayAt(22, 47, ui::Spaces(21));
  for (int k = 1; k <= 5; ++k) ui::SayAt(13 + k, 2, CustomRowName(k));
  ui::SayAt(4, 10, kAllFlights);
  ui::SayAt(4, 70, ui::FormatDate(ui::Today(), 8));
}

void Calculate(Sheet* s) {
  app::ShowWorking("Scanning flight log...", false);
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
  OpenReport(d, 80, 0, 4, app::ReportFileName());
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
  if (app::AtpMode) {
    PutReportText(45, "TOTAL SCHEDULED TIME:");
    PutReportText(67, Duration(t.cell[kTallyScheduled]));
  }
  WriteReportLine();
  WriteReportRule('=', 76);
  CloseReport();
  return !ReportFailed();
}

void PrintSheet(Sheet* s) {
  app::Config->OutputFileName = "LOG.TXT";
  int d = app::ChooseDestination("Choose destination for TALLY SHEET.", 80, app::kReportOptions);
  if (d == app::kDestCancel) return;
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
  if (app::IoFailed(kContext)) return false;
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
  if (store::RecCount() > 0) {
    BeginReading();
    store::GoTop();
    while (ok && !store::Eof()) {
      ok = !app::IoFailed(kContext);
      if (!ok) break;
      AddFlight(totals);
      store::SKIP(1);
    }
    store::EndPartialRead();
    ok = ok && !app::IoFailed(kContext);
  }
  if (!ok) return false;
  FormTotals(totals);
  return true;
}

void TallySheet() {
  std::unique_ptr<Sheet> sheet(new (std::nothrow) Sheet);
  if (app::MemoryShort(sheet.get())) return;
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
      if (!app::BlackAndWhite) ui::SetColors(15, 4, 15, 4);
      ui::SayAt(2, 33, "Select Tally To Calculate Totals");
      app::UseColourSet(app::kFormColours);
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
  app::IoFailed(kContext);
}

}  // namespace reports
