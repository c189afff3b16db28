// Currency under today's regulations: the recent-experience, flight review and medical
// items of a rule set (the US rules of 14 CFR part 61, or the EASA passenger rule) worked
// out from the flights, the aircraft and the pilot record as of a day. It stands beside the
// currency summary, whose own rules are the pilot's settings, and changes nothing of it.
//
// Every item says where it stands: current until a day, not current since a day (the first
// day without it), or no record; and the flights whose dates made the answer, so that the
// pilot can check it. Dates are day numbers, -1 for none.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "logbook/tables.h"

namespace reports {

enum class RuleSet { Faa, Easa };

enum class RuleStatus { Current, Lapsed, None };

struct RuleItem {
  std::string item;      // "Passengers by day", "Medical, private privileges" ...
  std::string rule;      // the regulation's paragraph, "61.57(a)"
  std::string category;  // the logbook's codes, trailing blanks removed; empty where the
  std::string cls;       // item is the pilot's own (medical, flight review)
  std::string type;      // a type-rated aircraft's make and model, else empty
  RuleStatus status = RuleStatus::None;
  std::int32_t until = -1;            // the last day of currency (also when it has lapsed)
  std::int32_t since = -1;            // lapsed: the first day without it
  std::vector<std::int32_t> flights;  // dates of the flights that made the answer, oldest first
  std::vector<std::string> details;   // what the pilot must know beside the answer
};

struct RulesInput {
  const std::vector<logbook::FlightRecord>* flights = nullptr;  // any order
  const std::vector<logbook::AircraftRecord>* aircraft = nullptr;
  const logbook::PilotRecord* pilot = nullptr;
  std::int32_t today = -1;
  RuleSet rules = RuleSet::Faa;
};

// The items of the rule set, in a stable order: per category, class and type flown the
// recent-experience items, then (FAA) the flight review and the medical.
std::vector<RuleItem> TodaysRules(const RulesInput& input);

// The same one flight at a time, for a logbook too large to hold: BeginRules with the
// input (its flights are not read; the aircraft are copied, the pilot must stay until
// FinishRules), AddRulesFlight for each flight in the order TodaysRules would be given
// them, FinishRules for the items. The scan keeps only the landings a count can still
// reach and each flight's date and number of instrument approaches.
struct RulesTallies;
struct RulesScan {
  RulesInput input;
  std::shared_ptr<RulesTallies> tallies;
};
void BeginRules(const RulesInput& input, RulesScan* scan);
void AddRulesFlight(const logbook::FlightRecord& flight, RulesScan* scan);
std::vector<RuleItem> FinishRules(RulesScan* scan);

// The pilot record's dated lines whose text is one of these words (case and blanks around
// it aside) hold the pilot's date of birth and the date of an instrument rating.
inline constexpr const char* kBirthDateLine = "DATE OF BIRTH";
inline constexpr const char* kInstrumentRatingLine = "INSTRUMENT RATING";
// The date of the first dated line with that text; -1 when there is none.
std::int32_t DatedLine(const logbook::PilotRecord& pilot, const char* text);

// A day number from "YYYY-MM-DD"; false for anything else or a day that does not exist.
bool ParseIsoDate(const std::string& text, std::int32_t* days);

// "Passengers by day, AIR SEL" / "Flight review".
std::string ItemTitle(const RuleItem& item);
// "current until 2027-03-05", "not current since 2027-01-02", "no record".
std::string StatusText(const RuleItem& item);
// The item as lines: the title and status, then its details (indented by two), the
// remaining days and the flights.
std::vector<std::string> ItemLines(const RuleItem& item, std::int32_t today);
// Every item's lines after a heading naming the rule set and the day.
std::vector<std::string> RulesReport(const std::vector<RuleItem>& items, RuleSet rules,
                                     std::int32_t today);
// The items as a JSON list of objects (rule, item, category, class, type, status, until,
// since, flights, details).
std::string RulesJson(const std::vector<RuleItem>& items);

// JSON text of a string, with its quotes.
std::string JsonString(const std::string& text);

// The main menu's currency summary offers this: today's US rules for the open logbook
// tables (flights in area 1, aircraft in 2, the pilot in 3), on the screen, where the pilot
// may print them. Area 3 is current after.
void TodaysRulesScreen();

}  // namespace reports
