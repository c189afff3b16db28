// The plausibility checks over flights built in memory: each implausible flight names its
// first problem and the field to correct, and a plausible flight passes.
#include "logbook/plausibility.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "logbook/catalogue.h"
#include "logbook/tables.h"
#include "ui/dates.h"

namespace {

using logbook::FlightRecord;

const std::int32_t kToday = ui::DateToDays(3, 14, 2026);

// A plausible 1.5-hour day flight: PIC by day, two landings.
FlightRecord GoodFlight() {
  FlightRecord f{};
  f.Date = ui::DateToDays(3, 10, 2026);
  f.FlightTime = 90;
  f.PicDay = 90;
  f.LandingsDay = 2;
  f.DepartureTime = -1;
  f.ArrivalTime = -1;
  return f;
}

struct Case {
  const char* name;
  std::function<void(FlightRecord&)> change;
  int field;  // 0: passes
  const char* text;
  bool warnOnly;
};

TEST(PlausibilityTest, FirstProblemNamesTheFieldToCorrect) {
  const std::vector<Case> cases = {
      {"plausible day flight", [](FlightRecord&) {}, 0, "", false},
      {"full-night flight", [](FlightRecord& f) { f.PicDay = 0, f.PicNight = 90; }, 0, "", false},
      {"no date", [](FlightRecord& f) { f.Date = -1; }, logbook::kFieldDate,
       "The flight has no date.", false},
      {"tomorrow", [](FlightRecord& f) { f.Date = kToday + 1; }, logbook::kFieldDate,
       "The date of the flight is after today.", false},
      {"today is fine", [](FlightRecord& f) { f.Date = kToday; }, 0, "", false},
      {"before 1900", [](FlightRecord& f) { f.Date = ui::DateToDays(12, 31, 1899); },
       logbook::kFieldDate, "The date of the flight is before 1900.", false},
      {"no flight time", [](FlightRecord& f) { f.FlightTime = 0, f.PicDay = 0; },
       logbook::kFieldFlightTime, "The flight has no flight time.", false},
      {"ground-trainer session: its time in a custom column",
       [](FlightRecord& f) {
         f.Category = "GND";
         f.FlightTime = f.PicDay = 0, f.LandingsDay = 0;
         f.Custom1Day = 90, f.DualDay = 90, f.DualSimulated = 60;
       },
       0, "", false},
      {"ground-trainer session without time",
       [](FlightRecord& f) { f.Category = "GND", f.FlightTime = f.PicDay = 0; },
       logbook::kFieldFlightTime, "The ground-trainer session has no time.", false},
      {"a session's dual over its time",
       [](FlightRecord& f) {
         f.Category = "GND";
         f.FlightTime = f.PicDay = 0, f.LandingsDay = 0;
         f.Custom1Day = 60, f.DualDay = 90;
       },
       logbook::kFieldDualDay, "DUAL-Day is more than the flight time.", false},
      {"150 hours", [](FlightRecord& f) { f.FlightTime = f.PicDay = 9000; },
       logbook::kFieldFlightTime, "The flight time is over 24 hours.", false},
      {"exactly 24 hours", [](FlightRecord& f) { f.FlightTime = f.PicDay = 1440; }, 0, "", false},
      {"night over the flight", [](FlightRecord& f) { f.PicDay = 0, f.PicNight = 120; },
       logbook::kFieldPicNight, "PIC-Night is more than the flight time.", false},
      {"actual over the flight", [](FlightRecord& f) { f.SicActual = 91; },
       logbook::kFieldSicActual, "SIC-Actual is more than the flight time.", false},
      {"simulated over the flight", [](FlightRecord& f) { f.DualSimulated = 100; },
       logbook::kFieldDualSimulated, "DUAL-Simulated is more than the flight time.", false},
      {"cross-country over the flight", [](FlightRecord& f) { f.SoloXCountry = 95; },
       logbook::kFieldSoloXCountry, "SOLO-X Country is more than the flight time.", false},
      {"custom column over the flight", [](FlightRecord& f) { f.Custom2Day = 200; },
       logbook::kFieldCustom2Day, "CUS#2-Day is more than the flight time.", false},
      {"a time below zero", [](FlightRecord& f) { f.DualDay = -6; }, logbook::kFieldDualDay,
       "DUAL-Day is below zero.", false},
      {"day and night of a role", [](FlightRecord& f) { f.PicDay = 60, f.PicNight = 60; },
       logbook::kFieldPicDay, "Day and night PIC together are more than the flight time.", false},
      {"roles together only warn", [](FlightRecord& f) { f.DualDay = 90; }, logbook::kFieldPicDay,
       "PIC, SIC, DUAL and SOLO together are more than the flight time.", true},
      {"custom columns are not roles", [](FlightRecord& f) { f.Custom1Day = 90; }, 0, "", false},
      {"40 landings in 0.4 hours",
       [](FlightRecord& f) { f.FlightTime = f.PicDay = 24, f.LandingsDay = 40; },
       logbook::kFieldLandingsDay,
       "More landings than the flight time can hold (one per six minutes).", false},
      {"one per six minutes",
       [](FlightRecord& f) { f.FlightTime = f.PicDay = 60, f.LandingsDay = 10; }, 0, "", false},
      {"a few on a short flight",
       [](FlightRecord& f) { f.FlightTime = f.PicDay = 6, f.LandingsDay = 3; }, 0, "", false},
      {"night landings counted too",
       [](FlightRecord& f) { f.LandingsDay = 0, f.LandingsNight = 16; },
       logbook::kFieldLandingsNight,
       "More landings than the flight time can hold (one per six minutes).", false},
      {"arrival before departure",
       [](FlightRecord& f) { f.DepartureTime = 14 * 3600, f.ArrivalTime = 13 * 3600; },
       logbook::kFieldArrivalTime,
       "Arr. Time is before Dep. Time, and the flight does not read as one past midnight.", false},
      {"past midnight by the times",
       [](FlightRecord& f) { f.DepartureTime = 23 * 3600, f.ArrivalTime = 1800; }, 0, "", false},
      {"a slip of the arrival time",
       [](FlightRecord& f) {
         f.DepartureTime = 14 * 3600 + 1800, f.ArrivalTime = 13 * 3600 + 2700;
         f.FlightTime = f.PicDay = 23 * 60 + 15;
       },
       logbook::kFieldArrivalTime,
       "Arr. Time is before Dep. Time, and the flight does not read as one past midnight.", false},
      {"past midnight at night",
       [](FlightRecord& f) {
         f.DepartureTime = 23 * 3600, f.ArrivalTime = 1800, f.PicDay = 0, f.PicNight = 90;
       },
       0, "", false},
      {"the first problem is told",
       [](FlightRecord& f) { f.Date = -1, f.FlightTime = 9000, f.LandingsDay = 99; },
       logbook::kFieldDate, "The flight has no date.", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FlightRecord f = GoodFlight();
    c.change(f);
    logbook::FlightProblem problem;
    bool found = logbook::FirstFlightProblem(f, kToday, &problem);
    EXPECT_EQ(found, c.field != 0);
    if (!found) continue;
    EXPECT_EQ(problem.field, c.field);
    EXPECT_EQ(problem.text, c.text);
    EXPECT_EQ(problem.warnOnly, c.warnOnly);
  }
}

}  // namespace
