// The currency summary: as of today, the recent landings by day and by night per aircraft
// category, class and (type-rated aircraft) type, tailwheel landings, instrument time and
// approaches for airplanes and rotorcraft, and the expiries of the instrument competency
// checks, the medical certificate and the flight review. The flight log is scanned from
// the newest flight backwards; the form "CSFORM" shows the result and edits the dates kept
// in the pilot record, and the summary prints through the page writer.
//
// Periods are a count and a unit letter: "D" days, any other letter months. Dates are day
// numbers; -1 is "not set" and stays so through every calculation here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/pstring.h"

namespace reports {

inline constexpr int kLandingRows = 11;  // rows 1..10 in order of first use, 11 tailwheel
inline constexpr int kTailwheelRow = 11;
inline constexpr int kInstrumentColumns = 3;  // AIR, ROT, GND

// One row of the landing table; a free row has a category of four blanks. The dates are
// -1 until the required landings are reached, then the date of the flight that reached
// them, and after the scan the expiry.
struct LandingRow {
  platform::PStr<4> Category;
  platform::PStr<4> Class;
  platform::PStr<12> Type;  // a type-rated aircraft's make and model, or "NON-SPECIFIC"
  std::int32_t DayLandings;
  std::int32_t DayDate;
  std::int32_t NightLandings;
  std::int32_t NightDate;
};

// One column of the instrument table; the date is kept for AIR and ROT only and becomes
// the expiry as the landing dates do.
struct InstrumentColumn {
  platform::PStr<4> Label;  // "AIR ", "ROT ", "GND "
  std::int32_t Actual;      // minutes
  std::int32_t Simulated;   // minutes
  std::int32_t Approaches;
  std::int32_t Date;
};

struct CurrencyTables {
  LandingRow landings[kLandingRows];  // row r is element r - 1
  InstrumentColumn instrument[kInstrumentColumns];
};

// The date moved by count periods of the unit in the direction (+1 or -1). Days: plain
// addition. Months: the month moves, the day becomes `day` (31: the month's last day,
// 1: its first). A date of -1 stays -1; a negative count counts as 0; results stay
// between 01/01/0001 and 12/31/9999.
std::int32_t AddPeriod(std::int32_t date, std::string_view unit, std::int32_t count, int direction,
                       int day);

// "90 Days", "6 Months": the count without blanks and the unit's word, in 10 characters.
std::string PeriodText(std::int32_t count, std::string_view unit);

// Scans the open logbook tables (flights in area 1 in date order, aircraft in area 2,
// the pilot record in area 3) as of today into the tables and turns the dates found into
// expiries. False when a storage error stopped the scan (shown in an ERROR box); the
// counts then stay as far as they got and no expiry is given. Area 3 is current after.
bool ScanFlightLog(CurrencyTables* tables);

// The expiries of the pilot record's dates: a competency check (instrument period), the
// medical for private, commercial and airline-transport privileges, the flight review.
// -1 when the date is not set or the medical class does not give the privilege.
std::int32_t CheckExpiry(std::int32_t checkDate);
std::int32_t MedicalExpiry(int privilege);  // 1 private, 2 commercial, 3 airline transport
std::int32_t FlightReviewExpiry();

// The printed summary of the tables (after ScanFlightLog) to the destination
// (services::Destination), without asking; the pilot record is the current one. True when it
// was written whole (an output failure is reported).
bool PrintCurrencySummary(const CurrencyTables& tables, int destination);

// The main menu's Logbook > Currency Summary: the form, its command bar (edit the dates,
// print, settings, currency under today's rules) until Esc.
void CurrencySummary();

}  // namespace reports
