// The CSV layouts the exchanges read and write (exchange/exchange_csv.h), shared by the import
// (exchange_import.cpp) and the export (exchange_export.cpp): FLYNOTE's own columns, the
// category and class names of other programs, the fields other programs' rows carry, the
// cells a flight gives them, and the header names each layout is recognised by. Not for
// other modules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>

#include "logbook/flight_fields.h"
#include "logbook/tables.h"

namespace exchange::layouts {

using logbook::AircraftRecord;
using logbook::FlightRecord;
using logbook::PilotRecord;

// ---------------------------------------------------------------------------------------
// FLYNOTE's own layout: one column per table field, named as the field's member.

enum class Kind { Date, Text, Duration, Count, Clock, Bool };

struct Column {
  const char* name;
  Kind kind;
  std::size_t offset;
  int capacity;  // text fields
};

// The column kind of a flight field's kind.
constexpr Kind ColumnKind(logbook::FieldKind kind) {
  switch (kind) {
    case logbook::FieldKind::Date:
      return Kind::Date;
    case logbook::FieldKind::Text:
      return Kind::Text;
    case logbook::FieldKind::Clock:
      return Kind::Clock;
    case logbook::FieldKind::Duration:
      return Kind::Duration;
    case logbook::FieldKind::Count:
      return Kind::Count;
  }
  return Kind::Count;
}

// The flight columns, one a field of the table of flight fields, in its order.
inline constexpr Column kFlightColumns[] = {
#define FLIGHT_FIELD(number, member, stored, type, width, decimals, kind, ...)          \
  Column{#member, ColumnKind(logbook::FieldKind::kind), offsetof(FlightRecord, member), \
         type == 'C' ? width : 0},
#include "logbook/flight_fields.def"
#undef FLIGHT_FIELD
};
static_assert(std::size(kFlightColumns) == std::size(logbook::kFlightFields));

#define AIRCRAFT_COLUMN(field, kind)                          \
  Column {                                                    \
#field, kind, offsetof(AircraftRecord, field),            \
        static_cast < int>(sizeof(AircraftRecord::field)) - 1 \
  }
inline constexpr Column kAircraftColumns[] = {
    AIRCRAFT_COLUMN(AircraftId, Kind::Text), AIRCRAFT_COLUMN(MakeModel, Kind::Text),
    AIRCRAFT_COLUMN(Category, Kind::Text),   AIRCRAFT_COLUMN(Class, Kind::Text),
    AIRCRAFT_COLUMN(Tags, Kind::Text),       AIRCRAFT_COLUMN(TypeRating, Kind::Bool),
};

#undef AIRCRAFT_COLUMN
constexpr const char* kFlynoteMark = "FLYNOTE Logbook";

constexpr const char* kForeFlightMark = "ForeFlight Logbook Import";

std::int32_t GetInt(const void* record, const Column& c);

void SetInt(void* record, const Column& c, std::int32_t v);

std::string_view TextOf(const void* record, const Column& c);

// The text without blanks at its end (or, with `left`, at both ends).
std::string_view Stripped(std::string_view t, bool left);

void SetText(void* record, const Column& c, std::string_view text);

// Text for a cell: the field without its padding, in UTF-8, kept from being a formula.
std::string TextCell(std::string_view field);

std::string Upper(std::string_view t);

// The identification as aircraft are matched: upper case, no blanks at the ends.
std::string IdKey(std::string_view id);

void BlankFlight(FlightRecord* f);

// ---------------------------------------------------------------------------------------
// Category and class codes. The logbook keeps codes 1..5 (categories) and 6..14 (classes)
// in the configuration; other programs spell them out.

struct ClassName {
  const char* key;  // HeaderKey form
  int category;
  int cls;
};

inline constexpr ClassName kClassNames[] = {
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

inline constexpr ClassName kCategoryNames[] = {
    {"airplane", 1, 0},       {"rotorcraft", 2, 0}, {"glider", 3, 14},
    {"lighterthanair", 4, 0}, {"simulator", 5, 14}, {"ffs", 5, 14},
    {"ftd", 5, 14},           {"aatd", 5, 14},      {"batd", 5, 14},
};

// The category and class indexes a text names (0 where it names none).
void ClassFromName(std::string_view text, const ClassName* table, std::size_t n, int* category,
                   int* cls);

// The index 1..14 of a code held in a record, 0 when it is none of the codes.
int CodeIndex(std::string_view code, int first, int last);

std::string CodeText(int i);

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
const char* DefaultCustomName(int field);

// ---------------------------------------------------------------------------------------
// What the other layouts carry of a flight, both ways

std::string Clock(std::int32_t seconds);

// The cells a flight gives the fields of the other layouts, as their exports write them;
// `has` tells which fields the layout (or the file at hand) carries: From and To stand in
// the route only where they have no columns of their own. FS Day Landings is what the
// day landings would be if they were full stops; the exports leave that column blank.
void LayoutCells(const FlightRecord& f, const bool has[gCount], std::string text[gCount]);

// A column of the other layouts' exports: its header and the field it carries
// (gNotCarried: written blank).
struct LayoutColumn {
  const char* header;
  int field;
};

inline constexpr LayoutColumn kMfbColumns[] = {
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
inline constexpr LayoutColumn kFfFlightColumns[] = {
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
inline constexpr Synonym kMfbFlightHeaders[] = {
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
inline constexpr Synonym kFfFlightHeaders[] = {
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

inline constexpr Synonym kFfAircraftHeaders[] = {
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

// The name of custom column slot (1..5) of the pilot record.
platform::PStr<5>* SlotName(PilotRecord* pilot, int slot);

// The field of custom column slot's (1..5) cell (0 day, 1 night, 2 actual, 3 simulated);
// nullptr outside.
const logbook::FlightFieldDef* CustomCellField(int slot, int cell);

// Custom column slot's cell (0 day, 1 night, 2 actual, 3 simulated) of the flight.
std::int32_t CustomCell(const FlightRecord& f, int slot, int cell);

// The cells of the time kept in custom columns (slotOf: the custom column of each kind of
// time, 0 for none): day and night added; for a session in a ground trainer (no flight
// time) its instrument time too.
void CustomTimeCells(const FlightRecord& f, const int slotOf[kCustomTimes],
                     std::string text[gCount]);

}  // namespace exchange::layouts
