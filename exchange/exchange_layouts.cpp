/*
 * Turns flight records into CSV cells and holds the helpers that read and set record fields by
 * column. FLYNOTE's own layout works on the record's bytes through a Column's offset and capacity.
 * For the other layouts LayoutCells boils the times of many roles and conditions down to one value
 * a column, and CustomTimeCells has to run after it, because it replaces some of the instrument
 * cells written there. Category and class codes are matched against the configured ones and
 * spelled as short names. Nothing is kept between calls; the caller owns the records and the cell
 * arrays.
 */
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
#include "logbook/flight_fields.h"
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

namespace layouts {

// ---------------------------------------------------------------------------------------
// FLYNOTE's own layout: one column per table field, named as the field.

std::int32_t GetInt(const void* record, const Column& c) {
  // Copied byte by byte because a field of a packed record need not be aligned for an integer.
  // Nothing checks that the column is an integer one; the caller must pick by its kind.
  std::int32_t v;
  std::memcpy(&v, static_cast<const char*>(record) + c.offset, sizeof v);
  return v;
}

void SetInt(void* record, const Column& c, std::int32_t v) {
  std::memcpy(static_cast<char*>(record) + c.offset, &v, sizeof v);
}

// A text field is a length byte followed by its characters. The length is held to the column's
// capacity, so a length byte of 200 in a field of 40 yields 40 characters. The view points into
// the record and lasts only as long as the record stays unchanged.
std::string_view TextOf(const void* record, const Column& c) {
  const unsigned char* p = static_cast<const unsigned char*>(record) + c.offset;
  std::size_t len = std::min<std::size_t>(p[0], static_cast<std::size_t>(c.capacity));
  return std::string_view(reinterpret_cast<const char*>(p + 1), len);
}

// Blanks and tabs go from the right in either case, from the left only on request. The test b > a
// stops a text of nothing but blanks at an empty view. The result points into the text passed in.
std::string_view Stripped(std::string_view t, bool left) {
  std::size_t a = 0, b = t.size();
  while (left && a < b && (t[a] == ' ' || t[a] == '\t')) ++a;
  while (b > a && (t[b - 1] == ' ' || t[b - 1] == '\t')) --b;
  return t.substr(a, b - a);
}

// A text longer than the capacity is cut without a message, so a caller that wants to report the
// cut must compare the sizes first. Bytes behind the new end stay: "AB" set over "WXYZ" leaves
// "YZ" in the record, hidden by the length of 2.
void SetText(void* record, const Column& c, std::string_view text) {
  unsigned char* p = static_cast<unsigned char*>(record) + c.offset;
  std::size_t n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(c.capacity));
  std::memcpy(p + 1, text.data(), n);
  p[0] = static_cast<unsigned char>(n);
}

// Padding on the right is dropped while the text is still in code page 437; blanks on the left are
// kept. Conversion to UTF-8 comes next, and the CSV form of the cell last.
std::string TextCell(std::string_view field) {
  return CsvCellFromText(Cp437ToUtf8(platform::TrimBlanksRight(field)));
}

std::string Upper(std::string_view t) { return ui::UpperCase(t); }

// The form in which aircraft identifiers are compared: "n123" and "N123 " give the same key.
std::string IdKey(std::string_view id) { return Upper(Trim(id)); }

// Zero would be midnight for a time, so -1 stands for none in the date and both times. The cleared
// length bytes leave the texts empty.
void BlankFlight(FlightRecord* f) {
  std::memset(f, 0, sizeof *f);
  f->Date = -1;
  f->DepartureTime = -1;
  f->ArrivalTime = -1;
}

// ---------------------------------------------------------------------------------------
// Category and class codes. The logbook keeps codes 1..5 (categories) and 6..14 (classes)
// in the configuration; other programs spell them out.

void ClassFromName(std::string_view text, const ClassName* table, std::size_t n, int* category,
                   int* cls) {
  // The first row with this key decides. An output is written only where the row has a value for
  // it, so the caller must set both beforehand; an unknown name leaves them as they were.
  std::string key = HeaderKey(Trim(text));
  for (std::size_t i = 0; i < n; ++i) {
    if (key == table[i].key) {
      if (table[i].category) *category = table[i].category;
      if (table[i].cls) *cls = table[i].cls;
      return;
    }
  }
}

// Returns the lowest index from first to last whose configured code equals the text, or 0 for
// none. Blanks on the right do not count, but upper and lower case do.
int CodeIndex(std::string_view code, int first, int last) {
  std::string typed = platform::TrimBlanksRight(code);
  for (int i = first; i <= last; ++i) {
    if (typed == platform::TrimBlanksRight(logbook::CategoryClassCode(i))) return i;
  }
  return 0;
}

std::string CodeText(int i) {
  return i > 0 ? platform::TrimBlanksRight(logbook::CategoryClassCode(i)) : "";
}

// ---------------------------------------------------------------------------------------
// Import

const char* DefaultCustomName(int field) {
  // These names have to fit the five characters of a custom column's name, the PStr<5> that
  // SlotName returns.
  switch (field) {
    case gGroundSim:
      return "SIM";
    case gCfi:
      return "CFI";
    case gGroundTraining:
      return "GRND";
    default:
      return "";
  }
}

// ---------------------------------------------------------------------------------------
// What the other layouts carry of a flight, both ways

namespace {

// The short class name other programs use for a code pair; empty when there is none.
std::string ClassShortName(int category, int cls) {
  if (category == 5) return "FTD";  // a ground trainer, whatever aircraft it stands for
  // The class decides before the category: category 3 with class 6 gives ASEL, and only a category
  // 3 whose class has no short name gives Glider.
  switch (cls) {
    case 6:
      return "ASEL";
    case 7:
      return "AMEL";
    case 8:
      return "ASES";
    case 9:
      return "AMES";
    case 10:
      return "RH";
    case 11:
      return "RG";
    case 12:
      return "LA";
    case 13:
      return "LB";
    default:
      break;
  }
  if (category == 3) return "Glider";
  return "";
}

// The times and counts other programs keep in one column each: night, cross-country and
// instrument time as the most of any role, approaches and landings as sums.
struct TimeSums {
  std::int32_t night, xc, imc, sim, approaches, landings;
};

// Walks the table of fields and sorts each value by role, then by condition. The same minutes may
// stand under several roles, so times take the largest value: 60 night minutes as PIC and 45 as
// dual give 60, not 105. Landings and approaches are added up.
TimeSums TimeSumsOf(const FlightRecord& f) {
  TimeSums t{};
  for (const logbook::FlightFieldDef& d : logbook::kFlightFields) {
    const std::int32_t v = d.kind == logbook::FieldKind::Text ? 0 : logbook::FieldValue(f, d);
    switch (d.role) {
      case logbook::FieldRole::Landings:
        t.landings += v;
        // Inside the switch, continue goes on to the next field, so counts skip the condition
        // switch below; the four pilot roles break out of this switch to reach it.
        continue;
      case logbook::FieldRole::Approaches:
        t.approaches += v;
        continue;
      case logbook::FieldRole::Pic:
      case logbook::FieldRole::Sic:
      case logbook::FieldRole::Dual:
      case logbook::FieldRole::Solo:
        break;
      // Custom columns end here too, so their night or instrument time does not raise the flight's
      // own figures.
      default:
        continue;
    }
    switch (d.condition) {
      case logbook::FieldCondition::Night:
        t.night = std::max(t.night, v);
        break;
      case logbook::FieldCondition::XCountry:
        t.xc = std::max(t.xc, v);
        break;
      case logbook::FieldCondition::Actual:
        t.imc = std::max(t.imc, v);
        break;
      case logbook::FieldCondition::Simulated:
        t.sim = std::max(t.sim, v);
        break;
      default:
        break;
    }
  }
  return t;
}

}  // namespace

std::string Clock(std::int32_t seconds) {
  // Cuts a time with seconds, such as 08:30:00, to 08:30; a shorter text, such as an empty one,
  // passes unchanged.
  std::string s = FormatClock(seconds);
  return s.size() > 5 ? s.substr(0, 5) : s;
}

// Fills the cells of the other layouts in one go. The flags in has matter only for approaches and
// route; the cells that depend on them are not written when the column is missing, so text should
// come in empty.
void LayoutCells(const FlightRecord& f, const bool has[gCount], std::string text[gCount]) {
  const TimeSums t = TimeSumsOf(f);
  int category = CodeIndex(f.Category.view(), logbook::kFirstCategory, logbook::kLastCategory);
  int cls = CodeIndex(f.Class.view(), logbook::kFirstClass, logbook::kLastClass);
  // A zero count becomes an empty cell, not "0".
  auto count = [](std::int32_t n) { return n != 0 ? std::to_string(n) : std::string(); };
  text[gDate] = ui::IsoDate(f.Date);
  text[gTail] = TextCell(f.AircraftId.view());
  text[gModel] = TextCell(f.MakeModel.view());
  text[gCatClass] = ClassShortName(category, cls);
  text[gTotal] = FormatDecimalHours(f.FlightTime);
  text[gLandings] = count(t.landings);
  text[gFsDay] = count(f.LandingsDay);
  text[gFsNight] = count(f.LandingsNight);
  text[gDayLandings] = count(f.LandingsDay);
  text[gNightLandings] = count(f.LandingsNight);
  // The landings are not known to be full stops by day: touch-and-goes, as the day full
  // stops are left blank.
  text[gNewTgDay] = count(f.LandingsDay);
  text[gNewFsNight] = count(f.LandingsNight);
  text[gXc] = FormatDecimalHours(t.xc);
  text[gNight] = FormatDecimalHours(t.night);
  text[gImc] = FormatDecimalHours(t.imc);
  text[gSim] = FormatDecimalHours(t.sim);
  text[gDual] = FormatDecimalHours(f.DualDay + f.DualNight);
  text[gSic] = FormatDecimalHours(f.SicDay + f.SicNight);
  text[gPic] = FormatDecimalHours(f.PicDay + f.PicNight);
  text[gSolo] = FormatDecimalHours(f.SoloDay + f.SoloNight);
  text[gComments] = TextCell(f.Remarks.view());
  text[gTimeOut] = Clock(f.DepartureTime);
  text[gTimeIn] = Clock(f.ArrivalTime);
  // The approaches in one column; where there is none, in the first of the packed ones.
  if (has[gApproaches]) {
    text[gApproaches] = count(t.approaches);
  } else if (has[gApproach1] && t.approaches != 0) {
    // Three approaches become "3;;;;;", the count in front and five empty parts behind it.
    text[gApproach1] = std::to_string(t.approaches) + ";;;;;";
  }
  // The route: the points that have no column of their own around the points between.
  if (has[gFrom] && has[gTo]) {
    text[gRoute] = TextCell(f.Via.view());
  } else {
    // For a flight from KPAO via SJC to KMRY, a layout with neither end column gets "KPAO SJC
    // KMRY", and one with only the departure column gets "SJC KMRY". Empty parts add no extra
    // blank.
    std::string route = has[gFrom] ? std::string() : platform::TrimBlanksRight(f.From.view());
    std::string via = Trim(f.Via.view());
    std::string to = has[gTo] ? std::string() : platform::TrimBlanksRight(f.To.view());
    if (!via.empty()) route += (route.empty() ? "" : " ") + via;
    if (!to.empty()) route += (route.empty() ? "" : " ") + to;
    text[gRoute] = CsvCellFromText(Cp437ToUtf8(route));
  }
  if (has[gFrom]) text[gFrom] = TextCell(f.From.view());
  if (has[gTo]) text[gTo] = TextCell(f.To.view());
}

// slot must be 1 to 5 and is not checked. The pointer leads into *pilot, so writing through it
// renames the column in that record.
platform::PStr<5>* SlotName(PilotRecord* pilot, int slot) {
  platform::PStr<5>* names[5] = {&pilot->CustomName1, &pilot->CustomName2, &pilot->CustomName3,
                                 &pilot->CustomName4, &pilot->CustomName5};
  return names[slot - 1];
}

const logbook::FlightFieldDef* CustomCellField(int slot, int cell) {
  constexpr logbook::FieldCondition kCells[] = {
      logbook::FieldCondition::Day, logbook::FieldCondition::Night, logbook::FieldCondition::Actual,
      logbook::FieldCondition::Simulated};
  // The role is reached by counting up from Custom1, slot 3 being Custom1 + 2, so the custom roles
  // must stay consecutive in the enum. A slot or cell out of range gives null, which CustomCell
  // turns into 0.
  if (slot < 1 || slot > logbook::kCustomColumns || cell < 0 || cell > 3) return nullptr;
  return logbook::GridField(
      static_cast<logbook::FieldRole>(static_cast<int>(logbook::FieldRole::Custom1) + slot - 1),
      kCells[cell]);
}

std::int32_t CustomCell(const FlightRecord& f, int slot, int cell) {
  const logbook::FlightFieldDef* d = CustomCellField(slot, cell);
  return d == nullptr ? 0 : logbook::FieldValue(f, *d);
}

void CustomTimeCells(const FlightRecord& f, const int slotOf[kCustomTimes],
                     std::string text[gCount]) {
  for (int k = 0; k < kCustomTimes; ++k) {
    int slot = slotOf[k];
    if (slot <= 0) continue;
    int field = kFirstCustomTime + k;
    // Day and night make up the total. The actual and simulated cells are not added to it; they
    // serve the instrument columns below.
    std::int32_t v = CustomCell(f, slot, 0) + CustomCell(f, slot, 1);
    text[field] = FormatDecimalHours(v);
    // Without flight time the instrument minutes of ground simulation go into the layout's own
    // instrument cells. With 60 day minutes and 45 simulated, gSim is set from the 45. A zero cell
    // is skipped, so what LayoutCells wrote there stays.
    if (field == gGroundSim && f.FlightTime == 0 && v > 0) {
      if (CustomCell(f, slot, 2) != 0) text[gImc] = FormatDecimalHours(CustomCell(f, slot, 2));
      if (CustomCell(f, slot, 3) != 0) text[gSim] = FormatDecimalHours(CustomCell(f, slot, 3));
    }
  }
}

}  // namespace layouts

// An unknown name returns false and leaves *format untouched, so the caller's default survives.
bool CsvFormatByName(std::string_view name, CsvFormat* format) {
  std::string key = HeaderKey(name);
  if (key == "flynote")
    *format = CsvFormat::Flynote;
  else if (key == "myflightbook")
    *format = CsvFormat::MyFlightbook;
  else if (key == "foreflight")
    *format = CsvFormat::ForeFlight;
  else
    return false;
  return true;
}

const char* CsvFormatName(CsvFormat format) {
  switch (format) {
    case CsvFormat::Flynote:
      return "flynote";
    case CsvFormat::MyFlightbook:
      return "myflightbook";
    case CsvFormat::ForeFlight:
      return "foreflight";
  }
  // Reached only by a value outside the enum. The switch has no default, so a compiler can warn
  // when a new format is left out.
  return "";
}

}  // namespace exchange
