#include "app/exchange_csv.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "app/csv.h"
#include "app/exchange_store.h"
#include "logbook/tables.h"
#include "platform/dirs.h"
#include "platform/files.h"
#include "platform/output.h"
#include "platform/text.h"
#include "store/core.h"
#include "store/table.h"
#include "ui/console.h"

namespace app {

namespace {

using logbook::AircraftRecord;
using logbook::FlightRecord;
using logbook::PilotRecord;

constexpr std::size_t kMostErrorsListed = 200;
constexpr long kProgressEvery = 5000;
constexpr long kDuplicatesNamed = 10;

// ---------------------------------------------------------------------------------------
// FLYNOTE's own layout: one column per table field, named as the field.

enum class Kind { Date, Text, Duration, Count, Clock, Bool };

struct Column {
  const char* name;
  Kind kind;
  std::size_t offset;
  int capacity;  // text fields
};

#define FLIGHT_COLUMN(field, kind)                          \
  Column {                                                  \
#field, kind, offsetof(FlightRecord, field),            \
        static_cast < int>(sizeof(FlightRecord::field)) - 1 \
  }
#define AIRCRAFT_COLUMN(field, kind)                          \
  Column {                                                    \
#field, kind, offsetof(AircraftRecord, field),            \
        static_cast < int>(sizeof(AircraftRecord::field)) - 1 \
  }

const Column kFlightColumns[] = {
    FLIGHT_COLUMN(Date, Kind::Date),
    FLIGHT_COLUMN(MakeModel, Kind::Text),
    FLIGHT_COLUMN(AircraftId, Kind::Text),
    FLIGHT_COLUMN(From, Kind::Text),
    FLIGHT_COLUMN(To, Kind::Text),
    FLIGHT_COLUMN(FlightTime, Kind::Duration),
    FLIGHT_COLUMN(Category, Kind::Text),
    FLIGHT_COLUMN(Class, Kind::Text),
    FLIGHT_COLUMN(PicDay, Kind::Duration),
    FLIGHT_COLUMN(PicNight, Kind::Duration),
    FLIGHT_COLUMN(PicActual, Kind::Duration),
    FLIGHT_COLUMN(PicSimulated, Kind::Duration),
    FLIGHT_COLUMN(PicXCountry, Kind::Duration),
    FLIGHT_COLUMN(LandingsDay, Kind::Count),
    FLIGHT_COLUMN(LandingsNight, Kind::Count),
    FLIGHT_COLUMN(ApproachesActual, Kind::Count),
    FLIGHT_COLUMN(ApproachesSimulated, Kind::Count),
    FLIGHT_COLUMN(SicDay, Kind::Duration),
    FLIGHT_COLUMN(SicNight, Kind::Duration),
    FLIGHT_COLUMN(SicActual, Kind::Duration),
    FLIGHT_COLUMN(SicSimulated, Kind::Duration),
    FLIGHT_COLUMN(SicXCountry, Kind::Duration),
    FLIGHT_COLUMN(DualDay, Kind::Duration),
    FLIGHT_COLUMN(DualNight, Kind::Duration),
    FLIGHT_COLUMN(DualActual, Kind::Duration),
    FLIGHT_COLUMN(DualSimulated, Kind::Duration),
    FLIGHT_COLUMN(DualXCountry, Kind::Duration),
    FLIGHT_COLUMN(SoloDay, Kind::Duration),
    FLIGHT_COLUMN(SoloNight, Kind::Duration),
    FLIGHT_COLUMN(SoloActual, Kind::Duration),
    FLIGHT_COLUMN(SoloXCountry, Kind::Duration),
    FLIGHT_COLUMN(Remarks, Kind::Text),
    FLIGHT_COLUMN(Tags, Kind::Text),
    FLIGHT_COLUMN(Custom1Day, Kind::Duration),
    FLIGHT_COLUMN(Custom1Night, Kind::Duration),
    FLIGHT_COLUMN(Custom1Actual, Kind::Duration),
    FLIGHT_COLUMN(Custom1Simulated, Kind::Duration),
    FLIGHT_COLUMN(Custom2Day, Kind::Duration),
    FLIGHT_COLUMN(Custom2Night, Kind::Duration),
    FLIGHT_COLUMN(Custom2Actual, Kind::Duration),
    FLIGHT_COLUMN(Custom2Simulated, Kind::Duration),
    FLIGHT_COLUMN(Custom3Day, Kind::Duration),
    FLIGHT_COLUMN(Custom3Night, Kind::Duration),
    FLIGHT_COLUMN(Custom3Actual, Kind::Duration),
    FLIGHT_COLUMN(Custom3Simulated, Kind::Duration),
    FLIGHT_COLUMN(Custom4Day, Kind::Duration),
    FLIGHT_COLUMN(Custom4Night, Kind::Duration),
    FLIGHT_COLUMN(Custom4Actual, Kind::Duration),
    FLIGHT_COLUMN(Custom4Simulated, Kind::Duration),
    FLIGHT_COLUMN(Custom5Day, Kind::Duration),
    FLIGHT_COLUMN(Custom5Night, Kind::Duration),
    FLIGHT_COLUMN(Custom5Actual, Kind::Duration),
    FLIGHT_COLUMN(Custom5Simulated, Kind::Duration),
    FLIGHT_COLUMN(FlightNumber, Kind::Text),
    FLIGHT_COLUMN(DepartureTime, Kind::Clock),
    FLIGHT_COLUMN(ArrivalTime, Kind::Clock),
    FLIGHT_COLUMN(ScheduledTime, Kind::Duration),
    FLIGHT_COLUMN(Via, Kind::Text),
};

const Column kAircraftColumns[] = {
    AIRCRAFT_COLUMN(AircraftId, Kind::Text), AIRCRAFT_COLUMN(MakeModel, Kind::Text),
    AIRCRAFT_COLUMN(Category, Kind::Text),   AIRCRAFT_COLUMN(Class, Kind::Text),
    AIRCRAFT_COLUMN(Tags, Kind::Text),       AIRCRAFT_COLUMN(TypeRating, Kind::Bool),
};

#undef FLIGHT_COLUMN
#undef AIRCRAFT_COLUMN

constexpr const char* kFlynoteMark = "FLYNOTE Logbook";
constexpr const char* kForeFlightMark = "ForeFlight Logbook Import";

std::int32_t GetInt(const void* record, const Column& c) {
  std::int32_t v;
  std::memcpy(&v, static_cast<const char*>(record) + c.offset, sizeof v);
  return v;
}

void SetInt(void* record, const Column& c, std::int32_t v) {
  std::memcpy(static_cast<char*>(record) + c.offset, &v, sizeof v);
}

std::string_view TextOf(const void* record, const Column& c) {
  const unsigned char* p = static_cast<const unsigned char*>(record) + c.offset;
  std::size_t len = std::min<std::size_t>(p[0], static_cast<std::size_t>(c.capacity));
  return std::string_view(reinterpret_cast<const char*>(p + 1), len);
}

// The text without blanks at its end (or, with `left`, at both ends).
std::string_view Stripped(std::string_view t, bool left) {
  std::size_t a = 0, b = t.size();
  while (left && a < b && (t[a] == ' ' || t[a] == '\t')) ++a;
  while (b > a && (t[b - 1] == ' ' || t[b - 1] == '\t')) --b;
  return t.substr(a, b - a);
}

void SetText(void* record, const Column& c, std::string_view text) {
  unsigned char* p = static_cast<unsigned char*>(record) + c.offset;
  std::size_t n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(c.capacity));
  std::memcpy(p + 1, text.data(), n);
  p[0] = static_cast<unsigned char>(n);
}

// Text for a cell: the field without its padding, in UTF-8, kept from being a formula.
std::string TextCell(std::string_view field) {
  return CsvCellFromText(Cp437ToUtf8(platform::TrimBlanksRight(field)));
}

std::string Upper(std::string_view t) { return ui::UpperCase(t); }

// The identification as aircraft are matched: upper case, no blanks at the ends.
std::string IdKey(std::string_view id) { return Upper(Trim(id)); }

void BlankFlight(FlightRecord* f) {
  std::memset(f, 0, sizeof *f);
  f->Date = -1;
  f->DepartureTime = -1;
  f->ArrivalTime = -1;
}

// ---------------------------------------------------------------------------------------
// Category and class codes. The logbook keeps codes 1..5 (categories) and 6..14 (classes)
// in the configuration; other programs spell them out.

struct ClassName {
  const char* key;  // HeaderKey form
  int category;
  int cls;
};

const ClassName kClassNames[] = {
    {"asel", 1, 6},
    {"amel", 1, 7},
    {"ases", 1, 8},
    {"ames", 1, 9},
    {"airplanesingleengineland", 1, 6},
    {"airplanemultiengineland", 1, 7},
    {"airplanesingleenginesea", 1, 8},
    {"airplanemultienginesea", 1, 9},
    {"rh", 2, 10},
    {"helicopter", 2, 10},
    {"rotorcrafthelicopter", 2, 10},
    {"rg", 2, 11},
    {"gyroplane", 2, 11},
    {"rotorcraftgyroplane", 2, 11},
    {"glider", 3, 14},
    {"la", 4, 12},
    {"airship", 4, 12},
    {"lighterthanairairship", 4, 12},
    {"lb", 4, 13},
    {"balloon", 4, 13},
    {"lighterthanairballoon", 4, 13},
    {"ffs", 5, 14},
    {"ftd", 5, 14},
    {"atd", 5, 14},
    {"aatd", 5, 14},
    {"batd", 5, 14},
    {"simulator", 5, 14},
};

const ClassName kCategoryNames[] = {
    {"airplane", 1, 0},       {"rotorcraft", 2, 0}, {"glider", 3, 14},
    {"lighterthanair", 4, 0}, {"simulator", 5, 14}, {"ffs", 5, 14},
    {"ftd", 5, 14},           {"aatd", 5, 14},      {"batd", 5, 14},
};

// The category and class indexes a text names (0 where it names none).
void ClassFromName(std::string_view text, const ClassName* table, std::size_t n, int* category,
                   int* cls) {
  std::string key = HeaderKey(Trim(text));
  for (std::size_t i = 0; i < n; ++i) {
    if (key == table[i].key) {
      if (table[i].category) *category = table[i].category;
      if (table[i].cls) *cls = table[i].cls;
      return;
    }
  }
}

// The index 1..14 of a code held in a record, 0 when it is none of the codes.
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

// The short class name other programs use for a code pair; empty when there is none.
std::string ClassShortName(int category, int cls) {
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
  if (category == 5) return "FTD";
  return "";
}

const char* CategoryLongName(int category) {
  switch (category) {
    case 1:
      return "Airplane";
    case 2:
      return "Rotorcraft";
    case 3:
      return "Glider";
    case 4:
      return "Lighter Than Air";
    case 5:
      return "Simulator";
    default:
      return "";
  }
}

// ---------------------------------------------------------------------------------------
// Import

// The fields other programs' rows carry.
enum Generic {
  gDate,
  gTail,
  gModel,
  gCatClass,
  gAltCatClass,
  gCategory,
  gClass,
  gMake,
  gTypeCode,
  gEquipment,
  gGear,
  gTotal,
  gApproaches,
  gLandings,
  gFsDay,
  gFsNight,
  gXc,
  gNight,
  gImc,
  gSim,
  gDual,
  gSic,
  gPic,
  gSolo,
  gRoute,
  gFrom,
  gTo,
  gComments,
  gTimeOut,
  gTimeIn,
  gApproach1,
  gApproach2,
  gApproach3,
  gApproach4,
  gApproach5,
  gApproach6,
  gNotCarried,
  gCount
};

// ---------------------------------------------------------------------------------------
// What the other layouts carry of a flight, both ways

std::int32_t Most(std::initializer_list<std::int32_t> values) {
  std::int32_t m = 0;
  for (std::int32_t v : values) m = std::max(m, v);
  return m;
}

// The times and counts other programs keep in one column each: night, cross-country and
// instrument time as the most of any role, approaches and landings as sums.
struct TimeSums {
  std::int32_t night, xc, imc, sim, approaches, landings;
};

TimeSums TimeSumsOf(const FlightRecord& f) {
  TimeSums t;
  t.night = Most({f.PicNight, f.SicNight, f.DualNight, f.SoloNight});
  t.xc = Most({f.PicXCountry, f.SicXCountry, f.DualXCountry, f.SoloXCountry});
  t.imc = Most({f.PicActual, f.SicActual, f.DualActual, f.SoloActual});
  t.sim = Most({f.PicSimulated, f.SicSimulated, f.DualSimulated});
  t.approaches = f.ApproachesActual + f.ApproachesSimulated;
  t.landings = f.LandingsDay + f.LandingsNight;
  return t;
}

std::string Clock(std::int32_t seconds) {
  std::string s = FormatClock(seconds);
  return s.size() > 5 ? s.substr(0, 5) : s;
}

// The cells a flight gives the fields of the other layouts, as their exports write them;
// `has` tells which fields the layout (or the file at hand) carries: From and To stand in
// the route only where they have no columns of their own. FS Day Landings is what the
// day landings would be if they were full stops; the exports leave that column blank.
void LayoutCells(const FlightRecord& f, const bool has[gCount], std::string text[gCount]) {
  const TimeSums t = TimeSumsOf(f);
  int category = CodeIndex(f.Category.view(), logbook::kFirstCategory, logbook::kLastCategory);
  int cls = CodeIndex(f.Class.view(), logbook::kFirstClass, logbook::kLastClass);
  auto count = [](std::int32_t n) { return n != 0 ? std::to_string(n) : std::string(); };
  text[gDate] = FormatIsoDate(f.Date);
  text[gTail] = TextCell(f.AircraftId.view());
  text[gModel] = TextCell(f.MakeModel.view());
  text[gCatClass] = ClassShortName(category, cls);
  text[gTotal] = FormatDecimalHours(f.FlightTime);
  text[gLandings] = count(t.landings);
  text[gFsDay] = count(f.LandingsDay);
  text[gFsNight] = count(f.LandingsNight);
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
    text[gApproach1] = std::to_string(t.approaches) + ";;;;;";
  }
  // The route: the points that have no column of their own around the points between.
  if (has[gFrom] && has[gTo]) {
    text[gRoute] = TextCell(f.Via.view());
  } else {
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

// A column of the other layouts' exports: its header and the field it carries
// (gNotCarried: written blank).
struct LayoutColumn {
  const char* header;
  int field;
};

const LayoutColumn kMfbColumns[] = {
    {"Date", gDate},
    {"Tail Number", gTail},
    {"Model", gModel},
    {"Category/Class", gCatClass},
    {"Total Flight Time", gTotal},
    {"Approaches", gApproaches},
    {"Landings", gLandings},
    {"FS Day Landings", gNotCarried},
    {"FS Night Landings", gFsNight},
    {"X-Country", gXc},
    {"Night", gNight},
    {"IMC", gImc},
    {"Simulated Instrument", gSim},
    {"Dual Received", gDual},
    {"SIC", gSic},
    {"PIC", gPic},
    {"Solo Time", gSolo},
    {"Route", gRoute},
    {"Comments", gComments},
};

const LayoutColumn kFfFlightColumns[] = {
    {"Date", gDate},
    {"AircraftID", gTail},
    {"From", gFrom},
    {"To", gTo},
    {"Route", gRoute},
    {"TimeOut", gTimeOut},
    {"TimeIn", gTimeIn},
    {"TotalTime", gTotal},
    {"PIC", gPic},
    {"SIC", gSic},
    {"Night", gNight},
    {"Solo", gSolo},
    {"CrossCountry", gXc},
    {"DayLandingsFullStop", gNotCarried},
    {"NightLandingsFullStop", gFsNight},
    {"AllLandings", gLandings},
    {"ActualInstrument", gImc},
    {"SimulatedInstrument", gSim},
    {"Approach1", gApproach1},
    {"DualReceived", gDual},
    {"PilotComments", gComments},
};

struct Synonym {
  const char* key;
  int field;
};

// Header names of the flights of the single-table layout (case, blanks and underscores
// aside). "Aircraft ID" is that program's own number of the aircraft, not its registration.
const Synonym kMfbFlightHeaders[] = {
    {"date", gDate},
    {"fltdate", gDate},
    {"dateflown", gDate},
    {"flightdate", gDate},
    {"tailnumber", gTail},
    {"registration", gTail},
    {"tail", gTail},
    {"ident", gTail},
    {"reg", gTail},
    {"acreg", gTail},
    {"tailnum", gTail},
    {"displaytail", gTail},
    {"model", gModel},
    {"makemodel", gModel},
    {"a/ctype", gModel},
    {"acmodel", gModel},
    {"category/class", gCatClass},
    {"alternatecat/class", gAltCatClass},
    {"totalflighttime", gTotal},
    {"totaltime", gTotal},
    {"totalduration", gTotal},
    {"block", gTotal},
    {"flighttime", gTotal},
    {"total", gTotal},
    {"approaches", gApproaches},
    {"iap", gApproaches},
    {"instapp", gApproaches},
    {"landings", gLandings},
    {"alllandings", gLandings},
    {"fsnightlandings", gFsNight},
    {"nightldg", gFsNight},
    {"ldgnight", gFsNight},
    {"nightlandingsfullstop", gFsNight},
    {"fsdaylandings", gFsDay},
    {"dayldg", gFsDay},
    {"ldgday", gFsDay},
    {"daylandingsfullstop", gFsDay},
    {"x-country", gXc},
    {"xc", gXc},
    {"x/c", gXc},
    {"crosscountry", gXc},
    {"timexc", gXc},
    {"night", gNight},
    {"nighttime", gNight},
    {"imc", gImc},
    {"actualinstrument", gImc},
    {"actualinst", gImc},
    {"simulatedinstrument", gSim},
    {"hood", gSim},
    {"siminst", gSim},
    {"dualreceived", gDual},
    {"dual", gDual},
    {"dualrcvd", gDual},
    {"sic", gSic},
    {"co-pilot", gSic},
    {"pic", gPic},
    {"pilotincmd", gPic},
    {"solotime", gSolo},
    {"solo", gSolo},
    {"route", gRoute},
    {"via", gRoute},
    {"from", gFrom},
    {"departure", gFrom},
    {"origin", gFrom},
    {"adep", gFrom},
    {"afdep", gFrom},
    {"to", gTo},
    {"arrival", gTo},
    {"destination", gTo},
    {"ades", gTo},
    {"afarr", gTo},
    {"comments", gComments},
    {"remarks", gComments},
    {"notes", gComments},
    {"pilotcomments", gComments},
    {"cfi", gNotCarried},
    {"dualgiven", gNotCarried},
    {"groundsimulator", gNotCarried},
    {"hold", gNotCarried},
    {"holds", gNotCarried},
};

// The flights table of the two-table layout.
const Synonym kFfFlightHeaders[] = {
    {"date", gDate},
    {"aircraftid", gTail},
    {"from", gFrom},
    {"to", gTo},
    {"route", gRoute},
    {"timeout", gTimeOut},
    {"timein", gTimeIn},
    {"totaltime", gTotal},
    {"pic", gPic},
    {"sic", gSic},
    {"night", gNight},
    {"solo", gSolo},
    {"crosscountry", gXc},
    {"daylandingsfullstop", gFsDay},
    {"nightlandingsfullstop", gFsNight},
    {"alllandings", gLandings},
    {"actualinstrument", gImc},
    {"simulatedinstrument", gSim},
    {"dualreceived", gDual},
    {"pilotcomments", gComments},
    {"approach1", gApproach1},
    {"approach2", gApproach2},
    {"approach3", gApproach3},
    {"approach4", gApproach4},
    {"approach5", gApproach5},
    {"approach6", gApproach6},
    {"dualgiven", gNotCarried},
    {"simulatedflight", gNotCarried},
    {"holds", gNotCarried},
    {"groundtraining", gNotCarried},
};

const Synonym kFfAircraftHeaders[] = {
    {"aircraftid", gTail},
    {"typecode", gTypeCode},
    {"make", gMake},
    {"model", gModel},
    {"category", gCategory},
    {"class", gClass},
    {"equipmenttype", gEquipment},
    {"equiptype(faa)", gEquipment},
    {"geartype", gGear},
    {"aircraftclass(faa)", gClass},
};

enum class Section { None, Aircraft, Flights };

// The flights on file, for finding those a file holds again: each by its record number,
// read again from the flight table (or its copy, which keeps the numbers) when compared, and
// found through the hash of the fields every layout carries exactly. So the memory is a few
// bytes a flight, whatever the flights hold.
struct OnFile {
  std::vector<std::int32_t> record;                              // the record number of flight i
  std::vector<std::pair<std::uint64_t, std::uint32_t>> buckets;  // (BucketOf, i), in order
  std::vector<bool> matched;  // flight i already stands for a flight of the file
  // The comparison keys kept so far (false: the flight cannot be compared).
  std::unordered_map<std::uint32_t, std::pair<bool, std::string>> keys;
  std::pair<bool, std::string> lastKey;  // the last one worked out
  std::string fileKey;                   // the key of the flight of the file at hand
};

// What flights are compared by: the columns of FLYNOTE's layout the file's header names, or
// the fields of another layout's header.
struct Comparison {
  bool generic = false;
  bool column[std::size(kFlightColumns)] = {};
  bool has[gCount] = {};
};

struct Import {
  ImportResult* result = nullptr;
  CsvFormat format = CsvFormat::Flynote;
  ExchangeProgress progress = nullptr;
  ImportNote noteSink = nullptr;  // takes the notes as they are found, instead of result
  long notesCapped = 0;           // the notes of Note so far
  long badRows = 0;
  std::string tailwheelTag;  // the pilot record's, for aircraft with a tailwheel

  bool dryRun = false;
  int quiet = 0;  // while above 0, rows are read without reports (a flight on file compared)
  OnFile onFile;
  Comparison compare;
  std::unordered_map<std::string, AircraftRecord> aircraftOnFile;
  std::unordered_map<std::string, std::size_t> newAircraftAt;
  std::vector<AircraftRecord> newAircraft;
  bool writing = false;  // the flights go into the append in progress
  bool writeFailed = false;
  std::string writeError;

  // The current table of the file.
  Section section = Section::None;
  bool wantHeader = false;
  std::vector<std::string> header;
  std::vector<int> columnOf;  // per cell: a column of FLYNOTE's layout or a Generic field
  long headerLine = 0;
};

void Bad(Import* im, long line, const std::string& reason) {
  if (im->quiet > 0) return;
  ++im->badRows;
  if (im->result->errors.size() < kMostErrorsListed) {
    im->result->errors.push_back("line " + std::to_string(line) + ": " + reason);
  }
}

// Hands the note on as it is found, or keeps it in the result.
void Tell(Import* im, std::string note) {
  if (im->noteSink != nullptr) {
    im->noteSink(note);
  } else {
    im->result->notes.push_back(std::move(note));
  }
}

void Note(Import* im, long line, const std::string& text) {
  if (im->quiet > 0) return;
  if (static_cast<std::size_t>(im->notesCapped) < kMostErrorsListed) {
    ++im->notesCapped;
    Tell(im, "line " + std::to_string(line) + ": " + text);
  }
}

bool BlankRow(const std::vector<std::string>& cells) {
  for (const std::string& c : cells) {
    if (!Trim(c).empty()) return false;
  }
  return true;
}

// A text cell into code page 437 and, for coded fields, upper case; a note when it was cut
// or lost characters.
std::string TextValue(Import* im, long line, const char* what, std::string_view cell,
                      std::size_t capacity, bool upper) {
  int changed = 0;
  std::string text = Utf8ToCp437(CsvTextFromCell(Trim(cell)), &changed);
  if (upper) text = Upper(text);
  if (changed > 0) {
    Note(im, line,
         std::string(what) + ": " + std::to_string(changed) +
             " character(s) not in code page 437 replaced");
  }
  if (text.size() > capacity) {
    Note(im, line, std::string(what) + " cut to " + std::to_string(capacity) + " characters");
    text.resize(capacity);
  }
  return text;
}

// Takes the cells as the header at line, no column mapped yet.
void StartHeader(Import* im, const std::vector<std::string>& cells, long line) {
  im->header = cells;
  im->headerLine = line;
  im->columnOf.assign(cells.size(), -1);
}

void MissingColumn(Import* im, long line, const char* name) {
  Bad(im, line, std::string("the required column \"") + name + "\" is missing");
}

// Maps the header's cells; false (the header reported) when a required column is missing.
bool MapHeader(Import* im, const std::vector<std::string>& cells, long line, const Synonym* syn,
               std::size_t n, std::initializer_list<int> required,
               std::initializer_list<const char*> requiredNames) {
  StartHeader(im, cells, line);
  std::vector<bool> seen(gCount, false);
  for (std::size_t i = 0; i < cells.size(); ++i) {
    std::string key = HeaderKey(Trim(cells[i]));
    for (std::size_t k = 0; k < n; ++k) {
      if (key == syn[k].key) {
        if (syn[k].field == gNotCarried || !seen[syn[k].field]) {
          im->columnOf[i] = syn[k].field;
          seen[syn[k].field] = true;
        }
        break;
      }
    }
  }
  bool ok = true;
  auto name = requiredNames.begin();
  for (int field : required) {
    if (!seen[field]) {
      MissingColumn(im, line, *name);
      ok = false;
    }
    ++name;
  }
  return ok;
}

bool MapFlynoteHeader(Import* im, const std::vector<std::string>& cells, long line,
                      const Column* columns, std::size_t n,
                      std::initializer_list<const char*> required) {
  StartHeader(im, cells, line);
  std::vector<bool> seen(n, false);
  for (std::size_t i = 0; i < cells.size(); ++i) {
    std::string key = HeaderKey(Trim(cells[i]));
    for (std::size_t k = 0; k < n; ++k) {
      if (key == HeaderKey(columns[k].name) && !seen[k]) {
        im->columnOf[i] = static_cast<int>(k);
        seen[k] = true;
        break;
      }
    }
    if (im->columnOf[i] < 0 && !key.empty()) {
      Note(im, line, "the column \"" + cells[i] + "\" is not FLYNOTE's and is ignored");
    }
  }
  bool ok = true;
  for (const char* r : required) {
    bool found = false;
    for (std::size_t k = 0; k < n; ++k) {
      if (seen[k] && std::strcmp(columns[k].name, r) == 0) found = true;
    }
    if (!found) {
      MissingColumn(im, line, r);
      ok = false;
    }
  }
  return ok;
}

bool RightCellCount(Import* im, const std::vector<std::string>& cells, long line) {
  if (cells.size() == im->header.size()) return true;
  Bad(im, line,
      std::to_string(cells.size()) + " cells where the header on line " +
          std::to_string(im->headerLine) + " has " + std::to_string(im->header.size()));
  return false;
}

// One cell into a field of FLYNOTE's layout; false (reported) for a bad value.
// How a number cell of each kind is read, and what a bad one is called.
struct NumberForm {
  Kind kind;
  bool (*parse)(std::string_view text, std::int32_t* value);
  const char* isNot;
};

const NumberForm kNumberForms[] = {
    {Kind::Date, ParseCsvDate, "is not a possible date"},
    {Kind::Duration, ParseCsvDuration, "is not a duration"},
    {Kind::Count, ParseCsvCount, "is not a count (-9999 to 99999)"},
    {Kind::Clock, ParseCsvTime, "is not a time of day"},
};

// The form of a number kind; nullptr for text and Yes/No.
const NumberForm* NumberFormOf(Kind kind) {
  for (const NumberForm& form : kNumberForms) {
    if (form.kind == kind) return &form;
  }
  return nullptr;
}

// Parses a number cell of the form; false (reported as "<name>: "<cell>" is not ...") when
// it is no such number.
bool ParseNumberCell(Import* im, long line, const NumberForm& form, const char* name,
                     const std::string& cell, std::int32_t* v) {
  if (form.parse(cell, v)) return true;
  Bad(im, line, std::string(name) + ": \"" + cell + "\" " + form.isNot);
  return false;
}

bool FlynoteCell(Import* im, long line, const Column& c, const std::string& cell, void* record) {
  if (c.kind == Kind::Text) {
    SetText(record, c,
            TextValue(im, line, c.name, cell, static_cast<std::size_t>(c.capacity), false));
    return true;
  }
  if (c.kind == Kind::Bool) {
    bool v;
    if (!ParseCsvBool(cell, &v)) {
      Bad(im, line, std::string(c.name) + ": \"" + cell + "\" is not Yes or No");
      return false;
    }
    static_cast<unsigned char*>(record)[c.offset] = v ? 1 : 0;
    return true;
  }
  const NumberForm* form = NumberFormOf(c.kind);
  std::int32_t v;
  if (form == nullptr || !ParseNumberCell(im, line, *form, c.name, cell, &v)) return false;
  SetInt(record, c, v);
  return true;
}

// An aircraft of the file: added unless it is on file or already in the file.
void AddAircraft(Import* im, long line, const AircraftRecord& a) {
  std::string key = IdKey(a.AircraftId.view());
  if (key.empty()) {
    Bad(im, line, "the aircraft has no identification");
    return;
  }
  if (im->aircraftOnFile.count(key) != 0) return;
  if (im->newAircraftAt.count(key) != 0) {
    Note(im, line, "the aircraft " + key + " is listed twice; the first is taken");
    return;
  }
  im->newAircraftAt[key] = im->newAircraft.size();
  im->newAircraft.push_back(a);
}

// The aircraft a flight names, on file or new; nullptr when neither.
const AircraftRecord* KnownAircraft(Import* im, std::string_view id) {
  std::string key = IdKey(id);
  auto onFile = im->aircraftOnFile.find(key);
  if (onFile != im->aircraftOnFile.end()) return &onFile->second;
  auto added = im->newAircraftAt.find(key);
  if (added != im->newAircraftAt.end()) return &im->newAircraft[added->second];
  return nullptr;
}

// Counts the flight and appends it, unless it stands for a flight on file (defined below).
void AddFlight(Import* im, long line, const FlightRecord& f);

// Every mapped cell of a FLYNOTE row into the record; false when any was wrong (each
// reported).
bool FlynoteCells(Import* im, const std::vector<std::string>& cells, long line,
                  const Column* columns, void* record) {
  bool ok = true;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    int k = im->columnOf[i];
    if (k >= 0 && !FlynoteCell(im, line, columns[k], cells[i], record)) ok = false;
  }
  return ok;
}

void FlynoteAircraftRow(Import* im, const std::vector<std::string>& cells, long line) {
  AircraftRecord a;
  std::memset(&a, 0, sizeof a);
  if (FlynoteCells(im, cells, line, kAircraftColumns, &a)) AddAircraft(im, line, a);
}

void FlynoteFlightRow(Import* im, const std::vector<std::string>& cells, long line) {
  FlightRecord f;
  BlankFlight(&f);
  if (!FlynoteCells(im, cells, line, kFlightColumns, &f)) return;
  if (IdKey(f.AircraftId.view()).empty()) {
    Bad(im, line, "AircraftId is empty");
    return;
  }
  // A flight in an aircraft the file does not list brings its aircraft along.
  if (KnownAircraft(im, f.AircraftId.view()) == nullptr) {
    AircraftRecord a;
    std::memset(&a, 0, sizeof a);
    a.AircraftId.assign(platform::TrimBlanksRight(f.AircraftId.view()));
    a.MakeModel.assign(platform::TrimBlanksRight(f.MakeModel.view()));
    a.Category.assign(platform::TrimBlanksRight(f.Category.view()));
    a.Class.assign(platform::TrimBlanksRight(f.Class.view()));
    AddAircraft(im, line, a);
  }
  AddFlight(im, line, f);
}

// The cells of another program's row by field; false (reported) for a wrong value.
struct GenericRow {
  std::string text[gCount];
  bool has[gCount] = {};
};

// A number of the kind from the row's field, 0 where the row has none.
bool GenericNumber(Import* im, long line, const GenericRow& row, int field, const char* name,
                   Kind kind, std::int32_t* v) {
  *v = 0;
  if (!row.has[field]) return true;
  return ParseNumberCell(im, line, *NumberFormOf(kind), name, row.text[field], v);
}

bool GenericDuration(Import* im, long line, const GenericRow& row, int field, const char* name,
                     std::int32_t* v) {
  return GenericNumber(im, line, row, field, name, Kind::Duration, v);
}

bool GenericCount(Import* im, long line, const GenericRow& row, int field, const char* name,
                  std::int32_t* v) {
  return GenericNumber(im, line, row, field, name, Kind::Count, v);
}

void SplitRoute(std::string_view route, std::vector<std::string>* points) {
  points->clear();
  std::string cur;
  for (char c : route) {
    if (c == ' ' || c == ',' || c == '-' || c == '\t' || c == ';') {
      if (!cur.empty()) points->push_back(cur);
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  if (!cur.empty()) points->push_back(cur);
}

// Where a role's times lie in the flight record (packed: set through memcpy, never through
// pointers to its fields); solo has no simulated time.
struct RoleFields {
  std::size_t day, night, xc, actual, simulated;
};

const RoleFields kRoleFields[4] = {
    {offsetof(FlightRecord, PicDay), offsetof(FlightRecord, PicNight),
     offsetof(FlightRecord, PicXCountry), offsetof(FlightRecord, PicActual),
     offsetof(FlightRecord, PicSimulated)},
    {offsetof(FlightRecord, SicDay), offsetof(FlightRecord, SicNight),
     offsetof(FlightRecord, SicXCountry), offsetof(FlightRecord, SicActual),
     offsetof(FlightRecord, SicSimulated)},
    {offsetof(FlightRecord, DualDay), offsetof(FlightRecord, DualNight),
     offsetof(FlightRecord, DualXCountry), offsetof(FlightRecord, DualActual),
     offsetof(FlightRecord, DualSimulated)},
    {offsetof(FlightRecord, SoloDay), offsetof(FlightRecord, SoloNight),
     offsetof(FlightRecord, SoloXCountry), offsetof(FlightRecord, SoloActual), 0},
};

void Put(FlightRecord* f, std::size_t offset, std::int32_t v) {
  std::memcpy(reinterpret_cast<char*>(f) + offset, &v, sizeof v);
}

// A role's time split as the flight's: its night, instrument and cross-country parts are the
// flight's, as far as the role's time reaches.
struct RoleSplit {
  std::int32_t day, night, xc, imc, sim;
};

RoleSplit SplitRole(std::int32_t role, std::int32_t night, std::int32_t xc, std::int32_t imc,
                    std::int32_t sim) {
  // A negative time (a correction) is not split.
  auto part = [role](std::int32_t v) { return std::clamp<std::int32_t>(v, 0, std::max(role, 0)); };
  std::int32_t n = part(night);
  return {role - n, n, part(xc), part(imc), part(sim)};
}

// The row's cells sorted by the fields the header gave them.
GenericRow RowByField(const Import& im, const std::vector<std::string>& cells) {
  GenericRow row;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    int field = im.columnOf[i];
    if (field < 0 || field == gNotCarried) continue;
    row.text[field] = cells[i];
    row.has[field] = true;
  }
  return row;
}

// The flight of another program's row, all but the aircraft's data; false (reported) for
// a wrong value.
bool GenericFlight(Import* im, long line, const GenericRow& row, FlightRecord* out) {
  FlightRecord& f = *out;
  BlankFlight(&f);
  bool ok = true;
  std::int32_t date = -1;
  if (Trim(row.text[gDate]).empty() || !ParseCsvDate(row.text[gDate], &date)) {
    Bad(im, line, "Date: \"" + row.text[gDate] + "\" is not a possible date");
    ok = false;
  }
  f.Date = date;
  std::int32_t total, pic, sic, dual, solo, night, xc, imc, sim;
  ok &= GenericDuration(im, line, row, gTotal, "total time", &total);
  ok &= GenericDuration(im, line, row, gPic, "PIC", &pic);
  ok &= GenericDuration(im, line, row, gSic, "SIC", &sic);
  ok &= GenericDuration(im, line, row, gDual, "dual received", &dual);
  ok &= GenericDuration(im, line, row, gSolo, "solo", &solo);
  ok &= GenericDuration(im, line, row, gNight, "night", &night);
  ok &= GenericDuration(im, line, row, gXc, "cross-country", &xc);
  ok &= GenericDuration(im, line, row, gImc, "actual instrument", &imc);
  ok &= GenericDuration(im, line, row, gSim, "simulated instrument", &sim);
  std::int32_t landings, fsDay, fsNight, approaches;
  ok &= GenericCount(im, line, row, gLandings, "landings", &landings);
  ok &= GenericCount(im, line, row, gFsDay, "day full-stop landings", &fsDay);
  ok &= GenericCount(im, line, row, gFsNight, "night full-stop landings", &fsNight);
  ok &= GenericCount(im, line, row, gApproaches, "approaches", &approaches);
  // Approach cells of the two-table layout: "count;name;runway;airport;remark".
  for (int g = gApproach1; g <= gApproach6; ++g) {
    std::string cell = Trim(row.text[g]);
    if (cell.empty()) continue;
    std::int32_t n;
    if (!ParseCsvCount(cell.substr(0, cell.find(';')), &n)) {
      Bad(im, line,
          "Approach" + std::to_string(g - gApproach1 + 1) + ": \"" + cell +
              "\" does not start with a count");
      ok = false;
    } else {
      approaches += n;
    }
  }
  std::int32_t timeOut = -1, timeIn = -1;
  if (!ParseCsvTime(row.text[gTimeOut], &timeOut)) {
    Bad(im, line, "TimeOut: \"" + row.text[gTimeOut] + "\" is not a time of day");
    ok = false;
  }
  if (!ParseCsvTime(row.text[gTimeIn], &timeIn)) {
    Bad(im, line, "TimeIn: \"" + row.text[gTimeIn] + "\" is not a time of day");
    ok = false;
  }
  std::string tail = TextValue(im, line, "aircraft", row.text[gTail], 8, true);
  if (tail.empty()) {
    Bad(im, line, "the aircraft's identification is empty");
    ok = false;
  }
  if (!ok) return false;

  f.AircraftId.assign(tail);
  f.FlightTime = total;
  f.DepartureTime = timeOut;
  f.ArrivalTime = timeIn;
  const std::int32_t roleTime[4] = {pic, sic, dual, solo};
  for (int k = 0; k < 4; ++k) {
    RoleSplit r = SplitRole(roleTime[k], night, xc, imc, sim);
    const RoleFields& at = kRoleFields[k];
    Put(&f, at.day, r.day);
    Put(&f, at.night, r.night);
    Put(&f, at.xc, r.xc);
    Put(&f, at.actual, r.imc);
    if (at.simulated != 0) Put(&f, at.simulated, r.sim);
  }
  f.LandingsNight = fsNight;
  // Day landings: all landings but the night ones (no fewer than none unless the landings
  // are a negative correction), and at least the day full stops given.
  std::int32_t day = row.has[gLandings] ? landings - fsNight : 0;
  if (landings >= 0) day = std::max(day, 0);
  if (!Trim(row.text[gFsDay]).empty()) day = std::max(day, fsDay);
  f.LandingsDay = day;
  if (imc > 0) {
    f.ApproachesActual = approaches;
  } else {
    f.ApproachesSimulated = approaches;
  }

  // The route: From and To columns first, the points of the route between them.
  std::string from = TextValue(im, line, "From", row.text[gFrom], 64, true);
  std::string to = TextValue(im, line, "To", row.text[gTo], 64, true);
  std::vector<std::string> points;
  SplitRoute(TextValue(im, line, "route", row.text[gRoute], 255, true), &points);
  if (from.empty() && to.empty() && points.size() == 1) {
    from = to = points.front();  // a local flight
    points.clear();
  }
  if (from.empty() && !points.empty()) {
    from = points.front();
    points.erase(points.begin());
  } else if (!points.empty() && points.front() == from) {
    points.erase(points.begin());
  }
  if (to.empty() && !points.empty()) {
    to = points.back();
    points.pop_back();
  } else if (!points.empty() && points.back() == to) {
    points.pop_back();
  }
  std::string via;
  for (const std::string& p : points) via += (via.empty() ? "" : " ") + p;
  auto cut = [&](std::string s, std::size_t cap, const char* what) {
    if (s.size() > cap) {
      Note(im, line, std::string(what) + " cut to " + std::to_string(cap) + " characters");
      s.resize(cap);
    }
    return s;
  };
  f.From.assign(cut(from, 6, "From"));
  f.To.assign(cut(to, 6, "To"));
  f.Via.assign(cut(via, 30, "Via"));
  f.Remarks.assign(TextValue(im, line, "remarks", row.text[gComments], 65, false));

  // A sum of the file may be more than one field of the table holds, which would keep
  // only its first digits.
  for (const Column& c : kFlightColumns) {
    if (c.kind != Kind::Duration && c.kind != Kind::Count) continue;
    std::int32_t v = GetInt(&f, c);
    bool fits = c.kind == Kind::Duration ? v >= kCsvLeastMinutes && v <= kCsvMostMinutes
                                         : v >= kCsvLeastCount && v <= kCsvMostCount;
    if (!fits) {
      Bad(im, line,
          std::string(c.name) + ": " +
              (c.kind == Kind::Duration ? FormatHoursMinutes(v) : std::to_string(v)) +
              " does not fit in the logbook's field");
      ok = false;
    }
  }
  return ok;
}

void GenericFlightRow(Import* im, const std::vector<std::string>& cells, long line) {
  GenericRow row = RowByField(*im, cells);
  FlightRecord f;
  if (!GenericFlight(im, line, row, &f)) return;
  std::string tail = platform::TrimBlanksRight(f.AircraftId.view());

  // The aircraft: on file, in the file's aircraft table, or new from this row.
  const AircraftRecord* known = KnownAircraft(im, tail);
  if (known == nullptr) {
    AircraftRecord a;
    std::memset(&a, 0, sizeof a);
    a.AircraftId.assign(tail);
    a.MakeModel.assign(TextValue(im, line, "model", row.text[gModel], 12, true));
    int category = 0, cls = 0;
    std::string catClass = row.has[gAltCatClass] && !Trim(row.text[gAltCatClass]).empty()
                               ? row.text[gAltCatClass]
                               : row.text[gCatClass];
    ClassFromName(catClass, kClassNames, std::size(kClassNames), &category, &cls);
    if (!Trim(catClass).empty() && category == 0) {
      Note(im, line, "the category/class \"" + catClass + "\" has no FLYNOTE code");
    }
    a.Category.assign(CodeText(category));
    a.Class.assign(CodeText(cls));
    AddAircraft(im, line, a);
    known = KnownAircraft(im, tail);
  }
  if (known != nullptr) {
    f.MakeModel = known->MakeModel;
    f.Category = known->Category;
    f.Class = known->Class;
    f.Tags = known->Tags;
  }
  AddFlight(im, line, f);
}

// ---------------------------------------------------------------------------------------
// Flights of the file that are on file already

// A text field as the import reads back what the export wrote of it: without blanks at
// either end, through UTF-8 and back; upper-cased for the bucket.
void AppendComparedText(std::string_view field, std::size_t capacity, bool upper,
                        std::string* key) {
  bool plain = true;
  for (char ch : field) plain &= ch >= 0x20 && ch < 0x7F;
  if (plain) {
    std::string_view t = Stripped(field, true);
    key->push_back(static_cast<char>(t.size()));
    std::size_t at = key->size();
    key->append(t);
    if (upper) {
      for (std::size_t i = at; i < key->size(); ++i) {
        char& ch = (*key)[i];
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
      }
    }
    return;
  }
  std::string t = Utf8ToCp437(Trim(Cp437ToUtf8(Stripped(field, false))), nullptr);
  if (t.size() > capacity) t.resize(capacity);
  t = Trim(t);
  if (upper) t = Upper(t);
  key->push_back(static_cast<char>(t.size()));
  *key += t;
}

// The fields every layout carries exactly: the date (any negative one is none), the
// aircraft and the flight time.
std::uint64_t BucketOf(const FlightRecord& f) {
  std::string key;
  std::int32_t numbers[2] = {f.Date < 0 ? -1 : f.Date, f.FlightTime};
  key.append(reinterpret_cast<const char*>(numbers), sizeof numbers);
  AppendComparedText(f.AircraftId.view(), 8, true, &key);
  std::uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (char ch : key) {
    h ^= static_cast<unsigned char>(ch);
    h *= 1099511628211ull;
  }
  return h;
}

// The flight as the file's layout carries it: for another program's layout, written into
// the fields of the file's header and read back as a row of the file.
bool Project(Import* im, const FlightRecord& f, FlightRecord* out) {
  GenericRow row;
  LayoutCells(f, im->compare.has, row.text);
  for (int g = 0; g < gCount; ++g) {
    row.has[g] = im->compare.has[g];
    if (!row.has[g]) row.text[g].clear();
  }
  ++im->quiet;
  bool ok = GenericFlight(im, 0, row, out);
  --im->quiet;
  return ok;
}

// What a flight is compared by: every field the file's columns give, as the import reads
// them. False when the flight cannot be carried by the file's layout.
bool ComparisonKey(Import* im, const FlightRecord& f, std::string* key) {
  key->clear();
  FlightRecord projected;
  const FlightRecord* r = &f;
  if (im->compare.generic) {
    if (!Project(im, f, &projected)) return false;
    r = &projected;
  }
  for (std::size_t k = 0; k < std::size(kFlightColumns); ++k) {
    if (!im->compare.column[k]) continue;
    const Column& c = kFlightColumns[k];
    if (c.kind == Kind::Text) {
      AppendComparedText(TextOf(r, c), static_cast<std::size_t>(c.capacity), false, key);
      continue;
    }
    std::int32_t v = GetInt(r, c);
    if ((c.kind == Kind::Date || c.kind == Kind::Clock) && v < 0) v = -1;  // none
    key->append(reinterpret_cast<const char*>(&v), sizeof v);
  }
  return true;
}

// Sets what flights are compared by from the flights header just mapped.
void CompareByHeader(Import* im) {
  im->compare = Comparison();
  im->onFile.keys.clear();
  if (im->format == CsvFormat::Flynote) {
    for (int k : im->columnOf) {
      if (k >= 0) im->compare.column[k] = true;
    }
    return;
  }
  im->compare.generic = true;
  for (int g : im->columnOf) {
    if (g >= 0 && g != gNotCarried) im->compare.has[g] = true;
  }
  // The make, model, class and tags of a flight of these layouts come from its aircraft.
  for (std::size_t k = 0; k < std::size(kFlightColumns); ++k) {
    const char* name = kFlightColumns[k].name;
    im->compare.column[k] = std::strcmp(name, "MakeModel") != 0 &&
                            std::strcmp(name, "Category") != 0 && std::strcmp(name, "Class") != 0 &&
                            std::strcmp(name, "Tags") != 0;
  }
}

// The comparison key of flight i on file: worked out again each time, or kept where the
// flight shares its bucket with others and may be looked at for several flights of the file.
const std::pair<bool, std::string>& OnFileKey(Import* im, std::uint32_t i, bool keep) {
  if (keep) {
    auto found = im->onFile.keys.find(i);
    if (found != im->onFile.keys.end()) return found->second;
  }
  std::pair<bool, std::string>& entry = im->onFile.lastKey;
  entry.first = false;
  entry.second.clear();
  store::Select(logbook::kFlightArea);
  store::GO(im->onFile.record[i]);
  if (store::ErrorCode != 0) {
    if (!im->writeFailed) {
      im->writeFailed = true;
      im->writeError =
          std::string(store::ErrorMessage(store::ErrorCode)) + " while reading the flights on file";
    }
    return entry;
  }
  FlightRecord f = logbook::Flight;
  entry.first = ComparisonKey(im, f, &entry.second);
  if (!keep) return entry;
  return im->onFile.keys.emplace(i, entry).first->second;
}

// True when a flight on file equals the flight and does not yet stand for another flight
// of the file; it then stands for this one. So as many equal flights of a file are skipped
// as there are on file.
bool TakeFlightOnFile(Import* im, const FlightRecord& f) {
  OnFile& on = im->onFile;
  if (on.record.empty()) return false;
  std::uint64_t bucket = BucketOf(f);
  auto first = std::lower_bound(on.buckets.begin(), on.buckets.end(),
                                std::make_pair(bucket, std::uint32_t{0}));
  auto last = first;
  while (last != on.buckets.end() && last->first == bucket) ++last;
  if (first == last) return false;
  std::string& key = on.fileKey;
  if (!ComparisonKey(im, f, &key)) return false;
  bool keep = last - first > 1;
  for (auto it = first; it != last; ++it) {
    std::uint32_t i = it->second;
    if (on.matched[i]) continue;
    const std::pair<bool, std::string>& other = OnFileKey(im, i, keep);
    if (other.first && other.second == key) {
      on.matched[i] = true;
      return true;
    }
  }
  return false;
}

std::string FlightNamed(const FlightRecord& f) {
  std::string text = "the flight of " + FormatIsoDate(f.Date) + " in " + IdKey(f.AircraftId.view());
  std::string from = Cp437ToUtf8(Trim(f.From.view())), to = Cp437ToUtf8(Trim(f.To.view()));
  if (!from.empty() || !to.empty()) text += " from " + from + " to " + to;
  return text + ", " + FormatHoursMinutes(f.FlightTime);
}

void AddFlight(Import* im, long line, const FlightRecord& f) {
  ++im->result->flights;
  if (TakeFlightOnFile(im, f)) {
    // A dry run names every one; an import the first few, and the summary counts them all.
    ++im->result->duplicates;
    std::string note = FlightNamed(f) + ", is on file already and is skipped";
    if (im->dryRun) {
      Tell(im, "line " + std::to_string(line) + ": " + note);
    } else if (im->result->duplicates <= kDuplicatesNamed) {
      Note(im, line, note);
    }
    return;
  }
  // Written straight to the copy of the flight table, which is thrown away unless every
  // row turns out good: a large file never has to be held.
  if (im->writing && !im->writeFailed && !AppendFlight(f, &im->writeError)) {
    im->writeFailed = true;
  }
  ++im->result->imported;
  if (im->progress && im->result->imported % kProgressEvery == 0) {
    im->progress("rows checked", im->result->imported, 0);
  }
}

void ForeFlightAircraftRow(Import* im, const std::vector<std::string>& cells, long line) {
  GenericRow row = RowByField(*im, cells);
  AircraftRecord a;
  std::memset(&a, 0, sizeof a);
  std::string id = TextValue(im, line, "AircraftID", row.text[gTail], 8, true);
  if (id.empty()) {
    Bad(im, line, "AircraftID is empty");
    return;
  }
  a.AircraftId.assign(id);
  std::string model = Trim(row.text[gTypeCode]);
  if (model.empty()) model = Trim(row.text[gModel]);
  if (model.empty()) model = Trim(row.text[gMake]);
  a.MakeModel.assign(TextValue(im, line, "model", model, 12, true));
  int category = 0, cls = 0;
  ClassFromName(row.text[gCategory], kCategoryNames, std::size(kCategoryNames), &category, &cls);
  ClassFromName(row.text[gClass], kClassNames, std::size(kClassNames), &category, &cls);
  ClassFromName(row.text[gEquipment], kCategoryNames + 5, 4, &category, &cls);
  // A tailwheel aircraft gets the pilot's tailwheel tag, so its flights count for tailwheel
  // currency as the aircraft form's tags make them count.
  std::string gear = HeaderKey(Trim(row.text[gGear]));
  bool tailwheel =
      gear == "fc" || gear == "rc" || gear == "fixedtailwheel" || gear == "retractabletailwheel";
  if (tailwheel && !im->tailwheelTag.empty()) a.Tags.assign(im->tailwheelTag);
  if (category == 0 && !(Trim(row.text[gCategory]).empty() && Trim(row.text[gClass]).empty())) {
    Note(im, line,
         "the category \"" + row.text[gCategory] + "\" and class \"" + row.text[gClass] +
             "\" have no FLYNOTE code");
  }
  a.Category.assign(CodeText(category));
  a.Class.assign(CodeText(cls));
  AddAircraft(im, line, a);
}

// ForeFlight puts a row of value types under a table's marker in older files.
bool TypeRow(const std::vector<std::string>& cells) {
  static const char* kTypes[] = {"text",   "hhmm",    "decimal",  "boolean",      "date",
                                 "number", "integer", "datetime", "packeddetail", "time"};
  bool any = false;
  for (const std::string& c : cells) {
    std::string k = HeaderKey(Trim(c));
    if (k.empty()) continue;
    bool type = false;
    for (const char* t : kTypes) type = type || k == t;
    if (!type) return false;
    any = true;
  }
  return any;
}

// A row of a two-table file: a table's marker, a type row, a header, a record, or a blank.
void SectionRow(Import* im, const std::vector<std::string>& cells, long line) {
  std::string first = HeaderKey(Trim(cells.empty() ? std::string() : cells[0]));
  bool marker = true;
  for (std::size_t i = 1; i < cells.size(); ++i) marker = marker && Trim(cells[i]).empty();
  if (marker && first == "aircrafttable") {
    im->section = Section::Aircraft;
    im->wantHeader = true;
    return;
  }
  if (marker && first == "flightstable") {
    im->section = Section::Flights;
    im->wantHeader = true;
    return;
  }
  if (BlankRow(cells)) return;
  if (im->section == Section::None) {
    Bad(im, line, "a row outside the aircraft and flights tables");
    return;
  }
  bool ff = im->format == CsvFormat::ForeFlight;
  if (im->wantHeader) {
    if (ff && TypeRow(cells)) return;
    im->wantHeader = false;
    bool ok;
    if (im->section == Section::Aircraft) {
      ok = ff ? MapHeader(im, cells, line, kFfAircraftHeaders, std::size(kFfAircraftHeaders),
                          {gTail}, {"AircraftID"})
              : MapFlynoteHeader(im, cells, line, kAircraftColumns, std::size(kAircraftColumns),
                                 {"AircraftId"});
    } else {
      ok = ff ? MapHeader(im, cells, line, kFfFlightHeaders, std::size(kFfFlightHeaders),
                          {gDate, gTail}, {"Date", "AircraftID"})
              : MapFlynoteHeader(im, cells, line, kFlightColumns, std::size(kFlightColumns),
                                 {"Date", "AircraftId", "FlightTime"});
      if (ok) CompareByHeader(im);
    }
    // Without its header the table's rows cannot be read.
    if (!ok) im->header.clear();
    return;
  }
  if (im->header.empty() || !RightCellCount(im, cells, line)) return;
  if (im->section == Section::Aircraft) {
    ff ? ForeFlightAircraftRow(im, cells, line) : FlynoteAircraftRow(im, cells, line);
  } else {
    ff ? GenericFlightRow(im, cells, line) : FlynoteFlightRow(im, cells, line);
  }
}

bool HasKey(const std::vector<std::string>& cells, const char* key) {
  for (const std::string& c : cells) {
    if (HeaderKey(Trim(c)) == key) return true;
  }
  return false;
}

bool HasSynonym(const std::vector<std::string>& cells, int field) {
  for (const Synonym& s : kMfbFlightHeaders) {
    if (s.field == field && HasKey(cells, s.key)) return true;
  }
  return false;
}

// What is on file: the flights' comparison keys and the aircraft.
bool LoadOnFile(Import* im, std::string* error) {
  if (!OpenTablesQuietly(false, error)) return false;
  store::Select(logbook::kFlightArea);
  if (store::InUse()) {
    OnFile& on = im->onFile;
    on.record.reserve(static_cast<std::size_t>(store::RecCount()));
    on.buckets.reserve(static_cast<std::size_t>(store::RecCount()));
    for (store::GoTop(); !store::Eof() && store::ErrorCode == 0; store::SKIP(1)) {
      auto i = static_cast<std::uint32_t>(on.record.size());
      on.record.push_back(store::RecNo());
      on.buckets.emplace_back(BucketOf(logbook::Flight), i);
    }
    std::sort(on.buckets.begin(), on.buckets.end());
    on.matched.assign(on.record.size(), false);
  }
  logbook::PilotRecord pilot;
  ReadPilot(&pilot);
  im->tailwheelTag = Trim(pilot.TailwheelTag.view());
  std::vector<AircraftRecord> aircraft;
  bool ok = store::ErrorCode == 0 && ReadAircraft(&aircraft, error);
  if (store::ErrorCode != 0 && error->empty()) {
    *error = std::string(store::ErrorMessage(store::ErrorCode)) + " while reading the logbook";
  }
  for (const AircraftRecord& a : aircraft) {
    im->aircraftOnFile.emplace(IdKey(a.AircraftId.view()), a);
  }
  // A dry run compares with the flight table itself; an import with its copy.
  if (!ok || !im->dryRun) store::CloseDatabases();
  return ok;
}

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
      return FormatIsoDate(GetInt(record, c));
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

// Which fields a layout's columns carry.
template <std::size_t N>
void LayoutHas(const LayoutColumn (&columns)[N], bool has[gCount]) {
  std::fill(has, has + gCount, false);
  for (const LayoutColumn& c : columns) has[c.field] = c.field != gNotCarried;
}

template <std::size_t N>
void AddLayoutHeader(CsvWriter* w, const LayoutColumn (&columns)[N]) {
  std::vector<std::string> cells;
  for (const LayoutColumn& c : columns) cells.push_back(c.header);
  CsvAddRow(w, cells);
}

template <std::size_t N>
void AddLayoutRows(CsvWriter* w, const LayoutColumn (&columns)[N],
                   const std::vector<FlightRecord>& flights) {
  bool has[gCount];
  LayoutHas(columns, has);
  std::vector<std::string> cells;
  std::string text[gCount];
  for (const FlightRecord& f : flights) {
    for (std::string& t : text) t.clear();
    LayoutCells(f, has, text);
    cells.clear();
    for (const LayoutColumn& c : columns) {
      cells.push_back(c.field == gNotCarried ? std::string() : text[c.field]);
    }
    CsvAddRow(w, cells);
  }
}

void ExportMyFlightbook(CsvWriter* w) { AddLayoutHeader(w, kMfbColumns); }

// What comes before the flights' rows (AddLayoutRows of kFfFlightColumns).
void ExportForeFlight(CsvWriter* w, const std::vector<AircraftRecord>& aircraft) {
  CsvAddRow(w, {kForeFlightMark,
                "This row is required for importing into ForeFlight. Do not delete or modify."});
  CsvAddRow(w, {"Aircraft Table"});
  CsvAddRow(
      w, {"AircraftID", "EquipmentType", "TypeCode", "Year", "Make", "Model", "Category", "Class",
          "GearType", "EngineType", "Complex", "TAA", "HighPerformance", "Pressurized"});
  for (const AircraftRecord& a : aircraft) {
    int category = CodeIndex(a.Category.view(), logbook::kFirstCategory, logbook::kLastCategory);
    int cls = CodeIndex(a.Class.view(), logbook::kFirstClass, logbook::kLastClass);
    std::string model = TextCell(a.MakeModel.view());
    CsvAddRow(
        w, {TextCell(a.AircraftId.view()), category == 5 ? "ftd" : "aircraft", model, "", "", model,
            CategoryLongName(category), ClassShortName(category, cls), "", "", "", "", "", ""});
  }
  CsvAddRow(w, {""});
  CsvAddRow(w, {"Flights Table"});
  AddLayoutHeader(w, kFfFlightColumns);
}

}  // namespace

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
  return "";
}

bool ExportCsv(const std::string& file, CsvFormat format, ExportResult* result, std::string* error,
               ExchangeProgress progress) {
  *result = ExportResult();
  error->clear();
  // The flights are walked in date order a batch at a time, each batch's rows written as
  // they are made: only the record numbers in that order grow with the logbook.
  std::vector<std::int32_t> order;
  std::vector<AircraftRecord> aircraft;
  bool ok = OpenTablesQuietly(QuietOpen::Read, error) && FlightsInDateOrder(&order, error) &&
            ReadAircraft(&aircraft, error);
  platform::OutputFile out;
  if (ok && !platform::OpenOutput(file, &out)) {
    *error = out.error;
    ok = false;
  }
  const long total = static_cast<long>(order.size());
  if (ok && progress) progress("flights read", total, total);
  CsvWriter w;
  switch (format) {
    case CsvFormat::Flynote:
      ExportFlynote(&w, aircraft);
      break;
    case CsvFormat::MyFlightbook:
      ExportMyFlightbook(&w);
      break;
    case CsvFormat::ForeFlight:
      ExportForeFlight(&w, aircraft);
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
        AddLayoutRows(&w, kMfbColumns, batch);
        break;
      case CsvFormat::ForeFlight:
        AddLayoutRows(&w, kFfFlightColumns, batch);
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

ImportStatus ImportCsv(const std::string& file, bool dryRun, ImportResult* result,
                       std::string* error, ExchangeProgress progress, ImportNote notes) {
  *result = ImportResult();
  error->clear();
  Import im;
  im.result = result;
  im.progress = progress;
  im.noteSink = notes;
  im.dryRun = dryRun;
  if (!OpenTablesQuietly(dryRun ? QuietOpen::ReadOrEmpty : QuietOpen::Write, error) ||
      !LoadOnFile(&im, error))
    return kImportFailed;

  CsvReader reader;
  if (int e = CsvOpen(&reader, file)) {
    *error = "DOS error " + std::to_string(e) + " while opening " + file;
    CsvClose(&reader);
    if (dryRun) store::CloseDatabases();
    return kImportFailed;
  }
  if (!dryRun) {
    if (!BeginAppend(error)) {
      CsvClose(&reader);
      return kImportFailed;
    }
    im.writing = true;
  }
  std::vector<std::string> cells;
  long line = 0;
  std::string readError;
  bool first = true;
  bool sections = false;
  while (CsvNextRow(&reader, &cells, &line, &readError)) {
    if (first) {
      if (BlankRow(cells)) continue;
      first = false;
      std::string mark = Trim(cells[0]);
      if (mark.compare(0, std::strlen(kForeFlightMark), kForeFlightMark) == 0) {
        im.format = CsvFormat::ForeFlight;
        sections = true;
      } else if (mark.compare(0, std::strlen(kFlynoteMark), kFlynoteMark) == 0) {
        im.format = CsvFormat::Flynote;
        sections = true;
      } else if (HasKey(cells, "flighttime") && HasKey(cells, "picday")) {
        // FLYNOTE's flights table on its own.
        im.format = CsvFormat::Flynote;
        im.section = Section::Flights;
        if (!MapFlynoteHeader(&im, cells, line, kFlightColumns, std::size(kFlightColumns),
                              {"Date", "AircraftId", "FlightTime"})) {
          break;
        }
      } else if (HasSynonym(cells, gDate) && HasSynonym(cells, gTail)) {
        im.format = CsvFormat::MyFlightbook;
        im.section = Section::Flights;
        if (!MapHeader(&im, cells, line, kMfbFlightHeaders, std::size(kMfbFlightHeaders),
                       {gDate, gTail, gTotal}, {"Date", "Tail Number", "Total Flight Time"})) {
          break;
        }
      } else {
        Bad(&im, line, "unknown format: the first row is none of the known headers");
        break;
      }
      if (!sections) CompareByHeader(&im);
      result->format = im.format;
      continue;
    }
    if (sections) {
      SectionRow(&im, cells, line);
    } else if (!BlankRow(cells) && RightCellCount(&im, cells, line)) {
      im.format == CsvFormat::Flynote ? FlynoteFlightRow(&im, cells, line)
                                      : GenericFlightRow(&im, cells, line);
    }
  }
  CsvClose(&reader);
  if (dryRun) store::CloseDatabases();
  result->format = im.format;
  if (!readError.empty()) Bad(&im, line, readError);
  if (first && im.badRows == 0) Bad(&im, 1, "unknown format: the file is empty");
  if (im.badRows > static_cast<long>(result->errors.size())) {
    result->errors.push_back("... " +
                             std::to_string(im.badRows - static_cast<long>(result->errors.size())) +
                             " more bad rows");
  }
  if (!dryRun && result->duplicates > kDuplicatesNamed) {
    Tell(&im, "... and " + std::to_string(result->duplicates - kDuplicatesNamed) +
                  " more flights on file already, skipped");
  }
  result->aircraftAdded = static_cast<long>(im.newAircraft.size());
  if (im.badRows > 0) {
    AbortAppend();
    result->imported = 0;
    result->aircraftAdded = 0;
    return kImportBadInput;
  }
  if (im.writeFailed) {
    AbortAppend();
    *error = im.writeError;
    return kImportFailed;
  }
  if (dryRun) return kImportDone;
  if (progress) progress("flights being committed", result->imported, result->imported);
  if (!CommitAppend(im.newAircraft, error)) return kImportFailed;
  return kImportDone;
}

}  // namespace app
