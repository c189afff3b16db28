#include "reports/currency.h"

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "logbook/flight_fields.h"
#include "logbook/flightfields.h"
#include "logbook/tables.h"
#include "platform/keys.h"
#include "reports/currency_rules.h"
#include "reports/pagewriter.h"
#include "services/config.h"
#include "services/destination.h"
#include "services/msgbox.h"
#include "store/core.h"
#include "store/index.h"
#include "store/table.h"
#include "ui/console.h"
#include "ui/dates.h"
#include "ui/fields.h"
#include "ui/format.h"
#include "ui/screenlib.h"
#include "ui/windows.h"

namespace reports {

namespace {

using logbook::FieldCondition;
using logbook::FieldRole;
using logbook::Flight;
using logbook::Pilot;

constexpr const char* kFlightContext = "accessing FLIGHT.TBL";
constexpr const char* kPilotContext = "accessing PILOT.TBL";
constexpr const char* kNonSpecific = "NON-SPECIFIC";
// The labels include a blank to make four characters, because CountInstrument compares them with a
// category padded to four. Their order has to follow kAir, kRot and kGnd below.
constexpr const char* kLabels[kInstrumentColumns] = {"AIR ", "ROT ", "GND "};
constexpr int kAir = 0, kRot = 1, kGnd = 2;

// The calendar the expiries stay in: a damaged period or date gives at worst its first or
// last day, never a day number the date routines cannot turn back into a date.
constexpr int kFirstYear = 1, kLastYear = 9999;

std::int32_t FirstDay() { return ui::DateToDays(1, 1, kFirstYear); }
std::int32_t LastDay() { return ui::DateToDays(12, 31, kLastYear); }

std::int32_t ClampDate(std::int64_t days) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(days, FirstDay(), LastDay()));
}

// Counts and times of a damaged record may be negative or huge: a negative one adds
// nothing, and the sums stop at the largest 32-bit value.
void Add(std::int32_t* sum, std::int64_t value) {
  if (value <= 0) return;
  *sum = static_cast<std::int32_t>(std::min<std::int64_t>(*sum + value, INT32_MAX));
}

// Record fields are packed: they are taken by value, never bound to a reference.
std::int32_t AtLeast(std::int32_t value, std::int32_t least) {
  return value < least ? least : value;
}

// Times are summed in minutes. The value is widened before the multiplication, so a damaged
// 40,000,000 hours gives 2,400,000,000 minutes without overflowing 32 bits.
std::int64_t Hours(std::int32_t hours) { return static_cast<std::int64_t>(hours) * 60; }

std::string Padded(std::string_view text, std::size_t n) {
  std::string s(text.substr(0, std::min(text.size(), n)));
  s.resize(n, ' ');
  return s;
}

// The module's state while the form is open.
struct Form {
  // Set by CurrencySummary while the form is open; the functions that scan, draw and print use it
  // without a null check.
  CurrencyTables* tables = nullptr;
  int rowsInUse = 0;  // landing rows 1..10 taken by the scan so far
} form;

// Texts of the form and the printout.
std::string Date8(std::int32_t date) { return ui::FormatDate(date, 8); }
std::string MonthYear(std::int32_t date) { return ui::FormatDate(date, 5); }
std::string Count(std::int32_t n, int width) { return ui::FormatLong(n, width, true); }
std::string Time6(std::int32_t minutes) {
  return ui::FormatDuration(minutes, 6, 1, true, Pilot.TimeFormat.view());
}
std::string LandingPeriodText() {
  return PeriodText(Pilot.LandingPeriod, Pilot.LandingPeriodUnit.view());
}
std::string InstrumentPeriodText() {
  return PeriodText(Pilot.InstrumentPeriod, Pilot.InstrumentPeriodUnit.view());
}

// The count of rows in use is reset together with the rows, or CountLandings would compare flights
// with blank rows. A date of -1 marks a requirement not met yet.
void ClearTables(CurrencyTables* t) {
  form.rowsInUse = 0;
  for (LandingRow& row : t->landings) {
    row.Category = "    ";
    row.Class = "    ";
    row.Type = "            ";
    row.DayLandings = row.NightLandings = 0;
    row.DayDate = row.NightDate = -1;
  }
  for (int c = 0; c < kInstrumentColumns; ++c) {
    InstrumentColumn& col = t->instrument[c];
    col.Label = kLabels[c];
    col.Actual = col.Simulated = col.Approaches = 0;
    col.Date = -1;
  }
}

// Goes back to the flight area on every path, since the next SKIP of the scan moves the selected
// area. An aircraft that is missing, or whose lookup fails, counts as not type rated.
bool TypeRated() {
  std::string key = ui::UpperCase(Flight.AircraftId.view());
  key.resize(8, ' ');  // FIND matches by prefix: "N12" must not find "N123"
  store::Select(logbook::kAircraftArea);
  store::FIND(key);
  bool rated = store::ErrorCode == 0 && store::Found && logbook::Aircraft.TypeRating;
  store::Select(logbook::kFlightArea);
  return rated;
}

// Adds the flight to the row of its category, class and type. Only type-rated aircraft are listed
// under their own model; the others share the non-specific type and, when the flight has the
// tailwheel tag, count in the tailwheel row as well. So 2 day landings in a tagged aircraft
// without a type rating add 2 to each of two rows.
void CountLandings(CurrencyTables* t) {
  std::int32_t day = AtLeast(Flight.LandingsDay, 0);
  std::int32_t night = AtLeast(Flight.LandingsNight, 0);
  std::string type;
  if (TypeRated()) {
    type = Flight.MakeModel.str();
  } else {
    std::string tag = ui::TrimRight(Pilot.TailwheelTag.view());
    // An empty tag is ruled out first, because find would report it in every flight.
    if (!tag.empty() && Flight.Tags.view().find(tag) != std::string_view::npos) {
      LandingRow& tail = t->landings[kTailwheelRow - 1];
      Add(&tail.DayLandings, day);
      Add(&tail.NightLandings, night);
    }
    type = kNonSpecific;
  }
  type = Padded(type, 12);
  std::string category = Padded(Flight.Category.view(), 4);
  std::string cls = Padded(Flight.Class.view(), 4);
  // Rows are taken in order; a flight without a category (an imported logbook may have
  // one) takes a row of its own, which a later flight must not take over with its date.
  for (int r = 0; r < kLandingRows - 1; ++r) {
    LandingRow& row = t->landings[r];
    // The rows before this one were compared and did not match, so this is a new combination. The
    // scan starts at the newest flight, so the rows go to the combinations flown last; once all
    // are taken, a further combination gets none.
    if (r == form.rowsInUse) {
      row.Category = category;
      row.Class = cls;
      row.Type = type;
      row.DayLandings = day;
      row.NightLandings = night;
      ++form.rowsInUse;
      break;
    }
    if (row.Type.view() == type && row.Class.view() == cls && row.Category.view() == category) {
      Add(&row.DayLandings, day);
      Add(&row.NightLandings, night);
      break;
    }
  }
  // A row without landings never takes a date, whatever the required number says.
  std::int32_t required = AtLeast(Pilot.LandingsRequired, 1);
  // The first date at which the sum suffices is kept, and older flights do not replace it. With 3
  // landings required, 1 on 20 June and 2 on 10 June set the date to 10 June; a period of 90 days
  // then ends on 8 September.
  for (LandingRow& row : t->landings) {
    if (row.DayDate == -1 && row.DayLandings >= required) row.DayDate = Flight.Date;
    if (row.NightDate == -1 && row.NightLandings >= required) row.NightDate = Flight.Date;
  }
}

// Whether a grid column's times or counts go into the instrument columns.
bool CountsForInstrument(FieldRole role) {
  if (role == FieldRole::Approaches || role == FieldRole::Pic || role == FieldRole::Sic) {
    return true;
  }
  const bool counts[] = {Pilot.CustomInCurrency1, Pilot.CustomInCurrency2, Pilot.CustomInCurrency3,
                         Pilot.CustomInCurrency4, Pilot.CustomInCurrency5};
  int k = logbook::CustomColumnOf(role);
  return k != 0 && counts[k - 1];
}

void CountInstrument(CurrencyTables* t) {
  for (InstrumentColumn& col : t->instrument) {
    if (col.Label.view() != Padded(Flight.Category.view(), 4)) continue;
    // The approaches, and the instrument time of PIC, SIC and the custom columns the pilot
    // counts toward currency.
    for (const logbook::FlightFieldDef& f : logbook::kFlightFields) {
      if (f.kind == logbook::FieldKind::Text || !CountsForInstrument(f.role)) continue;
      std::int32_t v = logbook::FieldValue(Flight, f);
      if (f.role == FieldRole::Approaches) {
        Add(&col.Approaches, v);
      } else if (f.condition == FieldCondition::Actual) {
        Add(&col.Actual, v);
      } else if (f.condition == FieldCondition::Simulated) {
        Add(&col.Simulated, v);
      }
    }
    break;
  }
  const InstrumentColumn& gnd = t->instrument[kGnd];
  std::int64_t credit =
      std::min<std::int64_t>(static_cast<std::int64_t>(gnd.Actual) + gnd.Simulated,
                             std::max<std::int64_t>(Hours(Pilot.GroundTrainerHoursMax), 0));
  for (int c : {kAir, kRot}) {
    InstrumentColumn& col = t->instrument[c];
    if (col.Date != -1) continue;
    std::int64_t time = static_cast<std::int64_t>(col.Actual) + col.Simulated + credit;
    std::int64_t approaches = static_cast<std::int64_t>(col.Approaches) + gnd.Approaches;
    // With nothing counted at all no requirement is met, even one of zero.
    if (time + approaches == 0) continue;
    if (time >= Hours(Pilot.InstrumentHoursRequired) && approaches >= Pilot.ApproachesRequired) {
      col.Date = Flight.Date;
    }
  }
}

// Day 31 makes a period in months last to the end of its final month.
std::int32_t Expiry(std::int32_t date, const platform::PStr<1>& unit, std::int32_t period) {
  return date == -1 ? -1 : AddPeriod(date, unit.view(), period, +1, 31);
}

// How an expiry stands as of today: past, inside the warning window, or further off.
enum class Standing { None, Valid, Lapsing, Expired };
constexpr int kLapseWindow = 30;  // days
// The screen colours of an expired and a lapsing date (light red, yellow).
constexpr int kExpiredFg = 12, kLapsingFg = 14;

Standing StandingOf(std::int32_t expiry) {
  if (expiry == -1) return Standing::None;
  std::int32_t today = ui::Today();
  if (expiry < today) return Standing::Expired;
  if (expiry - today <= kLapseWindow) return Standing::Lapsing;
  return Standing::Valid;
}

// One dated item of the summary: its name, its expiry, where the screen shows the date and
// in how many cells, and whether it is one of the landing table's dates.
struct DatedItem {
  std::string name;
  std::int32_t expiry;
  int row, col, width;
  bool landing;
};

std::string Trimmed(std::string_view text) { return ui::TrimLeft(ui::TrimRight(text)); }

// The items of the tables (none of the landing and instrument dates when there are none)
// and of the pilot record.
std::vector<DatedItem> DatedItems(const CurrencyTables* tables) {
  std::vector<DatedItem> items;
  if (tables != nullptr) {
    const CurrencyTables& t = *tables;
    for (int r = 1; r <= kLandingRows; ++r) {
      const LandingRow& row = t.landings[r - 1];
      std::string what = r == kTailwheelRow
                             ? std::string("tailwheel")
                             : Trimmed(row.Category.view()) + " " + Trimmed(row.Class.view()) +
                                   " " + Trimmed(row.Type.view());
      items.push_back({what + " day landings", row.DayDate, r + 6, 29, 8, true});
      items.push_back({what + " night landings", row.NightDate, r + 6, 42, 8, true});
    }
    items.push_back({"instrument AIR", t.instrument[kAir].Date, 10, 59, 5, false});
    items.push_back({"instrument ROT", t.instrument[kRot].Date, 10, 66, 5, false});
  }
  if (Pilot.IccDateAir != -1)
    items.push_back({"ICC AIR", CheckExpiry(Pilot.IccDateAir), 14, 69, 8, false});
  if (Pilot.IccDateRot != -1)
    items.push_back({"ICC ROT", CheckExpiry(Pilot.IccDateRot), 15, 69, 8, false});
  const char* privileges[] = {"private", "commercial", "ATP"};
  const int columns[] = {48, 59, 70};
  for (int p = 1; p <= 3; ++p) {
    items.push_back({std::string("medical ") + privileges[p - 1], MedicalExpiry(p), 20,
                     columns[p - 1], 8, false});
  }
  if (Pilot.FlightReviewDate != -1)
    items.push_back({"flight review", FlightReviewExpiry(), 22, 70, 8, false});
  return items;
}

std::string Joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& n : names) text += (text.empty() ? "" : ", ") + n;
  return text;
}

// The words of the screen's notice line: the expired items and those lapsing within the
// window, by name (the medical's privileges as one item); the landing dates, whose cells
// the colour shows, by count. When the names do not fit, first the lapsing ones and then
// the expired ones are given as a count, with where the list is.
std::string StandingNotice(const std::vector<DatedItem>& items, std::size_t width) {
  std::vector<std::string> names[2];
  std::string medical[2];
  int landings[2] = {0, 0};
  for (const DatedItem& item : items) {
    Standing s = StandingOf(item.expiry);
    if (s != Standing::Expired && s != Standing::Lapsing) continue;
    int k = s == Standing::Expired ? 0 : 1;
    if (item.landing) {
      ++landings[k];
    } else if (item.name.rfind("medical ", 0) == 0) {
      std::string privilege = item.name.substr(8);
      if (medical[k].empty()) {
        medical[k] = "medical " + privilege;
        names[k].push_back(std::string());  // its place in the order
      } else {
        medical[k] += "/" + privilege;
      }
    } else {
      names[k].push_back(item.name);
    }
  }
  std::size_t count[2];
  for (int k = 0; k < 2; ++k) {
    for (std::string& n : names[k]) {
      if (n.empty()) n = medical[k];
    }
    if (landings[k] > 0)
      names[k].push_back(std::to_string(landings[k]) +
                         (landings[k] == 1 ? " landing date" : " landing dates"));
    count[k] = names[k].size() + (landings[k] > 1 ? landings[k] - 1 : 0);
  }
  const char* labels[2] = {"EXPIRED: ", "LAPSES IN 30 DAYS: "};
  auto compose = [&](bool expiredNamed, bool lapsingNamed) {
    std::string text;
    bool named[2] = {expiredNamed, lapsingNamed};
    for (int k = 0; k < 2; ++k) {
      if (names[k].empty()) continue;
      if (!text.empty()) text += "; ";
      text += labels[k];
      text += named[k] ? Joined(names[k])
                       : std::to_string(count[k]) + (count[k] == 1 ? " item" : " items");
    }
    if (!(expiredNamed && lapsingNamed) && !text.empty()) text += " (Print lists them)";
    return text;
  };
  for (auto [e, l] : {std::pair{true, true}, {true, false}, {false, false}}) {
    std::string text = compose(e, l);
    if (text.size() <= width || (!e && !l)) return text.substr(0, width);
  }
  return std::string();
}

// Marks what has expired or lapses soon: the notice line under the title in words, and
// the dates themselves in the warning colours (not on a black-and-white screen, where the
// words alone tell).
void ShowStandings() {
  constexpr int kNoticeRow = 1, kNoticeCol = 1, kNoticeWidth = 79;
  std::vector<DatedItem> items = DatedItems(form.tables);
  std::string notice = StandingNotice(items, kNoticeWidth);
  notice.resize(kNoticeWidth, ' ');
  ui::SayAt(kNoticeRow, kNoticeCol, notice);
  int bg = ui::NormalAttr() >> 4;
  int fg = ui::NormalAttr() & 0x0F;
  for (const DatedItem& item : items) {
    if (item.expiry == -1) continue;
    Standing s = StandingOf(item.expiry);
    bool marked = !services::BlackAndWhite && (s == Standing::Expired || s == Standing::Lapsing);
    ui::PaintAttr(item.row, item.col, item.width,
                  marked ? (s == Standing::Expired ? kExpiredFg : kLapsingFg) : fg, bg);
  }
  if (!services::BlackAndWhite && !notice.empty())
    ui::PaintAttr(kNoticeRow, kNoticeCol, kNoticeWidth, kExpiredFg, bg);
}

// The printout's words: every expired item and every one lapsing within the window, with
// its date, as lines of at most 76 characters.
std::vector<std::string> StandingLines(const CurrencyTables& tables) {
  std::vector<std::string> lines;
  for (Standing wanted : {Standing::Expired, Standing::Lapsing}) {
    std::string line = wanted == Standing::Expired ? "EXPIRED:" : "LAPSES IN 30 DAYS:";
    bool any = false;
    for (const DatedItem& item : DatedItems(&tables)) {
      if (StandingOf(item.expiry) != wanted) continue;
      std::string part = item.name + " " + Date8(item.expiry);
      std::string joined = line + (any ? "; " : " ") + part;
      if (joined.size() > 76 && any) {
        lines.push_back(line + ";");
        line = "  " + part;
      } else {
        line = joined;
      }
      any = true;
    }
    if (any) lines.push_back(line);
  }
  return lines;
}

// Takes back what ScanFlightLog set up at its start. It has to run after a failed scan too, so
// that the window and colour stacks stay balanced.
void CloseWorking() {
  store::SetActivityOff();
  ui::PopWindow();
  ui::PopColors();
}

// The form's texts from the tables; every place is written whole, so a new scan leaves
// nothing of the one before.
void ShowResults() {
  const CurrencyTables& t = *form.tables;
  ui::SayAt(2, 2, Pilot.PilotName.view());
  ui::SayAt(2, 53, Date8(ui::Today()));
  ui::SayAt(4, 29, LandingPeriodText());
  ui::SayAt(4, 66, InstrumentPeriodText());
  for (int r = 1; r <= kLandingRows; ++r) {
    const LandingRow& row = t.landings[r - 1];
    int y = r + 6;
    if (r < kTailwheelRow) {
      ui::SayAt(y, 2, row.Category.view());
      ui::SayAt(y, 7, row.Class.view());
      ui::SayAt(y, 12, row.Type.view());
    }
    ui::SayAt(y, 25, Count(row.DayLandings, 3));
    ui::SayAt(y, 29, Date8(row.DayDate));
    ui::SayAt(y, 38, Count(row.NightLandings, 3));
    ui::SayAt(y, 42, Date8(row.NightDate));
  }
  for (int c = 0; c < kInstrumentColumns; ++c) {
    const InstrumentColumn& col = t.instrument[c];
    int x = 58 + 7 * c;
    ui::SayAt(7, x, Time6(col.Actual));
    ui::SayAt(8, x, Time6(col.Simulated));
    ui::SayAt(9, x, Count(col.Approaches, 6));
  }
  // GND has no expiry, because CountInstrument dates the AIR and ROT columns alone.
  ui::SayAt(10, 59, MonthYear(t.instrument[kAir].Date));
  ui::SayAt(10, 66, MonthYear(t.instrument[kRot].Date));
}

void ShowDerivedDates() {
  ui::SayAt(14, 69, ui::Spaces(10));
  ui::SayAt(15, 69, ui::Spaces(10));
  ui::SayAt(20, 48, ui::Spaces(31));
  ui::SayAt(22, 70, ui::Spaces(9));
  if (Pilot.IccDateAir != -1) ui::SayAt(14, 69, Date8(CheckExpiry(Pilot.IccDateAir)));
  if (Pilot.IccDateRot != -1) ui::SayAt(15, 69, Date8(CheckExpiry(Pilot.IccDateRot)));
  if (Pilot.FlightReviewDate != -1) ui::SayAt(22, 70, Date8(FlightReviewExpiry()));
  const int columns[] = {48, 59, 70};
  for (int p = 1; p <= 3; ++p) {
    std::int32_t expiry = MedicalExpiry(p);
    if (expiry != -1) ui::SayAt(20, columns[p - 1], Date8(expiry));
  }
  ShowStandings();
}

// Each edited value redraws the dates that follow from it as soon as it is left.
void RedrawOnLeaving(std::int16_t&) {
  ui::GetAccepted = true;
  ShowDerivedDates();
}

void DefineFields() {
  int fg, bg, efg, ebg;
  ui::GetColors(&fg, &bg, &efg, &ebg);
  const services::ColourSet& set = services::GetColourSet(services::kFormColours);
  ui::SetColors(set.enhancedFg, set.enhancedBg, set.enhancedFg, set.enhancedBg);
  ui::ClearGets();
  ui::AddGet(1, 14, 59, &Pilot.IccDateAir, ui::kKindDate, 8, 0);
  ui::SetGetValid(RedrawOnLeaving);
  ui::AddGet(2, 15, 59, &Pilot.IccDateRot, ui::kKindDate, 8, 0);
  ui::SetGetValid(RedrawOnLeaving);
  ui::AddGet(5, 19, 24, &Pilot.MedicalClass, ui::kKindLong, 1, 0);
  ui::SetGetPicture("@Z");
  ui::SetGetValid(RedrawOnLeaving);
  ui::AddGet(6, 20, 24, &Pilot.MedicalDate, ui::kKindDate, 8, 0);
  ui::SetGetValid(RedrawOnLeaving);
  ui::AddGet(7, 22, 26, &Pilot.FlightReviewDate, ui::kKindDate, 8, 0);
  ui::SetGetValid(RedrawOnLeaving);
  ui::AddGet(8, 22, 47, &Pilot.FlightReviewInstructor, ui::kKindText, 12, 0);
  ui::SetGetValid(RedrawOnLeaving);
  ui::ShowGets();
  ui::SetColors(fg, bg, efg, ebg);
}

void ScanAndShow() {
  // The result is not needed here: after a failed read the tables hold the sums so far and no
  // dates, which can be shown as they are.
  ScanFlightLog(form.tables);
  ShowResults();
  DefineFields();
  ShowDerivedDates();
}

// Runs the editor over the six dates and values until Esc, writing the pilot record after
// every run; false when the write failed (the form then closes).
bool EditDates() {
  ui::ShowScreen(1, "CSCMD1");
  std::bitset<256> callerExitKeys = ui::ExitKeys;
  ui::ExitKeys.reset();
  bool ok = true;
  do {
    DefineFields();
    ui::ReadGets(true);
    store::ClearError();
    store::SetFlushOn();
    store::Replace();
    store::SetFlushOff();
    if (services::IoFailed(kPilotContext)) {
      ok = false;
      break;
    }
    ShowDerivedDates();
  } while (ui::LastKey != platform::kKeyEsc);
  ui::ExitKeys = callerExitKeys;
  return ok;
}

// The printed summary: 76 columns after a margin of 4.
bool PrintSummaryTo(const CurrencyTables& t, int destination) {
  SetReportTitle("CURRENCY SUMMARY");
  OpenReport(destination, 80, 0, 4, services::ReportFileName());
  WriteReportRule('=', 76);
  PutReportText(0, Pilot.PilotName.view());
  PutReportText(51, Date8(ui::Today()));
  PutReportText(60, "CURRENCY SUMMARY");
  WriteReportLine();
  WriteReportRule('=', 76);
  PutReportText(10, "RECENT LANDINGS (" + LandingPeriodText() + ")           |  INSTRUMENT (" +
                        InstrumentPeriodText() + ")");
  WriteReportLine();
  PutReportText(0, "Cat. Cla.     Type     Day Day Exp. Nit Nit Exp. |       AIR    ROT    GND");
  WriteReportLine();
  PutReportText(0, "---- ---- ------------ --- -------- --- -------- |      ------ ------ ------");
  WriteReportLine();
  for (int r = 1; r <= kLandingRows; ++r) {
    const LandingRow& row = t.landings[r - 1];
    if (r < kTailwheelRow) {
      PutReportText(0, row.Category.view());
      PutReportText(5, row.Class.view());
      PutReportText(10, row.Type.view());
    } else {
      PutReportText(0, "TAILWHEEL NON-SPECIFIC");
    }
    PutReportText(23, Count(row.DayLandings, 3));
    PutReportText(27, Date8(row.DayDate));
    PutReportText(36, Count(row.NightLandings, 3));
    PutReportText(40, Date8(row.NightDate));
    PutReportText(49, "|");
    switch (r) {
      case 1:
      case 2:
      case 3:
        PutReportText(51, r == 1 ? "ACT-" : r == 2 ? "SIM-" : "APP-");
        for (int c = 0; c < kInstrumentColumns; ++c) {
          const InstrumentColumn& col = t.instrument[c];
          PutReportText(56 + 7 * c, r == 1   ? Time6(col.Actual)
                                    : r == 2 ? Time6(col.Simulated)
                                             : Count(col.Approaches, 6));
        }
        break;
      case 4:
        PutReportText(51, "Exp-");
        PutReportText(57, MonthYear(t.instrument[kAir].Date));
        PutReportText(64, MonthYear(t.instrument[kRot].Date));
        break;
      case 5:
        PutReportText(50, "--------------------------");
        break;
      case 6:
        PutReportText(57, "ICC Date  Expires");
        break;
      case 7:
        PutReportText(57, "--------  -------");
        break;
      case 8:
      case 9: {
        std::int32_t check = r == 8 ? Pilot.IccDateAir : Pilot.IccDateRot;
        PutReportText(51, r == 8 ? "AIR-" : "ROT-");
        PutReportText(57, Date8(check));
        if (check != -1) PutReportText(67, Date8(CheckExpiry(check)));
        break;
      }
      case 11:
        PutReportText(50, "Includes PIC, SIC & Custom");
        break;
      default:
        break;
    }
    WriteReportLine();
  }
  WriteReportRule('-', 76);
  PutReportText(0, "  MEDICAL       Class");
  PutReportText(22, Count(Pilot.MedicalClass, 1));
  PutReportText(34, "Expires --  Private   Commercial    ATP");
  WriteReportLine();
  PutReportText(0, "CERTIFICATE     Date");
  PutReportText(22, Date8(Pilot.MedicalDate));
  const int columns[] = {46, 57, 68};
  for (int p = 1; p <= 3; ++p) {
    std::int32_t expiry = MedicalExpiry(p);
    if (expiry != -1) PutReportText(columns[p - 1], Date8(expiry));
  }
  WriteReportLine();
  WriteReportRule('-', 76);
  PutReportText(0, "FLIGHT REVIEW      Date:");
  PutReportText(24, Date8(Pilot.FlightReviewDate));
  PutReportText(34, "Instructor:");
  PutReportText(46, Pilot.FlightReviewInstructor.view());
  PutReportText(59, "Expires:");
  if (Pilot.FlightReviewDate != -1) PutReportText(68, Date8(FlightReviewExpiry()));
  WriteReportLine();
  std::vector<std::string> standings = StandingLines(t);
  if (!standings.empty()) WriteReportRule('-', 76);
  for (const std::string& line : standings) {
    PutReportText(0, line);
    WriteReportLine();
  }
  WriteReportRule('=', 76);
  CloseReport();
  return !ReportFailed();
}

void PrintSummary() {
  int destination =
      services::ChooseReportDestination("Choose destination for CURRENCY SUMMARY Report.", 80);
  if (destination < services::kDestPrinter1 || destination > services::kDestFile) return;
  PrintSummaryTo(*form.tables, destination);
}

}  // namespace

bool PrintCurrencySummary(const CurrencyTables& tables, int destination) {
  return PrintSummaryTo(tables, destination);
}

// Moves a date by days for unit D and by months for any other unit, forward or back by direction.
// For months, day sets the day of the month and is cut to the month's length: 15 August 2024 plus
// 6 months with day 31 gives 28 February 2025, and minus 6 months with day 1 gives 1 February
// 2024. A negative date returns -1, and a negative count is taken as 0.
std::int32_t AddPeriod(std::int32_t date, std::string_view unit, std::int32_t count, int direction,
                       int day) {
  if (date < 0) return -1;
  std::int64_t n = static_cast<std::int64_t>(AtLeast(count, 0)) * direction;
  std::int32_t from = ClampDate(date);
  if (unit == "D") return ClampDate(from + n);
  int month = 0, mday = 0, year = 0;
  ui::DaysToDate(from, &month, &mday, &year);
  // Months counted from January of year 0, so that a year is whole twelves either way.
  std::int64_t months = static_cast<std::int64_t>(year) * 12 + (month - 1) + n;
  // The limits are tested while the month number is still 64 bits wide, so the year below fits an
  // int. December 9999, number 119999, is the last one allowed.
  if (months < static_cast<std::int64_t>(kFirstYear) * 12) return FirstDay();
  if (months > static_cast<std::int64_t>(kLastYear) * 12 + 11) return LastDay();
  // August 2024 is 2024 * 12 + 7 = 24295; 6 months on is 24301, which gives year 2025 and
  // remainder 1, February.
  year = static_cast<int>(months / 12);
  month = static_cast<int>(months % 12) + 1;
  mday = std::clamp(day, 1, ui::DaysInMonth(month, year));
  return ui::DateToDays(month, mday, year);
}

// The text is cut or filled to ten characters, as in "90 Days   ", so the printed heading keeps
// its columns and a short period covers a longer one on the form.
std::string PeriodText(std::int32_t count, std::string_view unit) {
  std::string text = std::to_string(count) + (unit == "D" ? " Days" : " Months");
  return Padded(text, 10);
}

bool ScanFlightLog(CurrencyTables* t) {
  services::ShowWorking("Scanning flight log...", false);
  store::SetActivityOn();
  ClearTables(t);
  store::Select(logbook::kFlightArea);
  std::int32_t today = ui::Today();
  std::int32_t landingLimit =
      AddPeriod(today, Pilot.LandingPeriodUnit.view(), Pilot.LandingPeriod, -1, 1);
  std::int32_t instrumentLimit =
      AddPeriod(today, Pilot.InstrumentPeriodUnit.view(), Pilot.InstrumentPeriod, -1, 1);
  std::int32_t earliest = std::min(landingLimit, instrumentLimit);

  bool ok = true;
  store::ClearError();
  if (store::RecCount() > 0) {
    store::GoBottom();
    for (;;) {
      if (services::IoFailed(kFlightContext)) {
        ok = false;
        break;
      }
      if (store::Bof() || Flight.Date < earliest) break;
      if (Flight.Date >= landingLimit &&
          static_cast<std::int64_t>(Flight.LandingsDay) + Flight.LandingsNight > 0) {
        CountLandings(t);
      }
      if (Flight.Date >= instrumentLimit) CountInstrument(t);
      store::ClearError();
      store::SKIP(-1);
    }
  }

  if (ok) {
    for (int c : {kAir, kRot}) {
      InstrumentColumn& col = t->instrument[c];
      col.Date = Expiry(col.Date, Pilot.InstrumentPeriodUnit, Pilot.InstrumentPeriod);
    }
    for (LandingRow& row : t->landings) {
      row.DayDate = Expiry(row.DayDate, Pilot.LandingPeriodUnit, Pilot.LandingPeriod);
      row.NightDate = Expiry(row.NightDate, Pilot.LandingPeriodUnit, Pilot.LandingPeriod);
    }
  } else {
    // A date found so far is a flight's date, not an expiry: shown in the expiry columns
    // it would read as currency that ends then. Without a whole scan there is none.
    for (LandingRow& row : t->landings) row.DayDate = row.NightDate = -1;
    for (InstrumentColumn& col : t->instrument) col.Date = -1;
  }
  store::Select(logbook::kPilotArea);
  CloseWorking();
  return ok;
}

std::int32_t CheckExpiry(std::int32_t checkDate) {
  return Expiry(checkDate, Pilot.InstrumentPeriodUnit, Pilot.InstrumentPeriod);
}

// The result is -1 both for a privilege that the class does not give and for a medical date that
// is not set; callers draw nothing for either.
std::int32_t MedicalExpiry(int privilege) {
  // Class 1 gives every privilege, class 2 private and commercial, class 3 private; a
  // class that is not set (or not 1 to 3) gives the private expiry alone.
  int cls = Pilot.MedicalClass;
  switch (privilege) {
    case 1:
      return Expiry(Pilot.MedicalDate, Pilot.MedicalPrivateUnit, Pilot.MedicalPrivatePeriod);
    case 2:
      if (cls != 1 && cls != 2) return -1;
      return Expiry(Pilot.MedicalDate, Pilot.MedicalCommercialUnit, Pilot.MedicalCommercialPeriod);
    case 3:
      if (cls != 1) return -1;
      return Expiry(Pilot.MedicalDate, Pilot.MedicalAtpUnit, Pilot.MedicalAtpPeriod);
    default:
      return -1;
  }
}

std::int32_t FlightReviewExpiry() {
  return Expiry(Pilot.FlightReviewDate, Pilot.FlightReviewUnit, Pilot.FlightReviewPeriod);
}

void CurrencySummary() {
  std::unique_ptr<CurrencyTables> tables(new (std::nothrow) CurrencyTables);
  if (services::MemoryShort(tables.get())) return;
  form.tables = tables.get();
  store::SetDeletedOff();
  if (!logbook::OpenLogbookTables()) {
    store::Select(logbook::kPilotArea);
    ui::DrawFrame(0, 0, 24, 79, 0, "");
    ui::ShowScreen(1, "CSFORM");
    ui::MenuStartItem = 1;
    ScanAndShow();
    bool open = true;
    while (open) {
      // A library without the bar runs no choice: then the form ends instead of acting on
      // the result of an earlier one.
      ui::MenuChoice = 0;
      ui::MenuExitKey = 0;
      ui::ShowScreen(1, "CSCMD");
      char exitKey = ui::MenuExitKey;
      int choice = ui::MenuChoice;
      if (exitKey == platform::kKeyEsc || exitKey == 0 || choice == 0) break;
      if (exitKey == 5 || exitKey == 24) continue;  // Up and Down choose nothing
      switch (choice) {
        case 1:
          open = EditDates();
          break;
        case 2:
          ui::PushMenu();
          PrintSummary();
          ui::PopMenu();
          break;
        case 3:
          ui::PushMenu();
          logbook::FlightFormCustomisation();
          ui::PopMenu();
          store::Select(logbook::kPilotArea);
          ScanAndShow();
          break;
        case 4:
          ui::PushMenu();
          TodaysRulesScreen();
          ui::PopMenu();
          break;
        default:
          break;
      }
    }
    ui::ClearGets();
    store::CloseDatabases();
    services::IoFailed(kPilotContext);
  }
  form.tables = nullptr;
}

}  // namespace reports
