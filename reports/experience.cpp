/*
 * Sums a pilot's flights into a table of device or aircraft rows by kinds of time, and turns that
 * table into report lines or JSON. A flight goes first through Session, which recognises
 * ground-trainer time, and otherwise through AircraftRow; it then adds to a single row, or to one
 * of two counters for flights that could not be placed. AddExperience does this one flight at a
 * time, so a list in memory and a scan of the open flight table share the same rules. Report and
 * JSON both walk kCells, so their figures and order agree.
 */
#include "reports/experience.h"

#include <algorithm>
#include <limits>

#include "logbook/flight_fields.h"
#include "reports/currency_rules.h"
#include "reports/experience_internal.h"
#include "reports/filter.h"
#include "reports/textview.h"
#include "services/msgbox.h"
#include "store/core.h"
#include "store/table.h"
#include "ui/console.h"
#include "ui/dates.h"
#include "ui/format.h"
#include "ui/windows.h"

namespace reports {

namespace {

using logbook::FlightRecord;
using logbook::PilotRecord;

constexpr int kNoRow = -1;

// Indexed by row number, as are kNames, the table's rows and the report's short headings: the
// order of all four must stay the same.
constexpr const char* kKeys[kExperienceRows] = {
    "airplane", "rotorcraft", "powered-lift", "glider", "lighter-than-air", "ffs", "ftd", "atd"};
constexpr const char* kNames[kExperienceRows] = {
    "Airplane", "Rotorcraft", "Powered lift", "Glider", "Lighter-than-air", "FFS", "FTD", "ATD"};

// The kind of ground trainer a word names; kNoRow for none.
int DeviceOfWord(const std::string& word) {
  if (word == "FFS") return kRowFfs;
  if (word == "FTD") return kRowFtd;
  if (word == "ATD" || word == "AATD" || word == "BATD") return kRowAtd;
  return kNoRow;
}

// The first word of the text (upper-cased, split at blanks and punctuation) that names a
// kind of ground trainer.
int DeviceNamedIn(std::string_view text) {
  // The loop runs one step past the end with a made-up blank, so that a last word is tested too.
  // "PA28-FTD" splits into "PA28" and "FTD" and gives the FTD row.
  std::string word;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    char c = i < text.size() ? ui::UpCase(text[i]) : ' ';
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      word += c;
      continue;
    }
    if (int row = DeviceOfWord(word); row != kNoRow) return row;
    word.clear();
  }
  return kNoRow;
}

// Negative values count as nothing, and the result is widened to 64 bits so that sums over a whole
// logbook do not overflow.
std::int64_t Plus(std::int32_t v) { return v > 0 ? v : 0; }

struct Column {
  std::int32_t day, night, actual, simulated;
};

// Custom column k (1..5) of a flight, from the flight field table's grid cells.
Column CustomColumn(const FlightRecord& f, int k) {
  using logbook::FieldCondition;
  // The arithmetic needs the Custom1 and following enumerators to be consecutive.
  auto role =
      static_cast<logbook::FieldRole>(static_cast<int>(logbook::FieldRole::Custom1) + k - 1);
  auto cell = [&](FieldCondition condition) {
    return logbook::FieldValue(f, *logbook::GridField(role, condition));
  };
  return {cell(FieldCondition::Day), cell(FieldCondition::Night), cell(FieldCondition::Actual),
          cell(FieldCondition::Simulated)};
}

// The name is trimmed and upper-cased because it is compared whole: " ftd " matches FTD, but "FTD
// 2" does not.
std::string CustomColumnName(const PilotRecord& p, int k) {
  return ui::TrimRight(ui::TrimLeft(ui::UpperCase(logbook::CustomName(p, k)->view())));
}

// A ground-trainer session whose kind is not named. It differs from kNoRow, which sends the flight
// on to its aircraft category; neither value may be used as an index.
constexpr int kUnknownDevice = -2;

// The session's row and its time and instrument time from its column; kNoRow when the
// flight is no ground-trainer session.
int Session(const FlightRecord& f, const PilotRecord& p, std::int64_t* time,
            std::int64_t* instrument) {
  // The first column named SIM that holds time. It proves a session but not its kind, so the
  // search goes on: a later column named FFS, FTD or ATD replaces its times and decides the row.
  int simColumn = 0;
  for (int k = 1; k <= logbook::kCustomColumns; ++k) {
    Column c = CustomColumn(f, k);
    if (Plus(c.day) + Plus(c.night) + Plus(c.actual) + Plus(c.simulated) == 0) continue;
    std::string name = CustomColumnName(p, k);
    int row = DeviceOfWord(name);
    if (row != kNoRow || (name == "SIM" && simColumn == 0)) {
      *time = Plus(c.day) + Plus(c.night);
      *instrument = Plus(c.actual) + Plus(c.simulated);
      if (row != kNoRow) return row;
      simColumn = k;
    }
  }
  bool device = simColumn != 0;
  if (!device) {
    std::string category = ui::TrimRight(ui::UpperCase(f.Category.view()));
    // Without such a column, the category code can still mark a session, and then the whole flight
    // time is taken. The test for empty keeps a blank category from matching a blank code.
    device = !category.empty() && category == ui::TrimRight(logbook::CategoryClassCode(5));
    if (!device) return kNoRow;
    *time = Plus(f.FlightTime);
    *instrument = 0;
  }
  // Only the make and model can still tell the kind.
  int row = DeviceNamedIn(f.MakeModel.view());
  return row != kNoRow ? row : kUnknownDevice;
}

// Category codes 1 to 4 map to rows that are not consecutive, since powered lift has no code;
// hence the small table.
int AircraftRow(const FlightRecord& f) {
  std::string category = ui::TrimRight(ui::UpperCase(f.Category.view()));
  const int rows[] = {kRowAirplane, kRowRotorcraft, kRowGlider, kRowLighterThanAir};
  for (int i = 1; i <= 4; ++i) {
    if (!category.empty() && category == ui::TrimRight(logbook::CategoryClassCode(i)))
      return rows[i - 1];
  }
  return kNoRow;
}

// Totals are 64-bit but are formatted as 32-bit values, so a larger one is held at the maximum
// instead of wrapping round.
std::string Minutes(std::int64_t v, const PilotRecord& p) {
  std::int32_t m = static_cast<std::int32_t>(
      std::min<std::int64_t>(v, std::numeric_limits<std::int32_t>::max()));
  return ui::FormatDuration(m, 7, 1, false, p.TimeFormat.view());
}

// Right-aligned in seven characters, 42 becoming five blanks and "42". A longer number is not cut
// and pushes its line out of step.
std::string Number(std::int64_t v) {
  std::string s = std::to_string(v);
  return std::string(s.size() < 7 ? 7 - s.size() : 0, ' ') + s;
}

struct Cell {
  const char* label;
  const char* key;
  // Points at the figure inside ExperienceCells, so one loop can read any of them from any row.
  std::int64_t ExperienceCells::*member;
  // True for plain counts, false for times, which the report prints in the pilot's time format.
  bool count;
};

constexpr Cell kCells[] = {
    {"Total", "total", &ExperienceCells::total, false},
    {"Instr. rec'd", "instruction_received", &ExperienceCells::instructionReceived, false},
    {"Solo", "solo", &ExperienceCells::solo, false},
    {"PIC", "pic", &ExperienceCells::pic, false},
    {"SIC", "sic", &ExperienceCells::sic, false},
    {"XC instr.", "xc_instruction_received", &ExperienceCells::xcInstructionReceived, false},
    {"XC solo", "xc_solo", &ExperienceCells::xcSolo, false},
    {"XC PIC", "xc_pic", &ExperienceCells::xcPic, false},
    {"Instrument", "instrument", &ExperienceCells::instrument, false},
    {"Night instr.", "night_instruction_received", &ExperienceCells::nightInstructionReceived,
     false},
    {"Night T/O+L", "night_landings", &ExperienceCells::nightLandings, true},
    {"Night PIC", "night_pic", &ExperienceCells::nightPic, false},
    {"Nt T/O+L PIC", "night_landings_pic", &ExperienceCells::nightLandingsPic, true},
    {"Flights", "flights", &ExperienceCells::flights, true},
};

}  // namespace

const char* ExperienceRowKey(int row) {
  return row >= 0 && row < kExperienceRows ? kKeys[row] : "";
}
const char* ExperienceRowName(int row) {
  return row >= 0 && row < kExperienceRows ? kNames[row] : "";
}

void AddExperience(const FlightRecord& f, const PilotRecord& pilot, ExperienceTable* t) {
  std::int64_t sessionTime = 0, sessionInstrument = 0;
  int row = Session(f, pilot, &sessionTime, &sessionInstrument);
  bool session = row != kNoRow;
  // This must come before the aircraft category is tried, or a session of unknown kind could be
  // counted as flight in an aircraft.
  if (row == kUnknownDevice) {
    ++t->unknownSessions;
    t->unknownSessionTime += sessionTime;
    return;
  }
  if (!session) row = AircraftRow(f);
  if (row == kNoRow) {
    ++t->unknownCategory;
    return;
  }
  // Both negative values have returned by now, so the index is valid.
  ExperienceCells& c = t->rows[row];
  c.total += session ? sessionTime : Plus(f.FlightTime);
  c.instructionReceived += Plus(f.DualDay) + Plus(f.DualNight);
  c.solo += Plus(f.SoloDay) + Plus(f.SoloNight);
  c.pic += Plus(f.PicDay) + Plus(f.PicNight);
  c.sic += Plus(f.SicDay) + Plus(f.SicNight);
  c.xcInstructionReceived += Plus(f.DualXCountry);
  c.xcSolo += Plus(f.SoloXCountry);
  c.xcPic += Plus(f.PicXCountry);
  // The largest role's value is taken, not the sum, because the same instrument time may be
  // entered under several roles. With PicActual 30, DualActual 30 and PicSimulated 20, the
  // instrument figure grows by 50, not 80.
  std::int64_t actual =
      std::max({Plus(f.PicActual), Plus(f.SicActual), Plus(f.DualActual), Plus(f.SoloActual)});
  std::int64_t simulated =
      std::max({Plus(f.PicSimulated), Plus(f.SicSimulated), Plus(f.DualSimulated)});
  c.instrument += actual + simulated + sessionInstrument;
  c.nightInstructionReceived += Plus(f.DualNight);
  c.nightPic += Plus(f.PicNight);
  // Landings are not split by role, so any night time in a role brings in all of the flight's
  // night landings. With DualNight 20, PicNight 40 and 3 landings, both figures grow by 3.
  if (Plus(f.DualNight) > 0) c.nightLandings += Plus(f.LandingsNight);
  if (Plus(f.PicNight) > 0) c.nightLandingsPic += Plus(f.LandingsNight);
  ++c.flights;
}

ExperienceTable Experience(const std::vector<FlightRecord>& flights, const PilotRecord& pilot) {
  ExperienceTable t;
  for (const FlightRecord& f : flights) AddExperience(f, pilot, &t);
  return t;
}

std::vector<FlightRecord> FlightsPassingFilter(const std::vector<FlightRecord>& flights) {
  if (!PrepareFilter()) return flights;
  std::vector<FlightRecord> out;
  // FlightPassesFilter takes no argument and tests the shared Flight record, so each flight is
  // copied there in turn and the caller's record is put back afterwards.
  FlightRecord kept = logbook::Flight;
  for (const FlightRecord& f : flights) {
    logbook::Flight = f;
    if (FlightPassesFilter()) out.push_back(f);
  }
  logbook::Flight = kept;
  return out;
}

std::vector<std::string> ExperienceReport(const ExperienceTable& t, const PilotRecord& pilot,
                                          const std::string& filterTitle) {
  std::vector<std::string> lines;
  lines.push_back("Record of pilot time (FAA form 8710-1), from the logbook's flights");
  lines.push_back("Flights: " + filterTitle);
  lines.push_back("An aid: the pilot's logbook and the regulations are the authority.");
  lines.push_back("");
  std::string head(12, ' '), rule(12, ' ');
  const char* shortNames[kExperienceRows] = {"Airpl.", "Rotorc.", "P.lift", "Glider",
                                             "LTA",    "FFS",     "FTD",    "ATD"};
  for (const char* n : shortNames) {
    std::string name(n);
    // Each heading fills eight characters, matching the blank and seven-character figure below it;
    // a name longer than eight would make the subtraction wrap round.
    head += std::string(8 - name.size(), ' ') + name;
    rule += " " + std::string(7, '-');
  }
  lines.push_back(head);
  lines.push_back(rule);
  for (const Cell& cell : kCells) {
    std::string line = ui::Fit(cell.label, 12);
    for (const ExperienceCells& r : t.rows) {
      std::int64_t v = r.*cell.member;
      line += " " + (cell.count ? Number(v) : Minutes(v, pilot));
    }
    lines.push_back(line);
  }
  lines.push_back("");
  auto note = [&lines](const std::string& text) {
    for (std::string& l : WrapText(text, kTextReportWidth, 2)) lines.push_back(std::move(l));
  };
  note("Powered lift has no category code in the logbook: its column stays empty.");
  if (t.unknownSessions > 0) {
    note(std::to_string(t.unknownSessions) + " ground-trainer sessions (" +
         ui::TrimLeft(Minutes(t.unknownSessionTime, pilot)) +
         ") name no FFS, FTD or ATD and are not in the table.");
  }
  if (t.unknownCategory > 0) {
    note(std::to_string(t.unknownCategory) +
         " flights have no category code and are not in the table.");
  }
  return lines;
}

// Every row is written, even when all its figures are zero, and times are raw numbers, not
// formatted text. The counters of unplaced flights are not included.
std::string ExperienceJson(const ExperienceTable& t) {
  std::string out = "[";
  for (int r = 0; r < kExperienceRows; ++r) {
    out += r == 0 ? "\n  {" : ",\n  {";
    out += "\"row\": " + JsonString(kKeys[r]);
    for (const Cell& cell : kCells) {
      out += ", \"" + std::string(cell.key) + "\": " + std::to_string(t.rows[r].*cell.member);
    }
    out += "}";
  }
  out += "\n]\n";
  return out;
}

void ExperienceScreen(const std::string& filterTitle) {
  services::ShowWorking("Scanning flight log...", false);
  ExperienceTable t;
  // The scan stops on any error code, so one left from earlier work must be cleared first.
  store::ClearError();
  store::Select(logbook::kFlightArea);
  if (store::RecCount() > 0) {
    for (store::GoTop(); !store::Eof() && store::ErrorCode == 0; store::SKIP(1)) {
      if (!logbook::Flight.Deleted) {  // an erase cut short
        AddExperience(logbook::Flight, logbook::Pilot, &t);
      }
    }
  }
  // The working window and its colours come down before either the error message or the report is
  // shown. After a read error no report follows, as the totals would be incomplete.
  ui::PopWindow();
  ui::PopColors();
  if (store::ErrorCode != 0) {
    services::IoFailed("accessing FLIGHT.TBL");
    return;
  }
  ShowTextReport("EXPERIENCE TABLE", ExperienceReport(t, logbook::Pilot, filterTitle));
  // Leaves the flight area selected for the caller, whatever was selected while the report was on
  // screen.
  store::Select(logbook::kFlightArea);
}

}  // namespace reports
