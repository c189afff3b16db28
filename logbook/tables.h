// The three logbook tables: the field-variable records bound to FLIGHT.TBL (work area 1),
// AIRCRAFT.TBL (area 2) and PILOT.TBL (area 3), the index key makers, and the routine every
// form and report runs first to open (and on a first run create) the tables and indexes.
//
// Value encodings of the numeric fields (all int32): a date is a Julian day number, -1 for
// none; a duration is whole minutes; a time of day is seconds after midnight, -1 for none;
// a count is a plain number. Text fields read back blank-padded to their capacity. The
// field layouts of the files are in docs/logbook_tables.md.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/pstring.h"

namespace logbook {

inline constexpr int kFlightArea = 1;
inline constexpr int kAircraftArea = 2;
inline constexpr int kPilotArea = 3;

inline constexpr std::uint16_t kFlightVarsSize = 380;
inline constexpr std::uint16_t kAircraftVarsSize = 69;
inline constexpr std::uint16_t kPilotVarsSize = 747;

inline constexpr int kCertLines = 8;
inline constexpr int kNoteLines = 8;
inline constexpr int kCustomColumns = 5;

// Category and class codes share one numbering: categories 1..5, classes 6..14.
inline constexpr int kFirstCategory = 1;
inline constexpr int kLastCategory = 5;
inline constexpr int kFirstClass = 6;
inline constexpr int kLastClass = 14;

#pragma pack(push, 1)

// The type of a stored flight field: text of its width, or a 32-bit number.
template <char Type, int Width>
struct FlightFieldStorage {
  using type = std::int32_t;
};
template <int Width>
struct FlightFieldStorage<'C', Width> {
  using type = platform::PStr<Width>;
};

// One flight, in table field order: the rows of logbook/flight_fields.def.
struct FlightRecord {
  bool Deleted;
#define FLIGHT_FIELD(number, member, stored, storedType, storedWidth, ...) \
  FlightFieldStorage<storedType, storedWidth>::type member;
#include "logbook/flight_fields.def"
#undef FLIGHT_FIELD
};

// One aircraft, in table field order.
struct AircraftRecord {
  bool Deleted;
  platform::PStr<8> AircraftId;
  platform::PStr<12> MakeModel;
  platform::PStr<4> Category;
  platform::PStr<4> Class;
  platform::PStr<34> Tags;
  bool TypeRating;  // landing currency is then kept per make and model
};

// A certificate line of the pilot record: text, number and date, in that field order.
struct CertificateLine {
  platform::PStr<20> CertText;
  platform::PStr<12> CertNumber;
  std::int32_t CertDate;
};

// A dated line of the pilot record.
struct NoteLine {
  platform::PStr<20> NoteText;
  std::int32_t NoteDate;
};

// The one record of PILOT.TBL, in table field order. Periods go with a unit letter,
// "D" days or "M" months.
struct PilotRecord {
  bool Deleted;
  platform::PStr<30> PilotName;
  platform::PStr<68> PilotDetails;
  std::int32_t MedicalClass;  // 1 to 3
  std::int32_t MedicalDate;
  std::int32_t FlightReviewDate;
  platform::PStr<12> FlightReviewInstructor;
  std::int32_t IccDateAir;
  std::int32_t IccDateRot;
  CertificateLine Certificates[kCertLines];  // line i is element i - 1
  NoteLine Notes[kNoteLines];
  platform::PStr<12> DefaultAircraftId;  // its first 8 characters go into a new flight
  platform::PStr<5> CustomName1;         // five blanks: the column has no name
  platform::PStr<5> CustomName2;
  platform::PStr<5> CustomName3;
  platform::PStr<5> CustomName4;
  platform::PStr<5> CustomName5;
  std::int32_t LandingPeriod;
  platform::PStr<1> LandingPeriodUnit;
  std::int32_t InstrumentPeriod;  // also how long an instrument competency check is valid
  platform::PStr<1> InstrumentPeriodUnit;
  bool CustomInCurrency1;  // custom column n counts toward instrument currency
  bool CustomInCurrency2;
  bool CustomInCurrency3;
  bool CustomInCurrency4;
  platform::PStr<1> TimeFormat;  // "T" decimal hours, "M" hours and minutes
  bool CustomInCurrency5;
  std::int32_t LandingsRequired;
  std::int32_t ApproachesRequired;
  std::int32_t InstrumentHoursRequired;
  std::int32_t GroundTrainerHoursMax;
  platform::PStr<6> TailwheelTag;
  std::int32_t MedicalPrivatePeriod;
  platform::PStr<1> MedicalPrivateUnit;
  std::int32_t MedicalCommercialPeriod;
  platform::PStr<1> MedicalCommercialUnit;
  std::int32_t MedicalAtpPeriod;
  platform::PStr<1> MedicalAtpUnit;
  std::int32_t FlightReviewPeriod;
  platform::PStr<1> FlightReviewUnit;
};

#pragma pack(pop)

static_assert(sizeof(FlightRecord) == kFlightVarsSize, "FLIGHT.TBL field variables");
static_assert(sizeof(AircraftRecord) == kAircraftVarsSize, "AIRCRAFT.TBL field variables");
static_assert(sizeof(PilotRecord) == kPilotVarsSize, "PILOT.TBL field variables");

// The field variables bound to the three tables by OpenLogbookTables; each holds the
// current record of its work area.
extern FlightRecord Flight;
extern AircraftRecord Aircraft;
extern PilotRecord Pilot;

// Custom column name k (1..5) of the pilot record (of logbook::Pilot in the second form);
// nullptr outside.
const platform::PStr<5>* CustomName(const PilotRecord& pilot, int k);
const platform::PStr<5>* CustomName(int k);

// Opens FLIGHT.TBL in area 1 with FLIGHT.IND, AIRCRAFT.TBL in area 2 with AIRCRAFT.IND and
// PILOT.TBL in area 3 on its record, all in the data directory, creating missing tables
// from the templates in the current directory, the pilot record with its defaults and
// missing indexes; area 1 is left current. First it takes the logbook lock (held until
// logbook::CloseLogbook) and completes or discards an interrupted import (logbook/opening.h);
// a table that is there but cannot be read is refused with the system's reason. True when a
// step failed: the failure has been shown in an ERROR box and the tables opened so far stay
// open.
bool OpenLogbookTables();

// What OpenLogbookTables does first, for the routines that open the tables themselves: the
// logbook lock, then an interrupted import completed or discarded and the leftovers of
// interrupted writes removed. True when it failed: the failure has been shown in a box.
bool PrepareLogbookOpening();

// Sets the pilot record's defaults: blank texts, no dates, the currency periods and
// required numbers, time format "T", no custom column in currency.
void SetPilotDefaults(PilotRecord* pilot);

// Key makers: AircraftId upper-cased in 8 characters; Date as decimal text right-aligned
// in 8 characters, so key order is date order (no date, -1, sorts first).
std::string AircraftKey();
std::string FlightKey();

// After a pack that left the current table as it was: record recNo loses its deletion mark,
// the index (a key maker and its file) is set again and the record is current. False when a
// call failed; the engine's error then stands for the caller.
bool RecallAfterPack(std::int32_t recNo, std::string (*key)(), const std::string& index);
// The index built again after an erase's pack. The index is derived data: when the disk is
// full, the old one (which no longer fits the table) goes to make room and the build is tried
// once more. False when the disk stayed full; any other failure is the engine's error.
bool IndexAfterPack(std::string (*key)(), const std::string& index);

// Category/class code i (1..14): the configuration's, the default one while there is none.
std::string CategoryClassCode(int i);

// True when the value, trailing blanks aside, is one of the codes first..last.
bool IsCategoryClassCode(std::string_view value, int first, int last);

// The data file name: the configuration's DataPath followed by the name.
std::string DataFile(const char* name);

}  // namespace logbook
