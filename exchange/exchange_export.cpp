#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "exchange/backup.h"
#include "exchange/csv.h"
#include "exchange/exchange_csv.h"
#include "exchange/exchange_csv_internal.h"
#include "exchange/exchange_store.h"
#include "logbook/plausibility.h"
#include "logbook/tables.h"
#include "platform/clock.h"
#include "platform/dirs.h"
#include "platform/files.h"
#include "platform/output.h"
#include "platform/text.h"
#include "store/core.h"
#include "store/table.h"
#include "ui/console.h"
#include "ui/dates.h"

namespace exchange {

namespace {

using namespace layouts;

// ---------------------------------------------------------------------------------------
// Export

std::vector<std::string> Names(const Column* columns, std::size_t n) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < n; ++i) names.push_back(columns[i].name);
  return names;
}

std::string FlynoteCellText(const void* record, const Column& c) {
  switch (c.kind) {
    case Kind::Text:
      return TextCell(TextOf(record, c));
    case Kind::Date:
      return ui::IsoDate(GetInt(record, c));
    case Kind::Duration: {
      std::int32_t v = GetInt(record, c);
      return v == 0 ? std::string() : FormatHoursMinutes(v);
    }
    case Kind::Count: {
      std::int32_t v = GetInt(record, c);
      return v == 0 ? std::string() : std::to_string(v);
    }
    case Kind::Clock:
      return FormatClock(GetInt(record, c));
    case Kind::Bool:
      return static_cast<const unsigned char*>(record)[c.offset] ? "Yes" : "No";
  }
  return "";
}

// What comes before the flights' rows: the mark, the aircraft table and the flights' header.
void ExportFlynote(CsvWriter* w, const std::vector<AircraftRecord>& aircraft) {
  CsvAddRow(w, {kFlynoteMark, "1"});
  CsvAddRow(w, {"Aircraft Table"});
  CsvAddRow(w, Names(kAircraftColumns, std::size(kAircraftColumns)));
  std::vector<std::string> cells;
  for (const AircraftRecord& a : aircraft) {
    cells.clear();
    for (const Column& c : kAircraftColumns) cells.push_back(FlynoteCellText(&a, c));
    CsvAddRow(w, cells);
  }
  CsvAddRow(w, {""});
  CsvAddRow(w, {"Flights Table"});
  CsvAddRow(w, Names(kFlightColumns, std::size(kFlightColumns)));
}

void AddFlynoteRows(CsvWriter* w, const std::vector<FlightRecord>& flights) {
  std::vector<std::string> cells;
  for (const FlightRecord& f : flights) {
    cells.clear();
    for (const Column& c : kFlightColumns) cells.push_back(FlynoteCellText(&f, c));
    CsvAddRow(w, cells);
  }
}

// The columns of a layout as this export writes them: the fixed ones, then one per custom
// column the layout has a place for.
struct ExportColumn {
  std::string header;
  int field;
};

template <std::size_t N>
std::vector<ExportColumn> ExportColumns(const LayoutColumn (&columns)[N]) {
  std::vector<ExportColumn> out;
  for (const LayoutColumn& c : columns) out.push_back({c.header, c.field});
  return out;
}

// Where the pilot's custom columns go: the ones named as the import names ground-trainer
// time, dual given and ground training into those columns; with `hours`, every other named
// one into an "[Hours]NAME" column of its own.
void PlaceCustomColumns(const PilotRecord& pilot, bool hours, std::vector<ExportColumn>* columns,
                        int slotOf[kCustomTimes]) {
  std::fill(slotOf, slotOf + kCustomTimes, 0);
  int extra = gExtraTime1;
  for (int slot = 1; slot <= 5; ++slot) {
    std::string name = Upper(Trim(SlotName(const_cast<PilotRecord*>(&pilot), slot)->view()));
    if (name.empty()) continue;
    int field = -1;
    for (int g : {gGroundSim, gCfi, gGroundTraining}) {
      if (name == DefaultCustomName(g) && slotOf[g - kFirstCustomTime] == 0) field = g;
    }
    if (field < 0 && hours) {
      field = extra++;
      columns->push_back({"[Hours]" + Cp437ToUtf8(name), field});
    }
    if (field >= 0) slotOf[field - kFirstCustomTime] = slot;
  }
  // Columns of the fixed layout with no custom column to fill are written blank.
  for (ExportColumn& c : *columns) {
    if (c.field >= kFirstCustomTime && c.field <= kLastCustomTime &&
        slotOf[c.field - kFirstCustomTime] == 0) {
      c.field = gNotCarried;
    }
  }
}

void AddLayoutHeader(CsvWriter* w, const std::vector<ExportColumn>& columns) {
  std::vector<std::string> cells;
  for (const ExportColumn& c : columns) cells.push_back(c.header);
  CsvAddRow(w, cells);
}

void AddLayoutRows(CsvWriter* w, const std::vector<ExportColumn>& columns,
                   const int slotOf[kCustomTimes], const std::vector<FlightRecord>& flights) {
  bool has[gCount] = {};
  for (const ExportColumn& c : columns) has[c.field] = c.field != gNotCarried;
  std::vector<std::string> cells;
  std::string text[gCount];
  for (const FlightRecord& f : flights) {
    for (std::string& t : text) t.clear();
    LayoutCells(f, has, text);
    CustomTimeCells(f, slotOf, text);
    cells.clear();
    for (const ExportColumn& c : columns) {
      cells.push_back(c.field == gNotCarried ? std::string() : text[c.field]);
    }
    CsvAddRow(w, cells);
  }
}

// The header of the one-table layout, its columns placed for the pilot's custom columns
// (*columns and slotOf then go with AddLayoutRows of the flights).
void ExportMyFlightbook(CsvWriter* w, const PilotRecord& pilot, std::vector<ExportColumn>* columns,
                        int* slotOf) {
  *columns = ExportColumns(kMfbColumns);
  PlaceCustomColumns(pilot, false, columns, slotOf);
  AddLayoutHeader(w, *columns);
}

// The two-table program's spelling of a class.
const char* ClassLongName(int cls) {
  switch (cls) {
    case 6:
      return "airplane_single_engine_land";
    case 7:
      return "airplane_multi_engine_land";
    case 8:
      return "airplane_single_engine_sea";
    case 9:
      return "airplane_multi_engine_sea";
    case 10:
      return "rotorcraft_helicopter";
    case 11:
      return "rotorcraft_gyroplane";
    case 12:
      return "lighter_than_air_airship";
    case 13:
      return "lighter_than_air_balloon";
    default:
      return "";
  }
}

// What comes before the flights' rows: the aircraft table and the flights' header, its
// columns placed as for the one-table layout.
void ExportForeFlight(CsvWriter* w, const std::vector<AircraftRecord>& aircraft,
                      const PilotRecord& pilot, std::vector<ExportColumn>* columns, int* slotOf) {
  CsvAddRow(w, {kForeFlightMark,
                "This row is required for importing into ForeFlight. Do not delete or modify."});
  CsvAddRow(w, {"Aircraft Table"});
  CsvAddRow(
      w, {"AircraftID", "equipType", "TypeCode", "Year", "Make", "Model", "GearType", "EngineType",
          "Category/Class", "complexAircraft", "highPerformance", "pressurized", "taa"});
  for (const AircraftRecord& a : aircraft) {
    int category = CodeIndex(a.Category.view(), logbook::kFirstCategory, logbook::kLastCategory);
    int cls = CodeIndex(a.Class.view(), logbook::kFirstClass, logbook::kLastClass);
    std::string model = TextCell(a.MakeModel.view());
    std::string catClass = category == 3 ? "glider" : ClassLongName(cls);
    CsvAddRow(w, {TextCell(a.AircraftId.view()), category == 5 ? "ftd" : "aircraft", model, "", "",
                  model, "", "", catClass, "", "", "", ""});
  }
  CsvAddRow(w, {""});
  CsvAddRow(w, {"Flights Table"});
  *columns = ExportColumns(kFfFlightColumns);
  PlaceCustomColumns(pilot, true, columns, slotOf);
  AddLayoutHeader(w, *columns);
}

}  // namespace

bool ExportCsv(const std::string& file, CsvFormat format, ExportResult* result, std::string* error,
               ExchangeProgress progress) {
  *result = ExportResult();
  error->clear();
  // The flights are walked in date order a batch at a time, each batch's rows written as
  // they are made: only the record numbers in that order grow with the logbook.
  std::vector<std::int32_t> order;
  std::vector<AircraftRecord> aircraft;
  PilotRecord pilot;
  bool ok = OpenTablesQuietly(QuietOpen::Read, error) && FlightsInDateOrder(&order, error) &&
            ReadAircraft(&aircraft, error);
  if (ok) ReadPilot(&pilot);
  platform::OutputFile out;
  if (ok && !platform::OpenOutput(file, &out)) {
    *error = out.error;
    ok = false;
  }
  const long total = static_cast<long>(order.size());
  if (ok && progress) progress("flights read", total, total);
  CsvWriter w;
  std::vector<ExportColumn> columns;  // of the other layouts, placed for the custom columns
  int slotOf[kCustomTimes] = {};
  switch (format) {
    case CsvFormat::Flynote:
      ExportFlynote(&w, aircraft);
      break;
    case CsvFormat::MyFlightbook:
      ExportMyFlightbook(&w, pilot, &columns, slotOf);
      break;
    case CsvFormat::ForeFlight:
      ExportForeFlight(&w, aircraft, pilot, &columns, slotOf);
      break;
  }
  std::vector<FlightRecord> batch;
  for (std::size_t from = 0; ok && (from < order.size() || !w.text.empty()); from += kFlightBatch) {
    ok = ReadFlightBatch(order, from, kFlightBatch, &batch, error);
    if (!ok) break;
    switch (format) {
      case CsvFormat::Flynote:
        AddFlynoteRows(&w, batch);
        break;
      case CsvFormat::MyFlightbook:
      case CsvFormat::ForeFlight:
        AddLayoutRows(&w, columns, slotOf, batch);
        break;
    }
    ok = platform::WriteOutput(&out, w.text);
    if (!ok) *error = out.error;
    w.text.clear();
  }
  store::CloseDatabases();
  if (ok && !platform::CommitOutput(&out)) {
    *error = out.error;
    ok = false;
  }
  if (!ok) {
    platform::AbandonOutput(&out);
    return false;
  }
  result->flights = total;
  result->aircraft = format == CsvFormat::MyFlightbook ? 0 : static_cast<long>(aircraft.size());
  return true;
}

}  // namespace exchange
