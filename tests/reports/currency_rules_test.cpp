// Currency under today's rules: a table of small logbooks (a few flights, the pilot's
// dates, the day) and the line each must give, for the US rules and EASA's; the text and
// JSON forms; and the summary reached from the currency summary's command bar.
#include "reports/currency_rules.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "logbook/tables.h"
#include "platform/memconsole.h"
#include "reports/currency.h"
#include "store/core.h"
#include "store/table.h"
#include "tests/logbook/logbook_test_support.h"
#include "ui/dates.h"
#include "ui/screenlib.h"
#include "ui/windows.h"
#include "ui/windows_internal.h"

namespace {

using logbook::FlightRecord;
using logbook::PilotRecord;
using logbooktest::Queue;
using reports::RuleSet;

// Takes the parts in year, month, day order so the case tables read like ISO dates, and reorders
// them for DateToDays, which wants month, day, year. Swapping arguments here would still compile,
// as all are plain ints.
std::int32_t D(int year, int month, int day) { return ui::DateToDays(month, day, year); }
// Expected lines are built from the same day numbers as the flights, so a case written as t - 10
// against t + 80 holds whatever day kToday is.
std::string Iso(std::int32_t days) { return ui::IsoDate(days); }

// The default day of the cases.
const std::int32_t kToday = D(2027, 1, 15);

// One flight in brief: a case names only the fields that matter to it and the defaults supply the
// rest. Designated initializers must follow declaration order, so moving a field here breaks the
// tables below. The default aircraft N1 is not in the aircraft list that Items passes, so its
// landings show up under category and class alone.
struct Fl {
  std::int32_t date;
  const char* category = "AIR";
  const char* cls = "SEL";
  int day = 0;
  int night = 0;
  int approaches = 0;
  const char* id = "N1";
  const char* makeModel = "C-172";
  const char* tags = "";
};

// The cases fill this by position, so new members belong at the end. A case that sets today or
// rules must also spell out the members before them, which is why the EASA table passes nullptr
// for pilot and t for today.
struct Case {
  const char* name;
  std::vector<Fl> flights;
  std::string expected;  // the item's line; "!" + a title: no item of that title
  std::function<void(PilotRecord*)> pilot = nullptr;
  std::int32_t today = kToday;
  RuleSet rules = RuleSet::Faa;
};

// Fields a case cannot set stay zero or empty from the value initialization. All approaches go
// into ApproachesSimulated. Both times are set to -1 rather than left at 0, as in the record that
// RulesFromTheCurrencySummary appends.
FlightRecord MakeFlight(const Fl& f) {
  FlightRecord r{};
  r.Date = f.date;
  r.Category = f.category;
  r.Class = f.cls;
  r.LandingsDay = f.day;
  r.LandingsNight = f.night;
  r.ApproachesSimulated = f.approaches;
  r.AircraftId = f.id;
  r.MakeModel = f.makeModel;
  r.Tags = f.tags;
  r.DepartureTime = r.ArrivalTime = -1;
  return r;
}

// An aircraft record with TypeRating set, which is what makes an item such as "AIR MEL B-737"
// appear beside the plain class. Category and class are fixed at AIR MEL, so flights in these
// aircraft should name the same.
logbook::AircraftRecord TypeRated(const char* id, const char* makeModel) {
  logbook::AircraftRecord a{};
  a.AircraftId = id;
  a.MakeModel = makeModel;
  a.Category = "AIR";
  a.Class = "MEL";
  a.TypeRating = true;
  return a;
}

// The text labels the date, and the rules find facts such as the birth date or an instrument
// rating this way. The line must be a valid index into Notes, counted from 0.
void SetNote(PilotRecord* p, int line, const char* text, std::int32_t date) {
  p->Notes[line].NoteText = text;
  p->Notes[line].NoteDate = date;
}

// Runs the rules on records in memory, with no tables involved. RulesInput holds only pointers, so
// the records, the aircraft and the pilot must live until TodaysRules returns. The callers read
// the items after the local records are gone.
std::vector<reports::RuleItem> Items(const std::vector<Fl>& flights, const PilotRecord& pilot,
                                     std::int32_t today, RuleSet rules) {
  std::vector<FlightRecord> records;
  for (const Fl& f : flights) records.push_back(MakeFlight(f));
  // Built once and shared by all cases. The ids and models must match those in the flights of the
  // type cases, N737 with B-737 and N757 with B-757.
  static const std::vector<logbook::AircraftRecord> aircraft = {TypeRated("N737", "B-737"),
                                                                TypeRated("N757", "B-757")};
  reports::RulesInput in;
  in.flights = &records;
  in.aircraft = &aircraft;
  in.pilot = &pilot;
  in.today = today;
  in.rules = rules;
  return reports::TodaysRules(in);
}

// One "title: status" line for each item, in the order the rules give them. Check relies on both
// the colon after the title and the newline after the status.
std::string Lines(const std::vector<reports::RuleItem>& items) {
  std::string all;
  for (const auto& item : items)
    all += reports::ItemTitle(item) + ": " + reports::StatusText(item) + "\n";
  return all;
}

class CurrencyRulesTest : public logbooktest::LogbookTest {
 protected:
  // The change runs after the defaults, so what a case sets wins over them. A null function is
  // allowed and leaves the default pilot.
  PilotRecord Pilot(const std::function<void(PilotRecord*)>& change) {
    PilotRecord p{};
    logbook::SetPilotDefaults(&p);
    if (change) change(&p);
    return p;
  }

  // Looks for one line among all that the logbook gives, so a case says nothing about the other
  // items. The newline added to an expected line stops a match on a mere beginning. The colon
  // added to an unwanted title does the same: "Passengers, AIR MEL:" is not found in "Passengers,
  // AIR MEL B-737: current until ...".
  void Check(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      std::string lines = Lines(Items(c.flights, Pilot(c.pilot), c.today, c.rules));
      if (c.expected[0] == '!') {
        EXPECT_EQ(lines.find(c.expected.substr(1) + ":"), std::string::npos) << lines;
      } else {
        EXPECT_NE(lines.find(c.expected + "\n"), std::string::npos) << lines;
      }
    }
  }
};

// The last current day is the date of the third newest landing plus 90, and a lapse is dated the
// day after. Three landings on t - 90 give t itself; on t - 91 the last day is t - 1, so the line
// says not current since t. With fewer than three counting landings there is no date to give and
// the line says no record.
TEST_F(CurrencyRulesTest, PassengersUnderTheUsRules) {
  const std::int32_t t = kToday;
  // Some sums behind the expected dates: landings at t - 10, t - 50, t - 80 and t - 85 take the
  // third, so t - 80 + 90 = t + 10. The B-757 landings at t - 200 ran out on t - 110, hence since
  // t - 109. For the tailwheel only the tagged flight counts: t - 20 + 90 = t + 70, where the
  // newer untagged one would have given t + 88.
  Check({
      {"a landing 90 days ago still counts",
       {{.date = t - 90, .day = 3}},
       "Passengers by day, AIR SEL: current until " + Iso(t)},
      {"one 91 days ago does not",
       {{.date = t - 91, .day = 3}},
       "Passengers by day, AIR SEL: not current since " + Iso(t)},
      {"night landings count by day",
       {{.date = t - 10, .night = 3}},
       "Passengers by day, AIR SEL: current until " + Iso(t + 80)},
      {"day landings do not count at night",
       {{.date = t - 10, .day = 3}},
       "Passengers at night, AIR SEL: no record"},
      {"night currency from night landings",
       {{.date = t - 10, .day = 5, .night = 1}, {.date = t - 30, .night = 2}},
       "Passengers at night, AIR SEL: current until " + Iso(t + 60)},
      {"the oldest of the three newest landings gives the date",
       {{.date = t - 10, .day = 1},
        {.date = t - 50, .night = 1},
        {.date = t - 80, .day = 1},
        {.date = t - 85, .day = 1}},
       "Passengers by day, AIR SEL: current until " + Iso(t + 10)},
      {"two landings are no currency",
       {{.date = t - 10, .day = 2}},
       "Passengers by day, AIR SEL: no record"},
      {"landings in a type-rated airplane count for the type",
       {{.date = t - 5,
         .category = "AIR",
         .cls = "MEL",
         .day = 3,
         .id = "N737",
         .makeModel = "B-737"}},
       "Passengers by day, AIR MEL B-737: current until " + Iso(t + 85)},
      {"and for its class",
       {{.date = t - 5,
         .category = "AIR",
         .cls = "MEL",
         .day = 3,
         .id = "N737",
         .makeModel = "B-737"}},
       "Passengers by day, AIR MEL: current until " + Iso(t + 85)},
      {"but not for another type",
       {{.date = t - 5,
         .category = "AIR",
         .cls = "MEL",
         .day = 3,
         .id = "N737",
         .makeModel = "B-737"},
        {.date = t - 200,
         .category = "AIR",
         .cls = "MEL",
         .day = 3,
         .id = "N757",
         .makeModel = "B-757"}},
       "Passengers by day, AIR MEL B-757: not current since " + Iso(t - 109)},
      {"another class is another item",
       {{.date = t - 5, .category = "AIR", .cls = "SES", .day = 3}, {.date = t - 5, .day = 1}},
       "Passengers by day, AIR SEL: no record"},
      {"a flight after today makes no currency",
       {{.date = t + 1, .day = 3}},
       "!Passengers by day, AIR SEL"},
      {"tailwheel landings under the tag, in the same class",
       {{.date = t - 20, .day = 3, .tags = "TW"}, {.date = t - 2, .day = 3}},
       "Passengers, tailwheel, AIR SEL: current until " + Iso(t + 70),
       [](PilotRecord* p) { p->TailwheelTag = "TW"; }},
      {"no tailwheel item without the tag",
       {{.date = t - 20, .day = 3, .tags = "TW"}},
       "!Passengers, tailwheel, AIR SEL"},
  });
}

// Counting back, 2 + 3 + 1 approaches reach six on 2026-08-20, so currency runs to the end of the
// sixth month after August, 2027-02-28. Six on 2025-01-10 lapse on 2025-08-01 and their grace ends
// with January 2026, so those of December 2026 restore nothing without a check first. Six on
// 2026-01-10 have grace through January 2027, so the same December flight restores them. The
// flights of 2020-01-01 have no approaches and only put their category in the logbook.
TEST_F(CurrencyRulesTest, InstrumentUnderTheUsRules) {
  // Today is in January 2027: the six calendar months before it are July to December.
  Check({
      {"approaches on the last day of the sixth month",
       {{.date = D(2026, 7, 31), .approaches = 6}},
       "Instrument, AIR: current until 2027-01-31"},
      {"approaches in the seventh month",
       {{.date = D(2026, 6, 30), .approaches = 6}},
       "Instrument, AIR: not current since 2027-01-01"},
      {"six approaches counted back over several flights",
       {{.date = D(2026, 12, 1), .approaches = 2},
        {.date = D(2026, 9, 3), .approaches = 3},
        {.date = D(2026, 8, 20), .approaches = 1},
        {.date = D(2026, 3, 1), .approaches = 6}},
       "Instrument, AIR: current until 2027-02-28"},
      {"lapsed: the grace period of six months follows",
       {{.date = D(2026, 6, 30), .approaches = 6}},
       "Instrument, regain without a check, AIR: current until 2027-06-30"},
      {"the grace period is over",
       {{.date = D(2025, 12, 10), .approaches = 6}},
       "Instrument, regain without a check, AIR: not current since 2027-01-01"},
      {"no grace item while current",
       {{.date = D(2026, 12, 10), .approaches = 6}},
       "!Instrument, regain without a check, AIR"},
      {"a proficiency check from the pilot record",
       {{.date = D(2020, 1, 1)}},
       "Instrument, AIR: current until 2027-03-31",
       [](PilotRecord* p) { p->IccDateAir = D(2026, 9, 10); }},
      {"after the grace period approaches alone do not restore it",
       {{.date = D(2025, 1, 10), .approaches = 6}, {.date = D(2026, 12, 1), .approaches = 6}},
       "Instrument, AIR: not current since 2025-08-01"},
      {"a check, then approaches, restore it",
       {{.date = D(2025, 1, 10), .approaches = 6}, {.date = D(2026, 12, 1), .approaches = 6}},
       "Instrument, AIR: current until 2027-06-30",
       [](PilotRecord* p) { p->IccDateAir = D(2026, 11, 1); }},
      {"approaches in the grace period restore it",
       {{.date = D(2026, 1, 10), .approaches = 6}, {.date = D(2026, 12, 1), .approaches = 6}},
       "Instrument, AIR: current until 2027-06-30"},
      {"a device for airplanes counts for airplanes",
       {{.date = D(2020, 1, 1)},
        {.date = D(2026, 12, 1), .category = "GND", .cls = "SEL", .approaches = 6}},
       "Instrument, AIR: current until 2027-06-30"},
      {"a helicopter device does not count for airplanes",
       {{.date = D(2020, 1, 1)},
        {.date = D(2026, 12, 1), .category = "GND", .cls = "HLC", .approaches = 6}},
       "Instrument, AIR: no record"},
      {"but for rotorcraft",
       {{.date = D(2020, 1, 1), .category = "ROT", .cls = "HLC"},
        {.date = D(2026, 12, 1), .category = "GND", .cls = "HLC", .approaches = 6}},
       "Instrument, ROT: current until 2027-06-30"},
      {"a device of no stated category counts for none",
       {{.date = D(2020, 1, 1)},
        {.date = D(2026, 12, 1), .category = "GND", .cls = "N/A", .approaches = 6}},
       "Instrument, AIR: no record"},
      {"airplane approaches do not count for rotorcraft",
       {{.date = D(2020, 1, 1), .category = "ROT", .cls = "HLC"},
        {.date = D(2026, 12, 1), .approaches = 6}},
       "Instrument, ROT: no record"},
  });
}

// The cases have no flights: these items come from the pilot record alone. Periods are counted in
// whole calendar months from the month of the review or examination, so the day within the month
// matters only for the pilot's age.
TEST_F(CurrencyRulesTest, FlightReviewAndMedicalUnderTheUsRules) {
  // The returned function runs after this lambda has ended, so it must capture the date by value.
  auto review = [](std::int32_t date) {
    return [date](PilotRecord* p) { p->FlightReviewDate = date; };
  };
  // A negative birth writes no note, which leaves the age unknown and makes the rules give both
  // answers, under 40 and 40 or over. The label is written with spaces around it on purpose of the
  // cases: it must still be recognised, or those with a known age would get the two conditional
  // lines.
  auto medical = [](int cls, std::int32_t exam, std::int32_t birth) {
    return [=](PilotRecord* p) {
      p->MedicalClass = cls;
      p->MedicalDate = exam;
      if (birth >= 0) SetNote(p, 3, " date of birth ", birth);
    };
  };
  // Age is taken on the day of the examination. Born 1986-03-10 and examined 2026-03-10, the pilot
  // is 40 and gets 24 months, to 2028-03-31; examined a day earlier, 39 and 60 months, to
  // 2031-03-31. A first class medical of October 2026 at age 56 ends at different times for each
  // privilege: airline transport after 6 months, 2027-04-30, and private after 24, 2028-10-31. The
  // leap day cases set their own today to stand on either side of the lapse.
  Check({
      {"a flight review runs to the end of the 24th month",
       {},
       "Flight review: current until 2027-01-31",
       review(D(2025, 1, 10))},
      {"one a month earlier has lapsed",
       {},
       "Flight review: not current since 2027-01-01",
       review(D(2024, 12, 31))},
      {"a review on a leap day: its 24th month ends on February 28",
       {},
       "Flight review: current until 2026-02-28",
       review(D(2024, 2, 29)),
       D(2026, 2, 28)},
      {"and lapses on March 1",
       {},
       "Flight review: not current since 2026-03-01",
       review(D(2024, 2, 29)),
       D(2026, 3, 1)},
      {"no review on record", {}, "Flight review: no record"},
      {"third class under 40: 60 months",
       {},
       "Medical, private privileges: current until 2029-03-31",
       medical(3, D(2024, 3, 10), D(1990, 5, 1))},
      {"third class at 40 or over: 24 months",
       {},
       "Medical, private privileges: not current since 2026-04-01",
       medical(3, D(2024, 3, 10), D(1980, 1, 1))},
      {"examined on the 40th birthday: 24 months",
       {},
       "Medical, private privileges: current until 2028-03-31",
       medical(3, D(2026, 3, 10), D(1986, 3, 10))},
      {"examined the day before it: 60 months",
       {},
       "Medical, private privileges: current until 2031-03-31",
       medical(3, D(2026, 3, 9), D(1986, 3, 10))},
      {"no date of birth: the answer under 40",
       {},
       "Medical, private privileges (if under 40 at the examination): current until 2029-03-31",
       medical(3, D(2024, 3, 10), -1)},
      {"and the answer at 40 or over",
       {},
       "Medical, private privileges (if 40 or over at the examination): not current since "
       "2026-04-01",
       medical(3, D(2024, 3, 10), -1)},
      {"third class gives no commercial privileges",
       {},
       "!Medical, commercial privileges",
       medical(3, D(2026, 10, 5), D(1970, 1, 1))},
      {"second class: commercial 12 months",
       {},
       "Medical, commercial privileges: current until 2027-10-31",
       medical(2, D(2026, 10, 5), D(1970, 1, 1))},
      {"second class gives no airline transport privileges",
       {},
       "!Medical, airline transport privileges",
       medical(2, D(2026, 10, 5), D(1970, 1, 1))},
      {"first class at 40 or over: airline transport 6 months",
       {},
       "Medical, airline transport privileges: current until 2027-04-30",
       medical(1, D(2026, 10, 5), D(1970, 1, 1))},
      {"first class under 40: airline transport 12 months",
       {},
       "Medical, airline transport privileges: current until 2027-10-31",
       medical(1, D(2026, 10, 5), D(1995, 1, 1))},
      {"first class: private privileges as third class",
       {},
       "Medical, private privileges: current until 2028-10-31",
       medical(1, D(2026, 10, 5), D(1970, 1, 1))},
      {"no examination on record", {}, "Medical: no record"},
  });
}

// Unlike under the US rules, landings in a type-rated aircraft count for the type and give no item
// for the class.
TEST_F(CurrencyRulesTest, PassengersUnderTheEasaRules) {
  const std::int32_t t = kToday;
  auto instrumentRated = [](PilotRecord* p) { SetNote(p, 0, "Instrument rating", D(2020, 6, 1)); };
  // The night item ends on the earlier of two dates, that of the three landings and that of the
  // newest night landing. Three by day at t - 10 would last to t + 80, but a night landing at t -
  // 60 ends it at t + 30. With an instrument rating only the three landings remain, so t + 80.
  Check({
      {"90 days",
       {{.date = t - 90, .day = 3}},
       "Passengers, AIR SEL: current until " + Iso(t),
       nullptr,
       t,
       RuleSet::Easa},
      {"91 days",
       {{.date = t - 91, .day = 3}},
       "Passengers, AIR SEL: not current since " + Iso(t),
       nullptr,
       t,
       RuleSet::Easa},
      {"at night one of them at night",
       {{.date = t - 10, .day = 2}, {.date = t - 60, .night = 1}},
       "Passengers at night, AIR SEL: current until " + Iso(t + 30),
       nullptr,
       t,
       RuleSet::Easa},
      {"the night landing may be older than the three",
       {{.date = t - 10, .day = 3}, {.date = t - 60, .night = 1}},
       "Passengers at night, AIR SEL: current until " + Iso(t + 30),
       nullptr,
       t,
       RuleSet::Easa},
      {"no landing at night",
       {{.date = t - 10, .day = 3}},
       "Passengers at night, AIR SEL: no record",
       nullptr,
       t,
       RuleSet::Easa},
      {"an instrument rating needs none",
       {{.date = t - 10, .day = 3}},
       "Passengers at night, AIR SEL: current until " + Iso(t + 80),
       instrumentRated,
       t,
       RuleSet::Easa},
      {"a type's landings count for the type",
       {{.date = t - 5,
         .category = "AIR",
         .cls = "MEL",
         .day = 3,
         .id = "N737",
         .makeModel = "B-737"}},
       "Passengers, AIR MEL B-737: current until " + Iso(t + 85),
       nullptr,
       t,
       RuleSet::Easa},
      {"and not for a class",
       {{.date = t - 5,
         .category = "AIR",
         .cls = "MEL",
         .day = 3,
         .id = "N737",
         .makeModel = "B-737"}},
       "!Passengers, AIR MEL",
       nullptr,
       t,
       RuleSet::Easa},
      {"no US items", {{.date = t - 5, .day = 3}}, "!Flight review", nullptr, t, RuleSet::Easa},
  });
}

// What the pilot reads: the status line, the days left, the paragraph, the flights; and
// the same as JSON for scripts.
TEST_F(CurrencyRulesTest, TextAndJsonOfAnItem) {
  PilotRecord p = Pilot(nullptr);
  // The newest three landings are two on 2027-01-05 and one from 2026-12-06. The older date plus
  // 90 days is 2027-03-06, which is 50 days after today, 2027-01-15. The one landing at night is
  // too few for the night item.
  auto items = Items({{.date = kToday - 10, .day = 2}, {.date = kToday - 40, .day = 1, .night = 1}},
                     p, kToday, RuleSet::Faa);
  // Stops the test here, as items 0 and 1 are indexed below.
  ASSERT_GE(items.size(), 2u);
  // Pins the layout as well as the words: the paragraph wraps with a deeper indent, and the
  // flights that count are listed oldest first although they were given newest first.
  EXPECT_EQ(reports::ItemLines(items[0], kToday),
            (std::vector<std::string>{
                "Passengers by day, AIR SEL: current until 2027-03-06",
                "  expires in 50 days",
                "  61.57(a): 3 takeoffs and landings in the preceding 90 days, by day or at",
                "    night",
                "  flights: 2026-12-06 2027-01-05",
            }));
  // One current item and one without a record, to show both the filled and the null forms.
  std::string json = reports::RulesJson({items[0], items[1]});
  EXPECT_NE(json.find("{\"rule\": \"61.57(a)\", \"item\": \"Passengers by day\", \"category\": "
                      "\"AIR\", \"class\": \"SEL\", \"type\": null, \"status\": \"current\", "
                      "\"until\": \"2027-03-06\", \"since\": null, \"flights\": [\"2026-12-06\", "
                      "\"2027-01-05\"]"),
            std::string::npos)
      << json;
  // The single night landing does not appear: an item with no record lists no flights, and both of
  // its dates are null rather than left out.
  EXPECT_NE(json.find("\"rule\": \"61.57(b)\", \"item\": \"Passengers at night\", \"category\": "
                      "\"AIR\", \"class\": \"SEL\", \"type\": null, \"status\": \"none\", "
                      "\"until\": null, \"since\": null, \"flights\": []"),
            std::string::npos)
      << json;
  EXPECT_EQ(reports::JsonString("a \"b\"\\\n"), "\"a \\\"b\\\"\\\\\\u000a\"");
}

// The form is strict: two-digit month and day, nothing after the date, and a day that exists, so
// February 29 passes in 2024 and fails in 2023.
TEST(IsoDates, ParsedOnlyWhenTheDayExists) {
  struct DateCase {
    const char* text;
    bool ok;
  };
  const DateCase cases[] = {{"2027-01-15", true},  {"2024-02-29", true},  {"2023-02-29", false},
                            {"2027-13-01", false}, {"2027-1-15", false},  {"15/01/2027", false},
                            {"", false},           {"2027-01-15x", false}};
  for (const DateCase& c : cases) {
    SCOPED_TRACE(c.text);
    // Read back only when parsing succeeds; what a failed parse leaves in it is not tested.
    std::int32_t days = -1;
    EXPECT_EQ(reports::ParseIsoDate(c.text, &days), c.ok);
    if (c.ok) {
      // Writing the day number out again must give the same text, which catches a parse that
      // succeeds with the wrong day.
      EXPECT_EQ(ui::IsoDate(days), c.text);
    }
  }
}

// The currency summary's command bar shows Rules; it opens today's rules over the logbook
// on the screen, which Esc leaves back to the summary as it was.
TEST_F(CurrencyRulesTest, RulesFromTheCurrencySummary) {
  ui::OpenScreenLibrary(1, "FNSCRN.COL", true);
  // OpenLogbookTables returns true on failure, hence the FALSE. The test stops here because the
  // seeding below needs the open tables.
  ASSERT_FALSE(logbook::OpenLogbookTables()) << console_.Last();
  store::Select(logbook::kFlightArea);
  store::ClearRecord();
  // The date follows the test's clock, but the line expected on the screen is fixed: 2026-06-02
  // less 90 days is 2026-03-04, so Today must be 2026-03-14.
  logbook::Flight.Date = ui::Today() - 10;
  logbook::Flight.AircraftId = "N1";
  // Category and class are padded to four characters here, unlike in the cases above; the screen
  // must still show them as "AIR SEL".
  logbook::Flight.Category = "AIR ";
  logbook::Flight.Class = "SEL ";
  logbook::Flight.LandingsDay = 3;
  logbook::Flight.DepartureTime = logbook::Flight.ArrivalTime = -1;
  store::Append();
  ASSERT_EQ(store::ErrorCode, 0);
  // A flight whose erase was cut short before the table was packed is no flight.
  logbook::Flight.Class = "SES ";
  // The record buffer still holds the first flight, so this one differs only in its class. Its
  // three landings would give an AIR SES item if it were counted.
  store::Append();
  // Marks the record just appended as deleted without packing the table, so it stays in the file
  // for the rules to skip.
  store::DeleteRec();
  ASSERT_EQ(store::ErrorCode, 0);
  store::CloseDatabases();

  // R picks Rules from the command bar, PgDn moves within the rules, the first Esc goes back to
  // the summary and the second leaves it.
  Queue({"'R", "PgDn", "Esc", "Esc"});
  reports::CurrencySummary();
  // A key left over would mean that a screen closed earlier than expected; the window depth below
  // checks that each window opened was closed again.
  EXPECT_EQ(platform::PendingKeys(), 0);
  EXPECT_EQ(ui::WindowStackDepth(), 0);
  // Screen 0 is the summary, screen 1 the rules and the last one the summary again, so they are
  // indexed only once enough were captured.
  ASSERT_GE(console_.screens.size(), 3u);
  const std::string& bar = console_.screens[0];
  EXPECT_NE(bar.find("Settings   Rules"), std::string::npos) << bar;
  EXPECT_NE(bar.find("Rules: today's rules"), std::string::npos) << bar;
  const std::string& rules = console_.screens[1];
  EXPECT_NE(rules.find("CURRENCY UNDER TODAY'S RULES"), std::string::npos) << rules;
  EXPECT_NE(rules.find("US rules (14 CFR 61.23, 61.56, 61.57) as of 2026-03-14"), std::string::npos)
      << rules;
  EXPECT_NE(rules.find("Passengers by day, AIR SEL: current until 2026-06-02"), std::string::npos)
      << rules;
  EXPECT_NE(rules.find("P: print   Esc: back"), std::string::npos) << rules;
  // Looks for the deleted flight's class, which must not turn up on the screens.
  EXPECT_FALSE(console_.Saw("AIR SES"));
  // Back on the summary, as it was before.
  EXPECT_EQ(console_.screens.back().substr(0, 81 * 23), bar.substr(0, 81 * 23));
}

}  // namespace
