#include "app/exchange_csv.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "app/backup.h"
#include "app/csv.h"
#include "app/exchange_store.h"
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
  if (category == 5) return "FTD";  // a ground trainer, whatever aircraft it stands for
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
  // Landings counted otherwise: all day or all night landings, and the four columns of
  // full stops and touch-and-goes of the newer two-table files.
  gDayLandings,
  gNightLandings,
  gNewFsDay,
  gNewFsNight,
  gNewTgDay,
  gNewTgNight,
  gLegs,  // the legs a row sums: its points stay in the route
  // Time with no field of its own: kept in a custom column of the pilot's.
  gGroundSim,
  gCfi,
  gGroundTraining,
  gExtraTime1,
  gExtraTime2,
  gExtraTime3,
  gExtraTime4,
  gExtraTime5,
  gRepeat,      // a column repeating another in another form: read once
  gOwnNumber,   // a program's own number of a record: nothing of the flight
  gLeftOut,     // left out by the pilot's column map
  gNotCarried,  // a column with no field: reported with what it holds
  gCount
};

constexpr int kFirstCustomTime = gGroundSim;
constexpr int kLastCustomTime = gExtraTime5;
constexpr int kCustomTimes = kLastCustomTime - kFirstCustomTime + 1;

// The name a custom column gets for each kind of time (the extra ones are named by their
// header).
const char* DefaultCustomName(int field) {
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
    {"Ground Simulator", gGroundSim},
    {"Dual Received", gDual},
    {"CFI", gCfi},
    {"SIC", gSic},
    {"PIC", gPic},
    {"Solo Time", gSolo},
    {"Route", gRoute},
    {"Comments", gComments},
};

// The flights header of the two-table program's current template, as far as FLYNOTE has
// fields for it; the custom columns follow as "[Hours]NAME" columns.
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
    {"Takeoff Day", gNotCarried},
    {"Takeoff Night", gNotCarried},
    {"Landing Full-Stop Day", gNotCarried},
    {"Landing Full-Stop Night", gNewFsNight},
    {"Landing Touch-and-Go Day", gNewTgDay},
    {"Landing Touch-and-Go Night", gNotCarried},
    {"ActualInstrument", gImc},
    {"SimulatedInstrument", gSim},
    {"GroundTraining", gGroundTraining},
    {"Approach1", gApproach1},
    {"DualGiven", gCfi},
    {"DualReceived", gDual},
    {"SimulatedFlight", gGroundSim},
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
    {"displaytail", gRepeat},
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
    {"cfi", gCfi},
    {"dualgiven", gCfi},
    {"instrgiven", gCfi},
    {"groundsimulator", gGroundSim},
    {"ftd", gGroundSim},
    {"atd", gGroundSim},
    {"simulatedflight", gGroundSim},
    {"hold", gNotCarried},
    {"holds", gNotCarried},
    // The full export of the single-table program: the type code, the hours and minutes
    // repeating the decimal columns, its own numbers of flights and aircraft.
    {"icaomodel", gTypeCode},
    {"pic(hh:mm)", gRepeat},
    {"sictime(hh:mm)", gRepeat},
    {"cfitime(hh:mm)", gRepeat},
    {"totalflighttime(hh:mm)", gRepeat},
    {"flightid", gOwnNumber},
    {"aircraftid", gOwnNumber},
    // Spreadsheets kept like a paper logbook.
    {"aircraftmake&model", gModel},
    {"aircraftident", gTail},
    {"a/cident", gTail},
    {"routeofflight", gRoute},
    {"legs", gLegs},
    {"duration", gTotal},
    {"landingsday", gDayLandings},
    {"landingsnight", gNightLandings},
    {"instrument", gImc},
    {"approaches&type", gApproaches},
    {"secondincommand", gSic},
    {"pilotincommand", gPic},
    {"instructor", gCfi},
    {"simulator", gGroundSim},
    {"remarks/endorsements", gComments},
    {"ground", gGroundTraining},
    {"groundtraining", gGroundTraining},
    // The field-key export of a logbook of flights, aircraft and aircraft types.
    {"flightflightdate", gDate},
    {"aircraftaircraftid", gTail},
    {"aircrafttypemodel", gModel},
    {"aircrafttypetype", gTypeCode},
    {"aircrafttypeselectedaircraftclass", gCatClass},
    {"flightfrom", gFrom},
    {"flightto", gTo},
    {"flightroute", gRoute},
    {"flighttotaltime", gTotal},
    {"flightpic", gPic},
    {"flightsic", gSic},
    {"flightnight", gNight},
    {"flightcrosscountry", gXc},
    {"flightactualinstrument", gImc},
    {"flightsimulatedinstrument", gSim},
    {"flightsimulator", gGroundSim},
    {"flightdualgiven", gCfi},
    {"flightdualreceived", gDual},
    {"flightsolo", gSolo},
    {"flightdaylandings", gDayLandings},
    {"flightnightlandings", gNightLandings},
    {"flighttotalapproaches", gApproaches},
    {"flightremarks", gComments},
    // The crew logbook's export.
    {"mccdate", gDate},
    {"timetotal", gTotal},
    {"timepic", gPic},
    {"timesic", gSic},
    {"timedual", gDual},
    {"timeinstructor", gCfi},
    {"timenight", gNight},
    {"timeactual", gImc},
    {"timehood", gSim},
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
    {"dualgiven", gCfi},
    {"simulatedflight", gGroundSim},
    {"holds", gNotCarried},
    {"groundtraining", gGroundTraining},
    {"takeoffday", gNotCarried},
    {"takeoffnight", gNotCarried},
    {"daytakeoffs", gNotCarried},
    {"nighttakeoffs", gNotCarried},
    {"landingfull-stopday", gNewFsDay},
    {"landingfull-stopnight", gNewFsNight},
    {"landingtouch-and-goday", gNewTgDay},
    {"landingtouch-and-gonight", gNewTgNight},
};

const Synonym kFfAircraftHeaders[] = {
    {"aircraftid", gTail},
    {"typecode", gTypeCode},
    {"make", gMake},
    {"model", gModel},
    {"category", gCategory},
    {"class", gClass},
    {"equipmenttype", gEquipment},
    {"equiptype", gEquipment},
    {"geartype", gGear},
    {"aircraftclass", gClass},
    {"category/class", gCatClass},
};

enum class Section { None, Aircraft, Flights };

// A line of the pilot's column map: the file's header (as a key) and the field it stands
// for: a header of the known layouts, a custom column 1..5, or nothing.
struct MapEntry {
  std::string key;
  std::string target;  // a known header's key
  int slot = 0;        // a custom column
  bool leftOut = false;
  long line = 0;
  mutable bool used = false;  // a header of the file was read through it
};

// Time of a column with no field of its own, kept in a custom column of the pilot record.
struct CustomTime {
  std::string header;  // the file's
  std::string name;    // the custom column's name it goes under
  int slot = 0;        // 1..5 once it has one; -1: none was free
  bool fixed = false;  // the slot was given by the column map
  long long minutes = 0;
  bool named = false;  // this import named the column
};

// What a column of the flights header that goes into no field holds.
struct ColumnStat {
  long rows = 0;  // rows with a value
  bool counts = true, durations = true, flags = true;
  long long countSum = 0, minutesSum = 0;
  long marked = 0;
  std::int32_t lastMarked = -1;  // the latest date of a marked row
  bool noHome = false;           // time that found no custom column: the import stops
};

// Texts cut to a field's size: how many and on which lines.
struct CutTexts {
  std::string what;
  std::size_t capacity = 0;
  long count = 0;
  std::vector<long> lines;
};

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
  bool flightsHeader = false;  // a flights header was read
  long flightRows = 0;         // rows under it

  // The pilot's column map: header keys and what they stand for.
  std::vector<MapEntry> map;

  // The pilot record, with the custom columns this import names.
  PilotRecord pilot;
  bool pilotChanged = false;
  CustomTime custom[kCustomTimes];
  std::vector<ColumnStat> stats;  // per cell of the flights header
  std::vector<CutTexts> cuts;
  std::unordered_map<std::string, std::string> tailCutFrom;  // cut identification: the whole
  // The aircraft table's columns that go into no field, and how many aircraft fill each.
  std::vector<std::pair<std::string, long>> aircraftUncarried;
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

constexpr std::size_t kCutLinesNamed = 20;

// A text cut to its field's size: counted, its line kept for the report.
void CutText(Import* im, long line, const char* what, std::size_t capacity,
             std::string_view whole) {
  if (im->quiet > 0) return;
  im->result->cutTexts.push_back("line " + std::to_string(line) + ": " + what + " (" +
                                 std::to_string(capacity) + " kept of " +
                                 std::to_string(whole.size()) + "): " + Cp437ToUtf8(whole));
  CutTexts* cut = nullptr;
  for (CutTexts& c : im->cuts) {
    if (c.what == what) cut = &c;
  }
  if (cut == nullptr) {
    im->cuts.push_back(CutTexts());
    cut = &im->cuts.back();
    cut->what = what;
    cut->capacity = capacity;
  }
  ++cut->count;
  if (cut->lines.size() < kCutLinesNamed) cut->lines.push_back(line);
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
  for (char& ch : text) {
    if (ch == '\r' || ch == '\n' || ch == '\t') ch = ' ';  // a line break in a cell
  }
  if (text.size() > capacity) {
    CutText(im, line, what, capacity, text);
    text.resize(capacity);
  }
  return text;
}

// A cell's header as the layouts' headers are matched: case, blanks and underscores aside,
// and without the suffix of the aviation authority the column is for.
std::string ColumnKey(std::string_view cell) {
  std::string key = HeaderKey(Trim(cell));
  for (const char* suffix : {"(faa)", "(easa)"}) {
    std::size_t n = std::strlen(suffix);
    if (key.size() > n && key.compare(key.size() - n, n, suffix) == 0) {
      key.resize(key.size() - n);
      break;
    }
  }
  return key;
}

// Time columns of the two-table layout's newer files that have no field of their own: they
// go into custom columns under these names.
struct NamedTime {
  const char* key;
  const char* name;
};
const NamedTime kNamedTimes[] = {
    {"picus", "PICUS"},     {"multipilot", "MP"}, {"ifr", "IFR"},
    {"examiner", "EXAM"},   {"nvg", "NVG"},       {"groundtraininggiven", "GRNDG"},
    {"timepicus", "PICUS"}, {"timeifr", "IFR"},   {"timeexaminer", "EXAM"},
    {"timerelief", "RELF"},
};

// The name of a custom column for a header: upper case, at most 5 characters.
std::string CustomNameFor(std::string_view header) {
  std::string name = Upper(Utf8ToCp437(Trim(header), nullptr));
  std::string kept;
  for (char ch : name) {
    if (ch != ' ' && kept.size() < 5) kept.push_back(ch);
  }
  return kept;
}

// The custom column of the pilot record named `name`; 0 when none is.
int NamedSlot(const PilotRecord& pilot, std::string_view name) {
  const platform::PStr<5>* names[5] = {&pilot.CustomName1, &pilot.CustomName2, &pilot.CustomName3,
                                       &pilot.CustomName4, &pilot.CustomName5};
  for (int k = 0; k < 5; ++k) {
    std::string have = Upper(Trim(names[k]->view()));
    if (!have.empty() && have == Upper(Trim(name))) return k + 1;
  }
  return 0;
}

platform::PStr<5>* SlotName(PilotRecord* pilot, int slot) {
  platform::PStr<5>* names[5] = {&pilot->CustomName1, &pilot->CustomName2, &pilot->CustomName3,
                                 &pilot->CustomName4, &pilot->CustomName5};
  return names[slot - 1];
}

// A custom column for time of the file: the one named for it, else the first free one, named
// now. -1 when there is none.
bool* InCurrencyFlag(PilotRecord* pilot, int slot) {
  bool* flags[5] = {&pilot->CustomInCurrency1, &pilot->CustomInCurrency2, &pilot->CustomInCurrency3,
                    &pilot->CustomInCurrency4, &pilot->CustomInCurrency5};
  return flags[slot - 1];
}

// A custom column the import names. One for ground-trainer time counts toward instrument
// currency, as the instrument time of a session in a trainer is credited.
void NameSlot(Import* im, CustomTime* c, int k) {
  SlotName(&im->pilot, c->slot)->assign(c->name);
  if (kFirstCustomTime + k == gGroundSim) *InCurrencyFlag(&im->pilot, c->slot) = true;
  im->pilotChanged = true;
  c->named = true;
}

void PlaceCustomTime(Import* im, int k) {
  CustomTime& c = im->custom[k];
  if (c.slot > 0 && c.fixed && Trim(SlotName(&im->pilot, c.slot)->view()).empty()) {
    NameSlot(im, &c, k);  // the column map's choice, named when its first time comes
  }
  if (c.slot != 0) return;
  for (int slot = 1; slot <= 5; ++slot) {
    if (!Trim(SlotName(&im->pilot, slot)->view()).empty()) continue;
    bool chosen = false;  // by the column map for other time
    for (const CustomTime& other : im->custom)
      chosen = chosen || (other.fixed && other.slot == slot);
    if (chosen) continue;
    c.slot = slot;
    NameSlot(im, &c, k);
    return;
  }
  c.slot = -1;
}

// A column of the flights header that is time for a custom column: its field, or gNotCarried
// when all the fields for such time are taken.
int BindCustomTime(Import* im, int field, std::string_view header, std::string name, int slot) {
  if (field < 0) {
    for (int g = gExtraTime1; g <= gExtraTime5; ++g) {
      if (im->custom[g - kFirstCustomTime].header.empty()) {
        field = g;
        break;
      }
    }
    if (field < 0) return gNotCarried;
  }
  CustomTime& c = im->custom[field - kFirstCustomTime];
  if (!c.header.empty()) return gNotCarried;  // a second column of the same kind
  c.header = std::string(header);
  c.name = name.empty() ? CustomNameFor(header) : name;
  if (slot > 0) {
    c.slot = slot;
    c.fixed = true;
    std::string have = Trim(SlotName(&im->pilot, slot)->view());
    if (!have.empty()) c.name = have;
  } else {
    // A column named for it is known from the start, so that flights on file compare with
    // their time in it.
    c.slot = NamedSlot(im->pilot, c.name);
  }
  return field;
}

// Takes the cells as the header at line, no column mapped yet.
void StartHeader(Import* im, const std::vector<std::string>& cells, long line) {
  im->header = cells;
  im->headerLine = line;
  im->columnOf.assign(cells.size(), -1);
  im->stats.assign(cells.size(), ColumnStat());
}

const MapEntry* MapEntryOf(const Import& im, const std::string& key) {
  for (const MapEntry& e : im.map) {
    if (e.key == key) return &e;
  }
  return nullptr;
}

void MissingColumn(Import* im, long line, const char* name) {
  Bad(im, line, std::string("the required column \"") + name + "\" is missing");
}

// Maps the header's cells; false (the header reported) when a required column is missing.
bool MapHeader(Import* im, const std::vector<std::string>& cells, long line, const Synonym* syn,
               std::size_t n, std::initializer_list<int> required,
               std::initializer_list<const char*> requiredNames) {
  StartHeader(im, cells, line);
  bool flights = std::find(required.begin(), required.end(), gDate) != required.end();
  if (flights) {
    for (CustomTime& c : im->custom) c = CustomTime();
  }
  std::vector<bool> seen(gCount, false);
  for (std::size_t i = 0; i < cells.size(); ++i) {
    std::string key = ColumnKey(cells[i]);
    if (key.empty()) continue;
    const MapEntry* mapped = flights ? MapEntryOf(*im, key) : nullptr;
    if (mapped != nullptr) mapped->used = true;
    if (mapped != nullptr && mapped->leftOut) {
      im->columnOf[i] = gLeftOut;
      continue;
    }
    if (mapped != nullptr && mapped->slot > 0) {
      im->columnOf[i] = BindCustomTime(im, -1, Trim(cells[i]), "", mapped->slot);
      continue;
    }
    if (mapped != nullptr) key = mapped->target;
    if (flights && key.compare(0, 7, "[hours]") == 0) {
      im->columnOf[i] = BindCustomTime(im, -1, Trim(cells[i]).substr(7), "", 0);
      continue;
    }
    for (std::size_t k = 0; k < n; ++k) {
      if (key == syn[k].key) {
        int field = syn[k].field;
        if (field >= kFirstCustomTime && field <= kLastCustomTime) {
          im->columnOf[i] = BindCustomTime(im, field, Trim(cells[i]), DefaultCustomName(field), 0);
        } else if (field >= gRepeat || !seen[field]) {
          im->columnOf[i] = field;
          seen[field] = true;
        } else if (key != HeaderKey(Trim(cells[i]))) {
          im->columnOf[i] = gRepeat;  // the twin of a column for another authority
        }
        break;
      }
    }
    if (flights && im->columnOf[i] < 0) {
      for (const NamedTime& t : kNamedTimes) {
        if (key == t.key) im->columnOf[i] = BindCustomTime(im, -1, Trim(cells[i]), t.name, 0);
      }
    }
    if (im->columnOf[i] == gNotCarried && flights && im->stats.size() > i) {
      // A time column beyond the custom columns' fields has no home either.
      bool time = key.compare(0, 7, "[hours]") == 0 || (mapped != nullptr && mapped->slot > 0);
      for (const NamedTime& t : kNamedTimes) time = time || key == t.key;
      for (std::size_t k = 0; k < n; ++k) {
        if (key == syn[k].key && syn[k].field >= kFirstCustomTime &&
            syn[k].field <= kLastCustomTime) {
          time = true;
        }
      }
      im->stats[i].noHome = time;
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

// Where custom column slot's cell lies: 0 day, 1 night, 2 actual, 3 simulated.
void AddCustom(FlightRecord* f, int slot, int cell, std::int32_t v) {
  std::size_t at = offsetof(FlightRecord, Custom1Day) +
                   static_cast<std::size_t>((slot - 1) * 4 + cell) * sizeof(std::int32_t);
  std::int32_t have;
  std::memcpy(&have, reinterpret_cast<const char*>(f) + at, sizeof have);
  Put(f, at, have + v);
}

std::int32_t CustomCell(const FlightRecord& f, int slot, int cell) {
  std::size_t at = offsetof(FlightRecord, Custom1Day) +
                   static_cast<std::size_t>((slot - 1) * 4 + cell) * sizeof(std::int32_t);
  std::int32_t v;
  std::memcpy(&v, reinterpret_cast<const char*>(&f) + at, sizeof v);
  return v;
}

// A count at the start of a cell ("2", "2 ILS 28"): the rest names the approaches.
bool LeadingCount(std::string_view cell, std::int32_t* n) {
  std::string t = Trim(cell);
  std::size_t end = 0;
  if (end < t.size() && t[end] == '-') ++end;
  std::size_t digits = end;
  while (end < t.size() && t[end] >= '0' && t[end] <= '9') ++end;
  if (t.empty()) {
    *n = 0;
    return true;
  }
  return end > digits && ParseCsvCount(t.substr(0, end), n);
}

// Two identifications that agree in the characters the field holds would become one
// aircraft: false (reported) when `whole`, cut to `id`, is not the one cut to it before.
bool OneAircraftPerId(Import* im, long line, const std::string& id, const std::string& whole) {
  if (im->quiet > 0) return true;
  auto found = im->tailCutFrom.emplace(id, whole).first;
  if (found->second == whole) return true;
  Bad(im, line,
      "the identifications \"" + found->second + "\" and \"" + whole + "\" would both become \"" +
          id + "\" (8 characters): shorten one of them in the file");
  return false;
}

// The flight of another program's row, all but the aircraft's data; false (reported) for
// a wrong value. *trainer: the row is a session in a ground trainer.
bool GenericFlight(Import* im, long line, const GenericRow& row, FlightRecord* out,
                   bool* trainer = nullptr) {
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
  std::int32_t customTime[kCustomTimes];
  for (int k = 0; k < kCustomTimes; ++k) {
    const CustomTime& c = im->custom[k];
    ok &= GenericDuration(im, line, row, kFirstCustomTime + k,
                          c.header.empty() ? "time" : c.header.c_str(), &customTime[k]);
  }
  std::int32_t landings, fsDay, fsNight, approaches = 0;
  ok &= GenericCount(im, line, row, gLandings, "landings", &landings);
  ok &= GenericCount(im, line, row, gFsDay, "day full-stop landings", &fsDay);
  ok &= GenericCount(im, line, row, gFsNight, "night full-stop landings", &fsNight);
  std::int32_t dayLdg, nightLdg, newLdg[4];
  ok &= GenericCount(im, line, row, gDayLandings, "day landings", &dayLdg);
  ok &= GenericCount(im, line, row, gNightLandings, "night landings", &nightLdg);
  const char* newNames[4] = {"Landing Full-Stop Day", "Landing Full-Stop Night",
                             "Landing Touch-and-Go Day", "Landing Touch-and-Go Night"};
  for (int k = 0; k < 4; ++k) {
    ok &= GenericCount(im, line, row, gNewFsDay + k, newNames[k], &newLdg[k]);
  }
  // The names of the approaches after their count have no field.
  auto named = [](std::string_view details) {
    return details.find_first_not_of(" ;0123456789-") != std::string_view::npos;
  };
  std::string approachNames;
  if (!LeadingCount(row.text[gApproaches], &approaches)) {
    Bad(im, line, "approaches: \"" + row.text[gApproaches] + "\" does not start with a count");
    ok = false;
  } else if (named(row.text[gApproaches])) {
    approachNames = Trim(row.text[gApproaches]);
  }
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
      if (named(cell.substr(cell.find(';') == std::string::npos ? cell.size() : cell.find(';')))) {
        approachNames += (approachNames.empty() ? "" : " | ") + cell;
      }
    }
  }
  if (!approachNames.empty()) {
    int changed = 0;
    CutText(im, line, "approach names", 0, Utf8ToCp437(approachNames, &changed));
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
  std::string whole = Upper(Utf8ToCp437(CsvTextFromCell(Trim(row.text[gTail])), nullptr));
  std::string tail = TextValue(im, line, "aircraft", row.text[gTail], 8, true);
  if (tail.empty()) {
    Bad(im, line, "the aircraft's identification is empty");
    ok = false;
  } else if (!OneAircraftPerId(im, line, tail, whole)) {
    ok = false;
  }
  if (!ok) return false;

  // A session in a ground trainer: no flight time, its time in a custom column.
  const std::int32_t session = customTime[gGroundSim - kFirstCustomTime];
  const bool inTrainer = session > 0 && total == 0;
  if (trainer) *trainer = inTrainer;

  f.AircraftId.assign(tail);
  f.FlightTime = total;
  f.DepartureTime = timeOut;
  f.ArrivalTime = timeIn;
  const std::int32_t roleTime[4] = {pic, sic, dual, solo};
  for (int k = 0; k < 4; ++k) {
    RoleSplit r = SplitRole(roleTime[k], night, xc, inTrainer ? 0 : imc, inTrainer ? 0 : sim);
    const RoleFields& at = kRoleFields[k];
    Put(&f, at.day, r.day);
    Put(&f, at.night, r.night);
    Put(&f, at.xc, r.xc);
    Put(&f, at.actual, r.imc);
    if (at.simulated != 0) Put(&f, at.simulated, r.sim);
  }
  for (int k = 0; k < kCustomTimes; ++k) {
    std::int32_t v = customTime[k];
    if (v == 0) continue;
    CustomTime& c = im->custom[k];
    if (im->quiet == 0) {
      PlaceCustomTime(im, k);
      c.minutes += v;
    }
    if (c.slot <= 0) continue;  // no column free: the import stops at the end
    int field = kFirstCustomTime + k;
    if (field == gGroundSim && inTrainer) {
      AddCustom(&f, c.slot, 0, v);
      AddCustom(&f, c.slot, 2, imc);
      AddCustom(&f, c.slot, 3, sim);
    } else if (field == gGroundSim || field == gGroundTraining) {
      AddCustom(&f, c.slot, 0, v);
    } else {
      RoleSplit r = SplitRole(v, night, xc, imc, sim);
      AddCustom(&f, c.slot, 0, r.day);
      AddCustom(&f, c.slot, 1, r.night);
      AddCustom(&f, c.slot, 2, r.imc);
      AddCustom(&f, c.slot, 3, r.sim);
    }
  }
  f.LandingsNight = fsNight;
  // Day landings: all landings but the night ones (no fewer than none unless the landings
  // are a negative correction), and at least the day full stops given.
  std::int32_t day = row.has[gLandings] ? landings - fsNight : 0;
  if (landings >= 0) day = std::max(day, 0);
  if (!Trim(row.text[gFsDay]).empty()) day = std::max(day, fsDay);
  if (row.has[gDayLandings]) day = dayLdg;
  if (row.has[gNightLandings]) f.LandingsNight = nightLdg;
  // Full stops and touch-and-goes by day and by night in the newer columns, where a row
  // fills them; the older columns beside them are for older readers.
  if (!Trim(row.text[gNewFsDay]).empty() || !Trim(row.text[gNewTgDay]).empty()) {
    day = newLdg[0] + newLdg[2];
  }
  if (!Trim(row.text[gNewFsNight]).empty() || !Trim(row.text[gNewTgNight]).empty()) {
    f.LandingsNight = newLdg[1] + newLdg[3];
  }
  f.LandingsDay = day;
  if (imc > 0 && !inTrainer) {
    f.ApproachesActual = approaches;
  } else {
    f.ApproachesSimulated = approaches;
  }

  // The route: From and To columns first, the points of the route between them (the
  // points of every leg of a row that sums several).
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
      CutText(im, line, what, cap, s);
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

// What the cells of the columns that go into no field hold, for the report.
void CountUncarried(Import* im, const std::vector<std::string>& cells, std::int32_t date) {
  for (std::size_t i = 0; i < cells.size() && i < im->stats.size(); ++i) {
    int field = im->columnOf[i];
    if (field >= 0 && field != gNotCarried && field != gLeftOut) continue;
    std::string cell = Trim(cells[i]);
    if (cell.empty()) continue;
    ColumnStat& st = im->stats[i];
    ++st.rows;
    std::int32_t n;
    if (st.counts && ParseCsvCount(cell, &n)) {
      st.countSum += n;
    } else {
      st.counts = false;
    }
    if (st.durations && ParseCsvDuration(cell, &n)) {
      st.minutesSum += n;
    } else {
      st.durations = false;
    }
    bool b;
    if (st.flags && ParseCsvBool(cell, &b)) {
      if (b) {
        ++st.marked;
        st.lastMarked = std::max(st.lastMarked, date);
      }
    } else {
      st.flags = false;
    }
  }
}

void GenericFlightRow(Import* im, const std::vector<std::string>& cells, long line) {
  GenericRow row = RowByField(*im, cells);
  std::int32_t date = -1;
  ParseCsvDate(row.text[gDate], &date);
  CountUncarried(im, cells, date);
  FlightRecord f;
  bool trainer = false;
  if (!GenericFlight(im, line, row, &f, &trainer)) return;
  std::string tail = platform::TrimBlanksRight(f.AircraftId.view());

  // The aircraft: on file, in the file's aircraft table, or new from this row.
  const AircraftRecord* known = KnownAircraft(im, tail);
  if (known == nullptr) {
    AircraftRecord a;
    std::memset(&a, 0, sizeof a);
    a.AircraftId.assign(tail);
    // The pilot's name of the model where it fits, else the type code.
    std::string model = row.text[gModel];
    std::size_t length = Utf8ToCp437(CsvTextFromCell(Trim(model)), nullptr).size();
    if ((length > 12 || length == 0) && !Trim(row.text[gTypeCode]).empty()) {
      model = row.text[gTypeCode];
    }
    a.MakeModel.assign(TextValue(im, line, "model", model, 12, true));
    int category = 0, cls = 0;
    std::string catClass = row.has[gAltCatClass] && !Trim(row.text[gAltCatClass]).empty()
                               ? row.text[gAltCatClass]
                               : row.text[gCatClass];
    ClassFromName(catClass, kClassNames, std::size(kClassNames), &category, &cls);
    if (!Trim(catClass).empty() && category == 0) {
      Note(im, line, "the category/class \"" + catClass + "\" has no FLYNOTE code");
    }
    if (category == 0 && trainer) {
      category = 5;
      cls = 14;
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
  if (trainer) {
    // Whatever the aircraft, a session in a ground trainer is logged as one, in the class of
    // the aircraft it stands for where the aircraft has one.
    f.Category.assign(CodeText(5));
    if (CodeIndex(f.Class.view(), logbook::kFirstClass, logbook::kLastClass) == 0) {
      f.Class.assign(CodeText(14));
    }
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
// The cells of the time kept in custom columns (slotOf: the custom column of each kind of
// time, 0 for none): day and night added; for a session in a ground trainer (no flight
// time) its instrument time too.
void CustomTimeCells(const FlightRecord& f, const int slotOf[kCustomTimes],
                     std::string text[gCount]) {
  for (int k = 0; k < kCustomTimes; ++k) {
    int slot = slotOf[k];
    if (slot <= 0) continue;
    int field = kFirstCustomTime + k;
    std::int32_t v = CustomCell(f, slot, 0) + CustomCell(f, slot, 1);
    text[field] = FormatDecimalHours(v);
    if (field == gGroundSim && f.FlightTime == 0 && v > 0) {
      if (CustomCell(f, slot, 2) != 0) text[gImc] = FormatDecimalHours(CustomCell(f, slot, 2));
      if (CustomCell(f, slot, 3) != 0) text[gSim] = FormatDecimalHours(CustomCell(f, slot, 3));
    }
  }
}

bool Project(Import* im, const FlightRecord& f, FlightRecord* out) {
  GenericRow row;
  LayoutCells(f, im->compare.has, row.text);
  int slotOf[kCustomTimes];
  for (int k = 0; k < kCustomTimes; ++k) slotOf[k] = im->custom[k].slot;
  CustomTimeCells(f, slotOf, row.text);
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
  // An implausible flight is imported as it stands and named, so that it can be corrected.
  logbook::FlightProblem problem;
  if (logbook::FirstFlightProblem(f, ui::Today(), &problem)) {
    Note(im, line, FlightNamed(f) + ", is imported but implausible: " + problem.text);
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
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (im->columnOf[i] >= 0 || Trim(cells[i]).empty()) continue;
    std::string name = Trim(im->header[i]);
    auto at = std::find_if(im->aircraftUncarried.begin(), im->aircraftUncarried.end(),
                           [&](const std::pair<std::string, long>& p) { return p.first == name; });
    if (at == im->aircraftUncarried.end()) {
      im->aircraftUncarried.emplace_back(name, 1);
    } else {
      ++at->second;
    }
  }
  AircraftRecord a;
  std::memset(&a, 0, sizeof a);
  std::string id = TextValue(im, line, "AircraftID", row.text[gTail], 8, true);
  if (id.empty()) {
    Bad(im, line, "AircraftID is empty");
    return;
  }
  if (!OneAircraftPerId(im, line, id,
                        Upper(Utf8ToCp437(CsvTextFromCell(Trim(row.text[gTail])), nullptr)))) {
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
  ClassFromName(row.text[gCatClass], kClassNames, std::size(kClassNames), &category, &cls);
  // A ground trainer keeps the class of the aircraft it stands for, where the file gives one.
  int trainerCategory = 0, trainerClass = 0;
  ClassFromName(row.text[gEquipment], kCategoryNames + 5, 4, &trainerCategory, &trainerClass);
  if (trainerCategory != 0) {
    category = trainerCategory;
    if (cls == 0 || cls == 14) cls = trainerClass;
  }
  // A tailwheel aircraft gets the pilot's tailwheel tag, so its flights count for tailwheel
  // currency as the aircraft form's tags make them count.
  std::string gear = HeaderKey(Trim(row.text[gGear]));
  bool tailwheel =
      gear == "fc" || gear == "rc" || gear == "fixedtailwheel" || gear == "retractabletailwheel";
  if (tailwheel && !im->tailwheelTag.empty()) a.Tags.assign(im->tailwheelTag);
  if (category == 0 && !Trim(row.text[gCatClass]).empty()) {
    Note(im, line, "the category/class \"" + row.text[gCatClass] + "\" has no FLYNOTE code");
  } else if (category == 0 &&
             !(Trim(row.text[gCategory]).empty() && Trim(row.text[gClass]).empty())) {
    Note(im, line,
         "the category \"" + row.text[gCategory] + "\" and class \"" + row.text[gClass] +
             "\" have no FLYNOTE code");
  }
  a.Category.assign(CodeText(category));
  a.Class.assign(CodeText(cls));
  AddAircraft(im, line, a);
}

// Under a table's marker the two-table layout may put rows of value types ("Text",
// "Decimal or HH:MM", "Packed Detail" ...) and of hints on how a cell is packed
// ("#;type;runway;airport;comments"): rows whose every cell is such a word or hint.
bool TypeRow(const std::vector<std::string>& cells) {
  static const char* kTypes[] = {"text",     "hhmm",    "hh:mm",         "decimal",
                                 "boolean",  "date",    "number",        "integer",
                                 "datetime", "time",    "packeddetail",  "decimalorhh:mm",
                                 "yyyy",     "counter", "decimalorhhmm", "toggle"};
  bool any = false;
  for (const std::string& c : cells) {
    std::string k = HeaderKey(Trim(c));
    if (k.empty()) continue;
    bool type = k.find(';') != std::string::npos;
    for (const char* t : kTypes) type = type || k == t;
    if (!type) return false;
    any = true;
  }
  return any;
}

// A row of a two-table file: a table's marker, a type row, a header, a record, or a blank.
// A marker is its first cell, whatever notes or hints the others hold.
void SectionRow(Import* im, const std::vector<std::string>& cells, long line) {
  std::string first = HeaderKey(Trim(cells.empty() ? std::string() : cells[0]));
  if (first == "aircrafttable") {
    im->section = Section::Aircraft;
    im->wantHeader = true;
    return;
  }
  if (first == "flightstable") {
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
      im->flightsHeader = im->flightsHeader || ok;
    }
    // Without its header the table's rows cannot be read.
    if (!ok) im->header.clear();
    return;
  }
  if (im->section == Section::Flights) ++im->flightRows;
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

bool HasSynonym(const Import& im, const std::vector<std::string>& cells, int field) {
  for (const std::string& c : cells) {
    std::string key = ColumnKey(c);
    const MapEntry* mapped = MapEntryOf(im, key);
    if (mapped != nullptr) {
      if (mapped->leftOut || mapped->slot > 0) continue;
      key = mapped->target;
    }
    for (const Synonym& s : kMfbFlightHeaders) {
      if (s.field == field && key == s.key) return true;
    }
  }
  return false;
}

// The pilot's column map: rows of the file's header and FLYNOTE's field. False with the
// bad lines reported.
bool LoadColumnMap(Import* im, const std::string& file, std::string* error) {
  CsvReader reader;
  if (CsvOpen(&reader, file) != 0) {
    *error = "the column map " + file + " cannot be read: " + std::strerror(errno);
    CsvClose(&reader);
    return false;
  }
  std::vector<std::string> cells;
  long line = 0;
  std::string readError;
  bool ok = true;
  auto bad = [&](const std::string& why) {
    im->result->errors.push_back("column map " + file + " line " + std::to_string(line) + ": " +
                                 why);
    ++im->badRows;
    ok = false;
  };
  while (CsvNextRow(&reader, &cells, &line, &readError)) {
    if (BlankRow(cells)) continue;
    if (cells.size() < 2) {
      bad("two cells wanted: the file's header and FLYNOTE's field (empty: left out)");
      continue;
    }
    MapEntry e;
    e.key = ColumnKey(cells[0]);
    e.line = line;
    std::string target = Trim(cells[1]);
    std::string key = HeaderKey(target);
    if (target.empty()) {
      e.leftOut = true;
    } else if (key.size() == 7 && key.compare(0, 6, "custom") == 0 && key[6] >= '1' &&
               key[6] <= '5') {
      e.slot = key[6] - '0';
    } else if (int slot = NamedSlot(im->pilot, target)) {
      e.slot = slot;
    } else {
      bool known = false;
      for (const Synonym& syn : kMfbFlightHeaders) known = known || key == syn.key;
      for (const Synonym& syn : kFfFlightHeaders) known = known || key == syn.key;
      if (!known) {
        bad("\"" + target +
            "\" is no field FLYNOTE knows: give a header of the known layouts (such as "
            "\"Total Flight Time\", \"PIC\", \"Night\", \"Remarks\"), a custom column "
            "(Custom1 to Custom5, or its name), or nothing to leave the column out");
        continue;
      }
      e.target = key;
    }
    if (MapEntryOf(*im, e.key) != nullptr) {
      bad("\"" + Trim(cells[0]) + "\" is mapped twice");
      continue;
    }
    im->map.push_back(e);
  }
  CsvClose(&reader);
  if (!readError.empty()) bad(readError);
  return ok;
}

// What one column that goes into no field holds, in words.
std::string Holding(const ColumnStat& st) {
  std::string rows = std::to_string(st.rows) + (st.rows == 1 ? " flight" : " flights");
  if (st.flags && !st.counts) return rows + " marked " + std::to_string(st.marked);
  if (st.counts) return rows + " with a value, " + std::to_string(st.countSum) + " in all";
  if (st.durations) {
    // Decimal numbers: hours, most likely, but perhaps money or fuel.
    std::int32_t minutes = static_cast<std::int32_t>(
        std::clamp<long long>(st.minutesSum, kCsvLeastMinutes, kCsvMostMinutes));
    std::string decimal = FormatDecimalHours(minutes);
    return rows + " with a value, " + (decimal.empty() ? "0" : decimal) + " in all (as hours " +
           FormatHoursMinutes(minutes) + ")";
  }
  return rows + " with text";
}

std::string Hours(long long minutes) {
  return FormatHoursMinutes(
      static_cast<std::int32_t>(std::clamp<long long>(minutes, -99999999, 99999999)));
}

// A note of the report of what was carried: never left out for the number of notes.
void Tell(Import* im, long line, const std::string& text) {
  im->result->notes.push_back("line " + std::to_string(line) + ": " + text);
}

// Before anything is written: per column of the flights header that goes into no field of
// its own, where it went or what was left out; time that has no custom column to go into
// stops the import.
void ReportCarried(Import* im) {
  const long at = im->headerLine;
  for (int k = 0; k < kCustomTimes; ++k) {
    const CustomTime& c = im->custom[k];
    if (c.header.empty() || c.minutes == 0) continue;
    if (c.slot > 0) {
      Tell(im, at,
           "the column \"" + c.header + "\" (" + Hours(c.minutes) +
               " hours) goes into custom column " + std::to_string(c.slot) +
               (c.named ? ", which the import names " + c.name : " (" + c.name + ")") +
               (c.named && k == gGroundSim - kFirstCustomTime
                    ? "; its instrument time counts toward instrument currency"
                    : ""));
      continue;
    }
    Bad(im, at,
        "the column \"" + c.header + "\" holds " + Hours(c.minutes) +
            " hours with no field of their own and every custom column is named for other "
            "time: map it with --csv-map to a custom column of your choice (a line \"" +
            c.header + ",Custom1\") or to nothing to leave it out (a line \"" + c.header + ",\")");
  }
  for (std::size_t i = 0; i < im->stats.size() && i < im->header.size(); ++i) {
    const ColumnStat& st = im->stats[i];
    if (st.rows == 0) continue;
    std::string name = "the column \"" + Trim(im->header[i]) + "\"";
    if (im->columnOf[i] == gLeftOut) {
      Tell(im, at, name + " is left out as the column map says: " + Holding(st));
      continue;
    }
    if (st.noHome) {
      Bad(im, at,
          name + " holds time with no field of its own (" + Holding(st) +
              ") and no custom column is left for it: map it with --csv-map to a custom "
              "column of your choice or to nothing to leave it out");
      continue;
    }
    std::string text = name + " has no field in FLYNOTE and is not carried: " + Holding(st);
    std::string key = ColumnKey(im->header[i]);
    const bool review = key == "flightreview";
    const bool check = key == "ipc" || key == "flightinstrumentproficiencycheck";
    if ((review || check) && st.marked > 0 && st.lastMarked >= 0) {
      std::int32_t have = review ? im->pilot.FlightReviewDate : im->pilot.IccDateAir;
      text += "; the latest, " + FormatIsoDate(st.lastMarked) +
              ", can be entered on the pilot form as the " +
              (review ? "flight review date" : "instrument competency check date") + " (now " +
              (have > 0 ? FormatIsoDate(have) : std::string("none")) + ")";
    }
    Tell(im, at, text);
  }
}

// The aircraft table's columns that go into no field, in one note.
void ReportAircraftColumns(Import* im) {
  if (im->aircraftUncarried.empty()) return;
  std::string list;
  for (const auto& [name, count] : im->aircraftUncarried) {
    list += (list.empty() ? "" : ", ") + ("\"" + name + "\" (") + std::to_string(count) +
            (count == 1 ? " aircraft)" : " aircraft)");
  }
  im->result->notes.push_back("the aircraft table's columns " + list +
                              " have no field in FLYNOTE and are not carried");
}

// The texts cut to their field's size, with the lines of the first of them.
void ReportCuts(Import* im) {
  for (const CutTexts& c : im->cuts) {
    std::string lines;
    for (long l : c.lines) lines += (lines.empty() ? "" : ", ") + std::to_string(l);
    if (c.count > static_cast<long>(c.lines.size())) lines += ", ...";
    std::string rows = std::to_string(c.count) + (c.count == 1 ? " row" : " rows");
    im->result->notes.push_back(c.capacity == 0
                                    ? c.what + " have no field and are not kept, in " + rows +
                                          " (line " + lines + ")"
                                    : c.what + " cut to " + std::to_string(c.capacity) +
                                          " characters in " + rows + " (line " + lines + ")");
  }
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
  ReadPilot(&im->pilot);
  im->tailwheelTag = Trim(im->pilot.TailwheelTag.view());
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

bool WriteImportRecord(const std::string& file, const ImportResult& result,
                       const std::string& backup, std::string* where, std::string* error) {
  std::string name = backup.substr(backup.find_last_of('/') + 1);  // the backup's own name
  if (name.empty()) {
    platform::CalendarDate d = platform::SystemDate();
    int sec = static_cast<int>(platform::SecondsSinceMidnight() % 86400);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d_%02d%02d%02d", d.year % 10000, d.month % 100,
                  d.day % 100, sec / 3600, (sec / 60) % 60, sec % 60);
    name = stamp;
  }
  std::string base = file.substr(file.find_last_of('/') + 1);
  std::string folder = kBackupFolder;
  std::string record = folder + "/" + name + ".import.txt";
  std::string copy = folder + "/" + name + "." + base;
  std::string text = "FLYNOTE import of " + file + "\n";
  text += backup.empty() ? std::string(
                               "No backup was taken before it (the logbook had not changed "
                               "since the newest one, or there was none).\n")
                         : "The logbook as it was before it: " + folder + "/" + name + "/\n";
  text += "A copy of the file: " + copy + "\n\n";
  text += std::to_string(result.imported) + " of " + std::to_string(result.flights) +
          " flights imported, " + std::to_string(result.duplicates) +
          " skipped as on file already, " + std::to_string(result.aircraftAdded) +
          " aircraft added.\n";
  if (!result.notes.empty()) text += "\nWhat the import said:\n";
  for (const std::string& n : result.notes) text += "  " + n + "\n";
  if (!result.cutTexts.empty()) text += "\nTexts cut to their field's size, each whole:\n";
  for (const std::string& c : result.cutTexts) text += "  " + c + "\n";
  int e = platform::MakeDirectory(folder);
  if (e == 0) e = platform::CopyFileCommitted(file, copy);
  if (e == 0) e = platform::WriteFileCommitted(record, text);
  if (e == 0) e = platform::DirectoryCommitFor(record);
  if (e != 0) {
    *error = record + ": " + platform::FileErrorText(e);
    return false;
  }
  *where = record;
  return true;
}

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

ImportStatus ImportCsv(const std::string& file, bool dryRun, ImportResult* result,
                       std::string* error, ExchangeProgress progress, const ImportOptions* options,
                       ImportNote notes) {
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
  if (options != nullptr && !options->columnMap.empty() &&
      !LoadColumnMap(&im, options->columnMap, error)) {
    return error->empty() ? kImportBadInput : kImportFailed;
  }

  CsvReader reader;
  if (CsvOpen(&reader, file) != 0) {
    *error = std::string(std::strerror(errno)) + " while opening " + file;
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
      } else if (HasSynonym(im, cells, gDate) && HasSynonym(im, cells, gTail)) {
        im.format = CsvFormat::MyFlightbook;
        im.section = Section::Flights;
        if (!MapHeader(&im, cells, line, kMfbFlightHeaders, std::size(kMfbFlightHeaders),
                       {gDate, gTail, gTotal}, {"Date", "Tail Number", "Total Flight Time"})) {
          break;
        }
        im.flightsHeader = true;
      } else {
        std::string seen;
        for (const std::string& c : cells) {
          if (!Trim(c).empty()) seen += (seen.empty() ? "" : ", ") + Trim(c);
        }
        Bad(&im, line,
            "unknown format: the first row is none of the known headers (it holds: " + seen +
                "); map the columns that hold the date, the aircraft's identification and the "
                "flight time with --csv-map FILE, a file of lines \"header,field\" such as "
                "\"Day,Date\", \"Plane,Tail Number\", \"Hours,Total Flight Time\"");
        break;
      }
      if (!sections) CompareByHeader(&im);
      result->format = im.format;
      continue;
    }
    if (sections) {
      SectionRow(&im, cells, line);
    } else if (!BlankRow(cells) && RightCellCount(&im, cells, line)) {
      ++im.flightRows;
      im.format == CsvFormat::Flynote ? FlynoteFlightRow(&im, cells, line)
                                      : GenericFlightRow(&im, cells, line);
    }
  }
  CsvClose(&reader);
  if (dryRun) store::CloseDatabases();
  result->format = im.format;
  if (!readError.empty()) Bad(&im, line, readError);
  if (first && im.badRows == 0) Bad(&im, 1, "unknown format: the file is empty");
  if (!first && sections && !im.flightsHeader && im.badRows == 0) {
    Bad(&im, line,
        "no flights header found: the file has no row \"Flights Table\" followed by its "
        "header");
  }
  if (im.flightsHeader && im.flightRows > 0 && result->flights == 0 && im.badRows == 0) {
    Bad(&im, line,
        "no flight was recognised in the file's " + std::to_string(im.flightRows) + " rows");
  }
  if (im.badRows == 0 && im.format != CsvFormat::Flynote) ReportCarried(&im);
  if (im.badRows == 0) ReportAircraftColumns(&im);
  for (const MapEntry& e : im.map) {
    if (!e.used && im.badRows == 0) {
      result->notes.push_back("the column map's line " + std::to_string(e.line) +
                              " names a header the file's flights table does not have");
    }
  }
  if (im.badRows == 0) ReportCuts(&im);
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
  if (!CommitAppend(im.newAircraft, error, im.pilotChanged ? &im.pilot : nullptr)) {
    return kImportFailed;
  }
  return kImportDone;
}

}  // namespace app
