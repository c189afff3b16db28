// Printing a report definition: the passing flights in the order of the sort fields, page
// headings, detail lines, subtotals at control breaks and the grand total.
//
// The flights are ordered by a stable sort in memory instead of a temporary index file:
// the table is read once in record order (the record filter applied by the navigation),
// the print fields of each passing flight are kept with its sort key, and the keys are sorted with
// the record order deciding ties. Numbers in the key are ordered as numbers, texts by the first
// min(30, entry width) characters; breaks compare the same key parts.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/config.h"
#include "app/destination.h"
#include "app/msgbox.h"
#include "logbook/catalogue.h"
#include "logbook/tables.h"
#include "platform/keys.h"
#include "reports/filter.h"
#include "reports/flightreport.h"
#include "reports/pagewriter.h"
#include "store/core.h"
#include "store/index.h"
#include "store/table.h"
#include "ui/console.h"
#include "ui/dates.h"
#include "ui/format.h"
#include "ui/windows.h"

namespace reports {

namespace {

constexpr int kMinPageWidth = 61;
constexpr int kPageLength = 60;
constexpr int kTextKeyMax = 30;
// Line counts of a page: the body runs while below kBodyEnd; a subtotal (up to three
// lines) needs the count at most kRoomForSubtotal; the grand total (three lines) needs it
// below kRoomForGrandTotal.
constexpr int kBodyEnd = 55;
constexpr int kRoomForSubtotal = 52;
constexpr int kRoomForGrandTotal = 53;
constexpr int kPageEnded = 56;

// A print column, resolved once per run.
struct Column {
  std::int16_t field;
  bool totalled;
  int at;                 // column of the line
  std::size_t offset;     // of the field's variable in a flight record
  std::size_t rowOffset;  // of its copy in a kept row
  std::size_t size;       // bytes of the variable
  int kind;
  int width;  // column width - 1
  int decimals;
  int capacity;
  ui::PictureFunctions functions;
  std::string tmpl;
  bool sortField[kSortSlots + 1];  // the field is the field of sort slot j (1..3)
  // The texts of the numbers shown so far: flights repeat their dates and times a lot, and
  // the text of a value depends on nothing else while the report runs.
  std::unordered_map<std::int32_t, std::string> shown;
};

// A sort level's share of the key.
struct SortPart {
  std::int16_t field = 0;
  bool breaks = false;
  std::size_t offset = 0;  // of the field's variable in a flight record
  bool text = false;
  std::size_t length = 0;  // bytes in the key
  std::size_t end = 0;     // key bytes of slots 1..j
};

struct Run {
  const ReportDefinition* def = nullptr;
  int destination = 0;
  int pageWidth = 0;
  bool filtered = false;
  std::vector<Column> columns;
  SortPart sort[kSortSlots + 1];  // 1..3
  int deepestBreak = 0;           // the deepest sort slot that breaks, 0 none
  std::string heading1, heading2;

  unsigned char* rows = nullptr;  // the print fields of the passing flights, in record order
  std::size_t rowSize = 0;
  std::size_t count = 0;
  unsigned char* keys = nullptr;  // count keys of keyLength bytes
  std::size_t keyLength = 0;
  std::uint32_t* order = nullptr;  // the flights in report order
  std::size_t at = 0;              // position in order; count is the end

  std::int64_t grand[kPrintSlots] = {};
  std::int64_t sub[kSortSlots + 1][kPrintSlots] = {};
  std::size_t groupStart[kSortSlots + 1] = {};  // where each level's group began
  int lines = 0;
  int page = 1;
  bool totalsSeen = false;
};

Run run;

std::size_t OffsetOf(std::int16_t field) {
  return static_cast<std::size_t>(static_cast<unsigned char*>(logbook::FlightFieldRef(field)) -
                                  reinterpret_cast<unsigned char*>(&logbook::Flight));
}

// The kept print fields of the flight at a position of the report order.
const unsigned char* RowAt(std::size_t position) {
  return run.rows + run.order[position] * run.rowSize;
}

std::int32_t NumberAt(const unsigned char* p) {
  std::int32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

void ReleaseFlights() {
  delete[] run.rows;
  delete[] run.keys;
  delete[] run.order;
  run.rows = nullptr;
  run.keys = nullptr;
  run.order = nullptr;
  run.count = 0;
}

void Prepare(const ReportDefinition& d) {
  run.def = &d;
  run.columns.clear();
  int at = 0;
  for (const ReportPrintSlot& s : d.Print) {
    if (s.Field == 0) break;
    Column c{};
    c.field = s.Field;
    c.totalled = s.Totalled != 0;
    c.at = at;
    c.offset = OffsetOf(s.Field);
    c.kind = logbook::FlightFieldKind(s.Field);
    c.size = c.kind == ui::kKindText
                 ? static_cast<std::size_t>(logbook::FlightFieldCapacity(s.Field)) + 1
                 : sizeof(std::int32_t);
    c.rowOffset = run.rowSize;
    run.rowSize += c.size;
    c.width = logbook::FlightColumnWidth(s.Field) - 1;
    c.decimals = logbook::FlightFieldDecimals(s.Field);
    c.capacity = c.kind == ui::kKindText ? logbook::FlightFieldCapacity(s.Field) : 255;
    c.tmpl = logbook::FlightFieldPicture(s.Field);
    ui::SplitPicture(&c.tmpl, &c.functions);
    for (int j = 1; j <= kSortSlots; ++j) c.sortField[j] = d.Sort[j - 1].Field == s.Field;
    run.columns.push_back(c);
    at += logbook::FlightColumnWidth(s.Field);
  }
  std::size_t end = 0;
  run.deepestBreak = 0;
  for (int j = 1; j <= kSortSlots; ++j) {
    SortPart& part = run.sort[j];
    part = SortPart{};
    const ReportSortSlot& s = d.Sort[j - 1];
    if (s.Field >= 1 && s.Field <= logbook::kFlightFieldCount) {
      part.field = s.Field;
      part.breaks = s.Break != 0;
      part.offset = OffsetOf(s.Field);
      part.text = logbook::FlightFieldKind(s.Field) == ui::kKindText;
      part.length = part.text ? static_cast<std::size_t>(
                                    std::min<int>(kTextKeyMax, logbook::FlightFieldWidth(s.Field)))
                              : sizeof(std::int32_t);
      if (part.breaks) run.deepestBreak = j;
    }
    end += part.length;
    part.end = end;
  }
  run.keyLength = end;
  run.pageWidth = std::max(kMinPageWidth, d.Width - 1);
  run.heading1.clear();
  run.heading2.clear();
  for (const Column& c : run.columns) {
    run.heading1 += logbook::FlightColumnHeading(c.field);
    run.heading2 += std::string(static_cast<std::size_t>(c.width), '-') + " ";
  }
  run.heading1 = ui::TrimRight(run.heading1);
  run.heading2 = ui::TrimRight(run.heading2);
}

// The key of the flight in the field variables: numbers big-endian with the sign bit
// flipped, so that bytes compare as the numbers do; texts blank-padded.
void MakeKey(unsigned char* key) {
  const unsigned char* record = reinterpret_cast<const unsigned char*>(&logbook::Flight);
  for (int j = 1; j <= kSortSlots; ++j) {
    const SortPart& part = run.sort[j];
    if (part.length == 0) continue;
    const unsigned char* p = record + part.offset;
    if (part.text) {
      std::size_t len = std::min<std::size_t>(p[0], part.length);
      std::memcpy(key, p + 1, len);
      std::memset(key + len, ' ', part.length - len);
    } else {
      std::uint32_t v = static_cast<std::uint32_t>(NumberAt(p)) ^ 0x80000000u;
      key[0] = static_cast<unsigned char>(v >> 24);
      key[1] = static_cast<unsigned char>(v >> 16);
      key[2] = static_cast<unsigned char>(v >> 8);
      key[3] = static_cast<unsigned char>(v);
    }
    key += part.length;
  }
}

// Keeps the print fields and the sort key of every passing flight from the current one to
// the end of the table, and orders them. False after a failure (reported).
bool CollectFlights() {
  std::size_t capacity = static_cast<std::size_t>(std::max<std::int32_t>(store::RecCount(), 1));
  run.rows = new (std::nothrow) unsigned char[capacity * std::max<std::size_t>(run.rowSize, 1)];
  run.keys = new (std::nothrow) unsigned char[capacity * std::max<std::size_t>(run.keyLength, 1)];
  run.order = new (std::nothrow) std::uint32_t[capacity];
  if (app::MemoryShort(run.rows) || app::MemoryShort(run.keys) || app::MemoryShort(run.order)) {
    ReleaseFlights();
    return false;
  }
  run.count = 0;
  while (!store::Eof() && run.count < capacity) {
    const unsigned char* record = reinterpret_cast<const unsigned char*>(&logbook::Flight);
    unsigned char* row = run.rows + run.count * run.rowSize;
    for (const Column& c : run.columns) std::memcpy(row + c.rowOffset, record + c.offset, c.size);
    MakeKey(run.keys + run.count * run.keyLength);
    run.order[run.count] = static_cast<std::uint32_t>(run.count);
    ++run.count;
    store::SKIP(1);
    if (store::ErrorCode != 0) break;
  }
  if (app::IoFailed("creating report index file.")) {
    ReleaseFlights();
    return false;
  }
  if (run.keyLength > 0) {
    const unsigned char* keys = run.keys;
    std::size_t n = run.keyLength;
    std::sort(run.order, run.order + run.count, [keys, n](std::uint32_t a, std::uint32_t b) {
      int c = std::memcmp(keys + a * n, keys + b * n, n);
      return c != 0 ? c < 0 : a < b;
    });
  }
  return true;
}

const unsigned char* KeyAt(std::size_t position) {
  return run.keys + run.order[position] * run.keyLength;
}

// Level k breaks at the current flight when its slot breaks and its key part or the part of
// an outer slot differs from the flight that began the group.
bool LevelBreaks(int k) {
  if (!run.sort[k].breaks) return false;
  if (run.at >= run.count) return run.groupStart[k] < run.count;
  return std::memcmp(KeyAt(run.at), KeyAt(run.groupStart[k]), run.sort[k].end) != 0;
}

std::string FormatAt(const Column& c, const void* variable) {
  return ui::FormatValue(variable, c.kind, c.width, c.decimals, c.functions, c.tmpl, false,
                         c.capacity);
}

// The text of the column's value in a detail line.
void PlaceValue(Column& c, const unsigned char* variable) {
  if (c.kind == ui::kKindText) {
    PutReportText(c.at, FormatAt(c, variable));
    return;
  }
  std::int32_t v = NumberAt(variable);
  auto found = c.shown.find(v);
  if (found == c.shown.end()) found = c.shown.emplace(v, FormatAt(c, variable)).first;
  PutReportText(c.at, found->second);
}

std::string FormatTotal(const Column& c, std::int64_t total) {
  std::int32_t value =
      static_cast<std::int32_t>(std::clamp<std::int64_t>(total, INT32_MIN, INT32_MAX));
  return FormatAt(c, &value);
}

void PageHeading() {
  int w = run.pageWidth;
  WriteReportRule('=', w);
  PutReportText(0, run.def->Title.view());
  PutReportText(w - 14, "Page:");
  PutReportText(w - 8, ui::FormatLong(run.page, 8, false));
  WriteReportLine();
  PutReportText(0, logbook::Pilot.PilotName.view());
  PutReportText(w - 14, "Date:");
  PutReportText(w - 8, ui::FormatDate(ui::Today(), 8));
  WriteReportLine();
  run.lines = 1;
  if (run.filtered) {
    WriteReportRule('-', w);
    PutReportText(0, "Filter: " + FilterTitle());
    WriteReportLine();
    run.lines += 2;
  }
  WriteReportRule('=', w);
  PutReportText(0, run.heading1);
  WriteReportLine();
  PutReportText(0, run.heading2);
  WriteReportLine();
  ++run.page;
}

// The subtotal line of level b, which closes the group ending before the current flight.
void SubtotalLine(int b) {
  bool anyTotalled = false;
  bool totalsOnly = run.def->TotalsOnly != 0;
  const unsigned char* last = run.at > 0 ? RowAt(run.at - 1) : nullptr;
  for (std::size_t i = 0; i < run.columns.size(); ++i) {
    const Column& c = run.columns[i];
    if (totalsOnly && last != nullptr) {
      bool named = false;
      for (int j = 1; j <= b; ++j) named = named || c.sortField[j];
      if (named) PutReportText(c.at, FormatAt(c, last + c.rowOffset));
    }
    if (c.totalled) {
      anyTotalled = true;
      PutReportText(c.at, FormatTotal(c, run.sub[b][i]));
    }
    run.sub[b][i] = 0;
  }
  bool framed = !totalsOnly || b < run.deepestBreak;
  if (anyTotalled) {
    if (framed) {
      WriteReportRule('-', run.pageWidth);
      ++run.lines;
    }
    WriteReportLine();
  } else {
    ClearReportLine();
  }
  ++run.lines;
  if (b == run.def->PageBreakLevel) {
    WriteReportRule('-', run.pageWidth);
    run.lines = kPageEnded;
  } else if (framed) {
    SkipReportLines(1);
    ++run.lines;
  }
  run.groupStart[b] = run.at;
}

void DetailLine() {
  const unsigned char* flight = RowAt(run.at);
  for (std::size_t i = 0; i < run.columns.size(); ++i) {
    Column& c = run.columns[i];
    PlaceValue(c, flight + c.rowOffset);
    if (c.totalled) {
      std::int32_t v = NumberAt(flight + c.rowOffset);
      run.grand[i] += v;
      for (int k = 1; k <= kSortSlots; ++k) run.sub[k][i] += v;
      run.totalsSeen = true;
    }
  }
  if (run.def->TotalsOnly != 0) {
    ClearReportLine();
  } else {
    WriteReportLine();
    ++run.lines;
  }
}

void GrandTotalLine() {
  WriteReportRule('=', run.pageWidth);
  for (std::size_t i = 0; i < run.columns.size(); ++i) {
    const Column& c = run.columns[i];
    if (c.totalled) PutReportText(c.at, FormatTotal(c, run.grand[i]));
  }
  WriteReportLine();
  WriteReportRule('=', run.pageWidth);
}

bool EscPressed() {
  if (!ui::KeyPressed()) return false;
  return ui::ReadKey() == platform::kKeyEsc;
}

// The subtotal lines of the sort levels that break here, innermost first; true when one
// has no room left on the page (the page then ends before it).
bool SubtotalBreaks() {
  for (int k = kSortSlots; k >= 1; --k) {
    if (!LevelBreaks(k)) continue;
    if (run.lines > kRoomForSubtotal) return true;
    SubtotalLine(k);
  }
  return false;
}

// The pages; false when Esc stopped them.
bool PrintPages() {
  for (;;) {
    PageHeading();
    bool pageEnds = false;
    while (run.at < run.count && run.lines < kBodyEnd && !pageEnds) {
      if (EscPressed()) return false;
      pageEnds = SubtotalBreaks();
      if (pageEnds || run.lines > kBodyEnd - 1) break;
      DetailLine();
      ++run.at;
    }
    if (run.at >= run.count && !pageEnds) {
      pageEnds = SubtotalBreaks();
      if (!pageEnds) {
        if (!run.totalsSeen) return true;
        if (run.lines < kRoomForGrandTotal) {
          GrandTotalLine();
          return true;
        }
      }
    }
    EndReportPage();
  }
}

void CloseWorkingBox() {
  ui::PopWindow();
  ui::PopColors();
}

}  // namespace

void RunFlightReport() {
  const ReportDefinition* d = CurrentReport();
  if (d == nullptr) return;
  store::Select(logbook::kFlightArea);
  if (store::RecCount() == 0) {
    app::AlertBox(app::kAlertPlain, "There are no flight records on file.", false);
    return;
  }
  run = Run{};
  Prepare(*d);
  app::Config->OutputFileName.assign("LOG.TXT");
  run.destination = app::ChooseDestination("Choose destination for report.",
                                           d->Margin + run.pageWidth, app::kReportOptions);
  if (run.destination < app::kDestPrinter1 || run.destination > app::kDestFile) return;

  // The report's order replaces the area's indexes; the table is read in record order.
  store::CloseIndexes();
  run.filtered = PrepareFilter();
  if (run.filtered) {
    app::ShowWorking("Scanning flights...", false);
    store::SetActivityOn();
    store::Set_Filter_To(FlightPassesFilter);
    store::GoTop();
    store::SetActivityOff();
    CloseWorkingBox();
    if (store::ErrorCode == 0 && store::Eof()) {
      app::AlertBox(app::kAlertPlain, "No flight records pass the filter.", false);
      return;
    }
  } else {
    store::Set_Filter_To(nullptr);
    store::GoTop();
  }

  app::ShowWorking("Indexing flights...", false);
  store::SetActivityOn();
  bool collected = store::ErrorCode == 0 || !app::IoFailed("creating report index file.");
  if (collected) collected = CollectFlights();
  store::SetActivityOff();
  CloseWorkingBox();
  if (!collected) return;

  bool toFile = run.destination == app::kDestScreen || run.destination == app::kDestFile;
  app::ShowWorking(toFile ? "Building Report..." : "Printing Report...", true);
  store::SetActivityOn();
  for (int k = 1; k <= kSortSlots; ++k) run.groupStart[k] = 0;
  SetReportTitle(ui::TrimRight(d->Title.view()));
  OpenReport(run.destination, d->Margin + run.pageWidth, kPageLength, d->Margin,
             app::ReportFileName());
  if (!PrintPages()) MarkReportStopped();
  CloseReport();
  store::SetActivityOff();
  CloseWorkingBox();
  ReleaseFlights();
}

}  // namespace reports
