/*
 * Answers questions about a flight field given its number: heading, label, widths, kind, entry
 * picture and where its value lives. The answers come from one constant table through Find, except
 * for FlightFieldTotalled, which tests the number itself and so depends on the order of the rows.
 * Names of custom columns and the time format are read from the pilot's data at each call, so they
 * follow a change there at once. Pointers lead into the shared Flight record, whose current
 * contents the caller sees and may overwrite. A number outside the table gets a blank, zero or
 * null answer, or a width of 1 for a column.
 */
#include "logbook/catalogue.h"

#include <cstddef>
#include <string_view>

#include "logbook/tables.h"
#include "ui/format.h"

namespace logbook {

namespace {

// Stored as a code rather than as the string, because the picture for kTimeFormat comes from the
// pilot record and isn't known when the table is built.
enum Picture : std::uint8_t { kNoPicture, kUpper, kClock, kTimeFormat };

// Custom column rows take their heading and label from the pilot record when asked.
enum Suffix : std::uint8_t { kFixed, kDay, kNight, kActual, kSimulated };

struct Entry {
  const char* heading;
  // Separate from width below, which FlightFieldWidth returns: Remarks takes 66 characters as a
  // column but has a field width of 40.
  std::uint8_t columnWidth;
  const char* label;
  std::uint8_t kind;
  Picture picture;
  std::int16_t width;
  // In bytes from the start of FlightRecord; FlightFieldRef adds it to the address of Flight.
  std::size_t offset;
  int capacity;  // text fields only
  Suffix suffix = kFixed;
  int custom = 0;  // custom column 1..5
};

constexpr std::uint8_t kCount = ui::kKindLong;
constexpr std::uint8_t kText = ui::kKindText;
constexpr std::uint8_t kDate = ui::kKindDate;
constexpr std::uint8_t kClockTime = ui::kKindTime;
constexpr std::uint8_t kDuration = ui::kKindDuration;

// TEXT and NUM each fill two members, offset and capacity. Taking the capacity from the member's
// own type keeps the table right when a text field in the record is resized.
#define TEXT(member) offsetof(FlightRecord, member), decltype(FlightRecord::member)::capacity
#define NUM(member) offsetof(FlightRecord, member), 0
#define TIME(heading, label, member) \
  { heading, 11, label, kDuration, kTimeFormat, 6, NUM(member) }
// Heading and label stay empty here; FlightColumnHeading and FlightFieldLabel build them from the
// suffix and the column number k.
#define CUSTOM(suffix, k, member) \
  { "", 11, "", kDuration, kTimeFormat, 6, NUM(member), suffix, k }

// The position is the field number less one: Date is 1, Flt. Time 7, Remarks 15 and LDGS-Day 16.
// Moving or inserting a row renumbers those after it and breaks the ranges in FlightFieldTotalled.
const Entry kEntries[kFlightFieldCount] = {
    {"DATE", 9, "Date", kDate, kNoPicture, 8, NUM(Date)},
    {"FROM", 7, "From", kText, kUpper, 6, TEXT(From)},
    {"TO", 7, "To", kText, kUpper, 6, TEXT(To)},
    {"VIA", 31, "Via", kText, kUpper, 30, TEXT(Via)},
    {"DEP", 6, "Dep. Time", kClockTime, kClock, 5, NUM(DepartureTime)},
    {"ARR", 6, "Arr. Time", kClockTime, kClock, 5, NUM(ArrivalTime)},
    TIME("FLITE TIME", "Flt. Time", FlightTime),
    TIME("SCHLD TIME", "Sch. Time", ScheduledTime),
    {"FLIGHT #", 9, "Flight #", kText, kUpper, 8, TEXT(FlightNumber)},
    {"ACFT ID", 9, "Aircraft ID", kText, kUpper, 8, TEXT(AircraftId)},
    {"MAKE/MODEL", 13, "Make/Model", kText, kUpper, 12, TEXT(MakeModel)},
    {"CAT", 5, "Category", kText, kUpper, 4, TEXT(Category)},
    {"CLA", 5, "Class", kText, kUpper, 4, TEXT(Class)},
    {"TAGS", 35, "Tags", kText, kUpper, 34, TEXT(Tags)},
    {"REMARKS", 66, "Remarks", kText, kNoPicture, 40, TEXT(Remarks)},
    {"LDG-DAY", 8, "LDGS-Day", kCount, kNoPicture, 4, NUM(LandingsDay)},
    TIME("PIC-DAY", "PIC-Day", PicDay),
    TIME("SIC-DAY", "SIC-Day", SicDay),
    TIME("DUAL-DAY", "DUAL-Day", DualDay),
    TIME("SOLO-DAY", "SOLO-Day", SoloDay),
    CUSTOM(kDay, 1, Custom1Day),
    CUSTOM(kDay, 2, Custom2Day),
    CUSTOM(kDay, 3, Custom3Day),
    CUSTOM(kDay, 4, Custom4Day),
    CUSTOM(kDay, 5, Custom5Day),
    {"LDG-NIT", 8, "LDGS-Night", kCount, kNoPicture, 4, NUM(LandingsNight)},
    TIME("PIC-NIT", "PIC-Night", PicNight),
    TIME("SIC-NIT", "SIC-Night", SicNight),
    TIME("DUAL-NIT", "DUAL-Night", DualNight),
    TIME("SOLO-NIT", "SOLO-Night", SoloNight),
    CUSTOM(kNight, 1, Custom1Night),
    CUSTOM(kNight, 2, Custom2Night),
    CUSTOM(kNight, 3, Custom3Night),
    CUSTOM(kNight, 4, Custom4Night),
    CUSTOM(kNight, 5, Custom5Night),
    TIME("PIC-X/C", "PIC-X Country", PicXCountry),
    TIME("SIC-X/C", "SIC-X Country", SicXCountry),
    TIME("DUAL-X/C", "DUAL-X Country", DualXCountry),
    TIME("SOLO-X/C", "SOLO-X Country", SoloXCountry),
    {"APP-ACT", 8, "APPR-Actual", kCount, kNoPicture, 3, NUM(ApproachesActual)},
    TIME("PIC-ACT", "PIC-Actual", PicActual),
    TIME("SIC-ACT", "SIC-Actual", SicActual),
    TIME("DUAL-ACT", "DUAL-Actual", DualActual),
    TIME("SOLO-ACT", "SOLO-Actual", SoloActual),
    CUSTOM(kActual, 1, Custom1Actual),
    CUSTOM(kActual, 2, Custom2Actual),
    CUSTOM(kActual, 3, Custom3Actual),
    CUSTOM(kActual, 4, Custom4Actual),
    CUSTOM(kActual, 5, Custom5Actual),
    {"APP-SIM", 8, "APPR-Simulated", kCount, kNoPicture, 3, NUM(ApproachesSimulated)},
    TIME("PIC-SIM", "PIC-Simulated", PicSimulated),
    TIME("SIC-SIM", "SIC-Simulated", SicSimulated),
    TIME("DUAL-SIM", "DUAL-Simulated", DualSimulated),
    CUSTOM(kSimulated, 1, Custom1Simulated),
    CUSTOM(kSimulated, 2, Custom2Simulated),
    CUSTOM(kSimulated, 3, Custom3Simulated),
    CUSTOM(kSimulated, 4, Custom4Simulated),
    CUSTOM(kSimulated, 5, Custom5Simulated),
};

#undef TEXT
#undef NUM
#undef TIME
#undef CUSTOM

// Field numbers start at 1. Anything below that or past the last row gives null, which each caller
// tests before using the entry.
const Entry* Find(std::int16_t field) {
  if (field < 1 || field > kFlightFieldCount) return nullptr;
  return &kEntries[field - 1];
}

// Pads with blanks or cuts, so the result has exactly the given width: "FROM" at 7 gets three
// blanks.
std::string Fitted(std::string text, std::size_t width) {
  text.resize(width, ' ');
  return text;
}

// The custom column's own name as stored (five characters), or "CUS#k" when it is blank.
std::string CustomBase(int k) {
  const platform::PStr<5>* name = CustomName(k);
  std::string base = name != nullptr ? name->str() : std::string();
  // An empty string also finds no non-blank character, so a missing name, an empty one and one of
  // blanks all end up as "CUS#k".
  if (base.find_first_not_of(' ') == std::string::npos) return "CUS#" + std::to_string(k);
  // Padding keeps the suffix in the same place for short names: "IFR" becomes "IFR  -DAY" in a
  // heading.
  base.resize(5, ' ');
  return base;
}

// Both arrays are indexed by Suffix and must keep its order: kDay is 1 and picks "-DAY" or "-Day".
constexpr std::string_view kHeadingSuffix[] = {"", "-DAY", "-NIT", "-ACT", "-SIM"};
constexpr std::string_view kLabelSuffix[] = {"", "-Day", "-Night", "-Actual", "-Simulated"};

}  // namespace

// The single blank for an unknown field agrees with the width of 1 that FlightColumnWidth gives
// for it.
std::string FlightColumnHeading(std::int16_t field) {
  const Entry* e = Find(field);
  if (e == nullptr) return " ";
  std::string heading = e->suffix == kFixed
                            ? e->heading
                            : CustomBase(e->custom) + std::string(kHeadingSuffix[e->suffix]);
  return Fitted(heading, e->columnWidth);
}

std::uint8_t FlightColumnWidth(std::int16_t field) {
  const Entry* e = Find(field);
  return e == nullptr ? 1 : e->columnWidth;
}

// Flight and scheduled time are 7 and 8; from 16 on, the rows are all landings, approaches or
// durations. With the 58 rows of the table that makes 2 + 43 = 45 fields.
bool FlightFieldTotalled(std::int16_t field) {
  return field == 7 || field == 8 || (field >= 16 && field <= kFlightFieldCount);
}

std::string FlightFieldLabel(std::int16_t field) {
  const Entry* e = Find(field);
  if (e == nullptr) return std::string(20, ' ');
  std::string label =
      e->suffix == kFixed ? e->label : CustomBase(e->custom) + std::string(kLabelSuffix[e->suffix]);
  return Fitted(label, 20);
}

// The pointer is untyped: the caller has to read FlightFieldKind to know what it points at, and
// check for null. The cast to bytes is needed because the offset counts bytes, not records.
void* FlightFieldRef(std::int16_t field) {
  const Entry* e = Find(field);
  if (e == nullptr) return nullptr;
  return reinterpret_cast<unsigned char*>(&Flight) + e->offset;
}

std::uint8_t FlightFieldKind(std::int16_t field) {
  const Entry* e = Find(field);
  return e == nullptr ? 0 : e->kind;
}

std::string FlightFieldPicture(std::int16_t field) {
  const Entry* e = Find(field);
  if (e == nullptr) return "";
  switch (e->picture) {
    case kUpper:
      return "@!";
    case kClock:
      return "M";
    case kTimeFormat:
      return Pilot.TimeFormat.str();
    default:
      return "";
  }
}

std::int16_t FlightFieldWidth(std::int16_t field) {
  const Entry* e = Find(field);
  return e == nullptr ? 0 : e->width;
}

// Durations alone get a decimal place; the clock times of departure and arrival, like the counts,
// get 0.
std::int16_t FlightFieldDecimals(std::int16_t field) {
  const Entry* e = Find(field);
  return e != nullptr && e->kind == kDuration ? 1 : 0;
}

// Zero means either an unknown field or one that doesn't hold text.
int FlightFieldCapacity(std::int16_t field) {
  const Entry* e = Find(field);
  return e == nullptr ? 0 : e->capacity;
}

}  // namespace logbook
