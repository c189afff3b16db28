/*
 * Works out, from logged flights and a pilot record, which recency, instrument, flight review and
 * medical rules are met on a given day, until when, or since when not, and renders the result as
 * report lines or JSON. BeginRules sets up the tallies of a RulesScan, AddRulesFlight folds in one
 * flight at a time, and FinishRules turns the tallies into items and drops them, so the three run
 * in that order. TodaysRules wraps them for flights in memory, TodaysRulesScreen for the open
 * tables. Periods and paragraphs come from two constant tables; End and SetStatus turn dates into
 * expiries and states.
 */
#include "reports/currency_rules.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <tuple>

#include "reports/currency.h"
#include "reports/textview.h"
#include "services/msgbox.h"
#include "store/core.h"
#include "store/table.h"
#include "ui/console.h"
#include "ui/dates.h"
#include "ui/windows.h"

namespace reports {

namespace {

using logbook::AircraftRecord;
using logbook::FlightRecord;
using logbook::PilotRecord;

// ---------------------------------------------------------------------------------------
// The rule tables: a change of rule is a change of one row.

enum class Kind { Day, Night, Tailwheel, Instrument, Grace, Check, Review };

// Rule finds a row by set and kind, End reads period and months to get the last good day, and the
// landing code reads required, nightOnly and atNight.
struct RecentRule {
  RuleSet set;
  Kind kind;
  const char* item;
  const char* paragraph;
  int required;  // landings or approaches; 0 where a date alone decides
  int period;    // days, or calendar months to the end of the month
  bool months;
  bool typeAlsoClass;  // a type-rated aircraft's landings count for its class too
  bool nightOnly;      // only night landings count
  int atNight;         // of the required landings, this many at night (unless instrument rated)
  // Goes in as the first detail of an item, which ItemLines prints on the line that starts with
  // the paragraph.
  const char* note;
};

// The landing code dereferences the Day and Night rows of the chosen set without a test, so a set
// needs both. The Tailwheel row may be missing, as it is for Easa.
constexpr RecentRule kRecentRules[] = {
    {RuleSet::Faa, Kind::Day, "Passengers by day", "61.57(a)", 3, 90, false, true, false, 0,
     "3 takeoffs and landings in the preceding 90 days, by day or at night"},
    {RuleSet::Faa, Kind::Night, "Passengers at night", "61.57(b)", 3, 90, false, true, true, 0,
     "3 takeoffs and landings to a full stop at night (1 hour after sunset to 1 hour before "
     "sunrise) in the preceding 90 days; the night landings column is taken as full stops"},
    {RuleSet::Faa, Kind::Tailwheel, "Passengers, tailwheel", "61.57(a)(1)(ii)", 3, 90, false, true,
     false, 0,
     "3 landings to a full stop in a tailwheel airplane in the preceding 90 days; the logbook "
     "does not tell full stops from touch-and-goes by day: count only full stops"},
    {RuleSet::Faa, Kind::Instrument, "Instrument", "61.57(c)(1)", 6, 6, true, true, false, 0,
     "6 instrument approaches in the 6 calendar months before the month, in the category or "
     "a device for it; holding and intercepting and tracking courses are not recorded: check "
     "them yourself"},
    {RuleSet::Faa, Kind::Grace, "Instrument, regain without a check", "61.57(d)", 0, 6, true, true,
     false, 0,
     "in the 6 calendar months after currency lapsed it may be regained with approaches, "
     "holding and course tracking under a safety pilot or in a device; after that only an "
     "instrument proficiency check restores it"},
    {RuleSet::Faa, Kind::Check, "Instrument proficiency check", "61.57(d)", 0, 6, true, true, false,
     0, "an instrument proficiency check makes the pilot current for 6 calendar months"},
    {RuleSet::Faa, Kind::Review, "Flight review", "61.56(c)", 0, 24, true, true, false, 0,
     "a flight review in the preceding 24 calendar months (its date is on the currency "
     "summary)"},
    {RuleSet::Easa, Kind::Day, "Passengers", "FCL.060(b)(1)", 3, 90, false, false, false, 0,
     "3 takeoffs, approaches and landings in the preceding 90 days in the type or class, as "
     "sole manipulator of the controls"},
    {RuleSet::Easa, Kind::Night, "Passengers at night", "FCL.060(b)(2)", 3, 90, false, false, false,
     1, "of the 3 takeoffs, approaches and landings in 90 days at least one at night"},
};

// The medical: how long a certificate of the class gives the privileges, by the age at
// the examination.
enum class Privilege { Atp, Commercial, Private };
// Any has two senses: in a rule it means that age makes no difference, as the pilot's age it means
// that the date of birth is unknown.
enum class Age { Any, Under40, From40 };

struct MedicalRule {
  int medicalClass;
  Privilege privilege;
  Age age;
  const char* paragraph;
  int months;  // to the end of the month
};

// A class and privilege without a row gives no item: class 3 has Private rows alone. Where age
// matters the rows come in pairs, so a known age picks one and an unknown age shows both.
constexpr MedicalRule kMedicalRules[] = {
    {1, Privilege::Atp, Age::Under40, "61.23(d)(1)(i)", 12},
    {1, Privilege::Atp, Age::From40, "61.23(d)(1)(ii)", 6},
    {1, Privilege::Commercial, Age::Any, "61.23(d)(1)(iii)", 12},
    {1, Privilege::Private, Age::Under40, "61.23(d)(1)(iv)", 60},
    {1, Privilege::Private, Age::From40, "61.23(d)(1)(v)", 24},
    {2, Privilege::Commercial, Age::Any, "61.23(d)(2)(i)", 12},
    {2, Privilege::Private, Age::Under40, "61.23(d)(2)(ii)", 60},
    {2, Privilege::Private, Age::From40, "61.23(d)(2)(iii)", 24},
    {3, Privilege::Private, Age::Under40, "61.23(d)(3)(i)", 60},
    {3, Privilege::Private, Age::From40, "61.23(d)(3)(ii)", 24},
};

// Returns the first matching row, or nullptr when the set has no rule of that kind.
const RecentRule* Rule(RuleSet set, Kind kind) {
  for (const RecentRule& r : kRecentRules) {
    if (r.set == set && r.kind == kind) return &r;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------------------
// Reading the records

std::string Code(std::string_view field) { return ui::TrimRight(ui::UpperCase(field)); }

// The index 1..14 of a category or class code, 0 when it is none.
int CodeIndex(const std::string& code, int first, int last) {
  // An empty code matches nothing, so a blank field cannot pick up a blank entry of the code list.
  for (int i = first; i <= last; ++i) {
    if (!code.empty() && code == Code(logbook::CategoryClassCode(i))) return i;
  }
  return 0;
}

// Positions in the logbook's list of category codes. The first two also index flownThere and
// approaches in RulesTallies, which is why those arrays have three elements.
constexpr int kAirplane = 1, kRotorcraft = 2, kGroundTrainer = 5;

// The category a class code belongs to (the default codes: SEL to MES airplanes, HLC and
// GYR rotorcraft); 0 for the others.
int CategoryOfClass(int cls) {
  // Tests the position in the code list, not the text, so it depends on the order of that list:
  // position 7 gives 1, position 10 gives 2, position 12 gives 0.
  if (cls >= 6 && cls <= 9) return kAirplane;
  if (cls == 10 || cls == 11) return kRotorcraft;
  return 0;
}

// A negative count in a record is taken as 0, so it cannot eat into the count it is added to.
std::int32_t Positive(std::int32_t v) { return v > 0 ? v : 0; }

// ---------------------------------------------------------------------------------------
// Counting

struct Count {
  std::int32_t date = -1;  // the flight that brought the count to the required number
  std::vector<std::int32_t> flights;
  std::int64_t total = 0;
};

// Landings of one day added up, newest day first.
using Events = std::vector<std::pair<std::int32_t, std::int64_t>>;

// Counts back from the newest of the events (date, number) until the required number.
Count CountBack(const Events& newestFirst, int required) {
  // With 3 required and the events (100, 1), (98, 1), (95, 2), (90, 5) the total runs 1, 2, 4 and
  // stops at day 95, so date is 95. The oldest landing needed is the first to drop out of the
  // period, hence its day sets the expiry. Too few events leave date at -1 and total at what was
  // found.
  Count c;
  for (const auto& [date, n] : newestFirst) {
    if (n <= 0) continue;
    c.total += n;
    c.flights.push_back(date);
    if (c.total >= required) {
      c.date = date;
      break;
    }
  }
  return c;
}

// The last day on which the rule is still met. Day 100 with 90 days gives 190; 2024-01-10 with 6
// months gives 2024-07-31, because the 31 asks for the end of the month.
std::int32_t End(const RecentRule& r, std::int32_t date) {
  if (date < 0) return -1;
  return AddPeriod(date, r.months ? "M" : "D", r.period, +1, 31);
}

// The expiry day itself still counts: until 190 is Current on day 190 and Lapsed on day 191, with
// since 191. A negative until means that nothing ever met the rule.
void SetStatus(RuleItem* item, std::int32_t until, std::int32_t today) {
  item->until = until;
  if (until < 0) {
    item->status = RuleStatus::None;
  } else if (until >= today) {
    item->status = RuleStatus::Current;
  } else {
    item->status = RuleStatus::Lapsed;
    item->since = until + 1;
  }
}

// Two legs on one day, or a night landing found by both counts, would list a date twice.
// std::unique drops equal neighbours only, so the sort has to come first.
void SortFlights(RuleItem* item) {
  std::sort(item->flights.begin(), item->flights.end());
  item->flights.erase(std::unique(item->flights.begin(), item->flights.end()), item->flights.end());
}

RuleItem NewItem(const RecentRule& r, const std::string& category, const std::string& cls,
                 const std::string& type) {
  RuleItem item;
  item.item = r.item;
  item.rule = r.paragraph;
  item.category = category;
  item.cls = cls;
  item.type = type;
  return item;
}

// A landing item: the landings that count (newest first) against the rule.
RuleItem Landings(const RecentRule& r, const std::string& category, const std::string& cls,
                  const std::string& type, const Events& all, const Events& night,
                  bool instrumentRated, std::int32_t today) {
  RuleItem item = NewItem(r, category, cls, type);
  item.details.push_back(r.note);
  // If the required number is not reached, c.date is -1 and End passes that on, so the item ends
  // without an expiry.
  Count c = CountBack(all, r.required);
  std::int32_t until = End(r, c.date);
  item.flights = c.flights;
  if (r.atNight > 0 && instrumentRated) {
    item.details.push_back("the pilot holds an instrument rating: no landing at night needed");
  } else if (r.atNight > 0 && c.date >= 0) {
    // The night share is counted on its own and the earlier expiry wins: three day landings on day
    // 100 and the last night landing on day 60, with a period of 90, give min(190, 150) = 150.
    Count n = CountBack(night, r.atNight);
    if (n.date < 0) {
      until = -1;
      item.details.push_back("no landing at night on record");
    } else {
      until = std::min(until, End(r, n.date));
      item.flights.insert(item.flights.end(), n.flights.begin(), n.flights.end());
    }
  }
  if (c.date < 0) {
    item.details.push_back(std::to_string(c.total) + " of the " + std::to_string(r.required) +
                           " landings on record");
    // The listed dates back up an expiry; with too few landings there is none, and the count in
    // the details stands in for them.
    item.flights.clear();
  }
  SetStatus(&item, until, today);
  SortFlights(&item);
  return item;
}

using Key = std::tuple<std::string, std::string, std::string>;  // category, class, type

// The most landings any landing rule counts back to.
constexpr int MostLandings() {
  // Taken from the table so that a raised requirement also widens what AddLandings keeps; with the
  // present rows it is 3. Were it smaller than a rule's number, CountBack would miss landings
  // already dropped.
  int most = 0;
  for (const RecentRule& r : kRecentRules) {
    if (r.kind == Kind::Day || r.kind == Kind::Night || r.kind == Kind::Tailwheel) {
      most = std::max({most, r.required, r.atNight});
    }
  }
  return most;
}

// The landings a count back can still reach: per day, the newest days down to the one at
// which they reach the most any rule needs; older days are dropped as they come, so the
// flights may come in any order.
struct Recent {
  std::map<std::int32_t, std::int64_t, std::greater<>> byDay;  // newest first
  std::int32_t cut = -1;  // the day the newest landings reach the most; -1 before
};

void AddLandings(Recent* r, std::int32_t date, std::int32_t landings) {
  // A day before the cut cannot change a result, since the newer days already reach the number.
  // The cut day itself still passes and its sum grows.
  if (landings <= 0 || date < r->cut) return;
  r->byDay[date] += landings;
  std::int64_t total = 0;
  // With 3 wanted, day 100 bringing 2 and day 98 bringing 2, the sum is 4 at day 98 and the cut
  // becomes 98. If day 99 then brings 1, the sum reaches 3 at 99, the cut moves up to 99 and day
  // 98 is erased.
  for (auto d = r->byDay.begin(); d != r->byDay.end(); ++d) {
    total += d->second;
    if (total >= MostLandings()) {
      r->cut = d->first;
      r->byDay.erase(std::next(d), r->byDay.end());
      break;
    }
  }
}

Events NewestFirst(const Recent& r) { return Events(r.byDay.begin(), r.byDay.end()); }

}  // namespace

// What the flights gave so far.
struct RulesTallies {
  // Copied out of the aircraft records by BeginRules, so the aircraft list is not read again while
  // flights are added.
  struct Plane {
    bool typeRating = false;
    std::string tags;
  };
  std::map<std::string, Plane> aircraft;  // by the code of the aircraft's id
  std::string tailwheelTag;
  std::int32_t yearAgo = -1;  // the first day of the last 12 months
  // nullptr when the rule set has no tailwheel row; AddFlown then keeps no tailwheel tallies.
  const RecentRule* tail = nullptr;
  bool typeAlsoClass = false;
  // The keys to report, once per key however many flights there are. The set's order puts a class,
  // whose type is empty, ahead of the types within it.
  std::set<Key> items;
  std::map<Key, Recent> all, nights, tailwheel;
  // Marks a class flown in a tailwheel airplane even when no landing was logged, so that its item
  // still appears, with a count of 0.
  std::set<Key> tailwheelFlown;
  // Instrument approaches of airplanes and rotorcraft (devices of their classes included),
  // (date, approaches) in the order given; ground trainers of no such class in the last
  // 12 months.
  bool flownThere[3] = {false, false, false};
  std::vector<std::pair<std::int32_t, std::int32_t>> approaches[3];
  std::int64_t unassigned = 0;
};

namespace {

// Folds one flight into the tallies without relying on the order of the flights: landings are kept
// by day, and approaches are sorted later in InstrumentItems.
void AddFlown(const FlightRecord& f, RulesTallies* t, std::int32_t today) {
  std::int32_t date = f.Date;
  if (date < 0 || date > today) return;  // a flight not flown yet makes no currency
  std::string category = Code(f.Category.view());
  std::string cls = Code(f.Class.view());
  int categoryIndex = CodeIndex(category, logbook::kFirstCategory, logbook::kLastCategory);
  int classIndex = CodeIndex(cls, logbook::kFirstClass, logbook::kLastClass);
  // The id goes through Code here as it did for the map's keys. An aircraft not in the map counts
  // as not type-rated, and the flight's own tags alone can mark it as tailwheel.
  auto a = t->aircraft.find(Code(f.AircraftId.view()));
  const RulesTallies::Plane* plane = a == t->aircraft.end() ? nullptr : &a->second;
  std::int32_t day = Positive(f.LandingsDay);
  std::int32_t night = Positive(f.LandingsNight);
  std::int32_t approaches = Positive(f.ApproachesActual) + Positive(f.ApproachesSimulated);

  // A category text that is not in the code list has index 0 and still gets its landing items,
  // under its own text.
  if (!category.empty() && categoryIndex != kGroundTrainer) {
    std::string type;
    if (plane != nullptr && plane->typeRating) type = ui::TrimRight(f.MakeModel.view());
    std::vector<Key> keys;
    if (!type.empty()) keys.emplace_back(category, cls, type);
    // A type-rated aircraft goes under category, class and type and, with typeAlsoClass, a second
    // time under the class with an empty type. Without the flag it goes under its type alone.
    // Other aircraft go under the class in both cases.
    if (type.empty() || t->typeAlsoClass) keys.emplace_back(category, cls, "");
    for (const Key& k : keys) {
      // Entered even when the flight has no landings, so that what was flown is reported with a
      // count of 0 rather than left out.
      t->items.insert(k);
      AddLandings(&t->all[k], date, day + night);
      AddLandings(&t->nights[k], date, night);
    }
    // The test for an empty tag is needed because a search for an empty string succeeds in any
    // text, which would turn each airplane into a tailwheel one.
    bool tailwheel = !t->tailwheelTag.empty() &&
                     (f.Tags.view().find(t->tailwheelTag) != std::string_view::npos ||
                      (plane != nullptr && plane->tags.find(t->tailwheelTag) != std::string::npos));
    if (t->tail != nullptr && tailwheel && categoryIndex == kAirplane) {
      // Kept by class, without the type. LandingItems reaches this key through items, where a
      // type-rated airplane's class is present only because typeAlsoClass is set.
      Key k(category, cls, "");
      t->tailwheelFlown.insert(k);
      AddLandings(&t->tailwheel[k], date, day + night);
    }
  }

  bool device = categoryIndex == kGroundTrainer;
  if (categoryIndex == kAirplane || categoryIndex == kRotorcraft)
    t->flownThere[categoryIndex] = true;
  if (approaches == 0) return;
  // A device session counts for the category of the aircraft class entered with it: a class at
  // position 6 makes it an airplane session.
  int of = device ? CategoryOfClass(classIndex) : categoryIndex;
  if (device && of == 0) {
    if (date >= t->yearAgo) t->unassigned += approaches;
    return;
  }
  if (of == kAirplane || of == kRotorcraft) t->approaches[of].emplace_back(date, approaches);
}

void LandingItems(RuleSet set, RulesTallies* t, bool instrumentRated, std::int32_t today,
                  std::vector<RuleItem>* out) {
  const RecentRule* day = Rule(set, Kind::Day);
  const RecentRule* night = Rule(set, Kind::Night);
  const RecentRule* tail = Rule(set, Kind::Tailwheel);
  for (const Key& k : t->items) {
    const auto& [category, cls, type] = k;
    Events all = NewestFirst(t->all[k]);
    Events nights = NewestFirst(t->nights[k]);
    out->push_back(Landings(*day, category, cls, type, all, nights, instrumentRated, today));
    // With nightOnly the required number is counted among the night landings. Otherwise the whole
    // list is counted and atNight asks for a share of it, so both lists are handed over.
    const Events& nightEvents = night->nightOnly ? nights : all;
    out->push_back(
        Landings(*night, category, cls, type, nightEvents, nights, instrumentRated, today));
    // The tailwheel tallies carry no type, so rows with a type are passed over. The tailwheel row
    // has atNight 0, so the empty night list and the false play no part.
    if (tail != nullptr && type.empty() && t->tailwheelFlown.count(k) != 0) {
      out->push_back(
          Landings(*tail, category, cls, "", NewestFirst(t->tailwheel[k]), {}, false, today));
    }
  }
}

// Instrument currency in one category, followed through the logbook from its first
// approach: a set of approaches restores currency only while it is held or in the grace
// period after it, or before the logbook shows it ever held; a check restores it always.
void InstrumentItems(RulesTallies* t, int category, std::int32_t checkDate, std::int32_t today,
                     std::vector<RuleItem>* out) {
  const RecentRule& rule = *Rule(RuleSet::Faa, Kind::Instrument);
  const RecentRule& grace = *Rule(RuleSet::Faa, Kind::Grace);
  const RecentRule& check = *Rule(RuleSet::Faa, Kind::Check);
  std::string code = Code(logbook::CategoryClassCode(category));
  bool flownThere = t->flownThere[category];
  std::int64_t unassigned = t->unassigned;
  // Oldest first; the approaches of one day in the reverse of the order given.
  std::vector<std::pair<std::int32_t, std::int32_t>>& oldestFirst = t->approaches[category];
  // This reorders the vector in the tallies themselves; FinishRules asks for each category once
  // and drops the tallies afterwards.
  std::reverse(oldestFirst.begin(), oldestFirst.end());
  std::stable_sort(oldestFirst.begin(), oldestFirst.end(),
                   [](const auto& x, const auto& y) { return x.first < y.first; });
  // A check without a date, or dated after today, is treated as not made.
  bool checked = checkDate >= 0 && checkDate <= today;
  if (!flownThere && !checked && oldestFirst.empty()) return;

  RuleItem item = NewItem(rule, code, "", "");
  item.details.push_back(rule.note);
  std::int32_t until = -1;
  // Once known is set, a later set of approaches has to pass the grace test. byCheck tells whether
  // the present expiry comes from the check or from approaches.
  bool known = false, byCheck = false;
  std::int32_t refused = -1;  // the newest set flown after the grace period had ended
  // A check is not held to the grace period. It takes over the expiry only when it reaches further
  // than the approaches do, and the flights are then cleared because they no longer support the
  // date.
  auto applyCheck = [&] {
    std::int32_t end = End(check, checkDate);
    if (end > until) {
      until = end;
      byCheck = true;
      item.flights.clear();
    }
    known = true;
  };
  bool checkApplied = !checked;
  for (std::size_t i = 0; i < oldestFirst.size(); ++i) {
    const std::int32_t date = oldestFirst[i].first;
    // The check takes its place in the sequence by date, ahead of approaches on the same day, so
    // that later sets are judged against the expiry it gave. Applied after them, it would let such
    // sets be refused as flown past the grace period.
    if (!checkApplied && checkDate <= date) {
      applyCheck();
      checkApplied = true;
    }
    Count c;  // back from this set over the ones before it
    // With 4 approaches on 2024-01-10 and 2 on 2024-03-05, the walk back from March totals 2, then
    // 6 in January, so the expiry is 2024-07-31. The index e runs one above the element because an
    // unsigned value cannot go below 0.
    for (std::size_t e = i + 1; e > 0 && c.date < 0; --e) {
      c.total += oldestFirst[e - 1].second;
      c.flights.push_back(oldestFirst[e - 1].first);
      if (c.total >= rule.required) c.date = oldestFirst[e - 1].first;
    }
    if (c.date < 0) continue;
    // Had the 2 approaches been flown on 2024-08-05 instead, the expiry of 2024-07-31 would lie
    // before that flight and the set would be passed over.
    std::int32_t end = End(rule, c.date);
    // A set spread wider than the period never made the pilot current.
    if (end <= until || end < date) continue;
    // With until at 2024-07-31 the grace period ends on 2025-01-31: a set completed that day
    // restores currency, one completed on 2025-02-01 is refused and until stays where it was.
    if (known && date > End(grace, until)) {
      refused = date;
      continue;
    }
    until = end;
    known = true;
    byCheck = false;
    item.flights = c.flights;
  }
  // Still open when the check is newer than the last approach, or when there are no approaches.
  if (!checkApplied) applyCheck();
  if (checked) {
    item.details.push_back(std::string(check.item) + " (" + check.paragraph + ") on " +
                           ui::IsoDate(checkDate) + (byCheck ? ": it gives the date" : ""));
  }
  // A check made after the refused set lifts until beyond it, and the remark then falls away.
  if (refused > until && refused >= 0) {
    item.details.push_back("the approaches up to " + ui::IsoDate(refused) +
                           " were flown after the grace period: only an instrument proficiency "
                           "check restores currency");
  }
  if (unassigned > 0) {
    item.details.push_back(std::to_string(unassigned) +
                           " approaches in ground trainers of the last 12 months are not "
                           "counted: give such a session the class of the aircraft it stands for");
  }
  if (!known) {
    std::int64_t total = 0;
    for (const auto& e : oldestFirst) total += e.second;
    item.details.push_back(std::to_string(total) + " approaches on record");
  }
  SetStatus(&item, known ? until : -1, today);
  SortFlights(&item);
  out->push_back(item);

  // Measured from the expiry, not from a flight: a lapse on 2024-07-31 gives 2025-01-31. The grace
  // item can come out as lapsed itself.
  if (item.status == RuleStatus::Lapsed) {
    RuleItem g = NewItem(grace, code, "", "");
    g.details.push_back(grace.note);
    SetStatus(&g, End(grace, item.until), today);
    out->push_back(g);
  }
}

void FlightReviewItem(const PilotRecord& pilot, std::int32_t today, std::vector<RuleItem>* out) {
  const RecentRule& r = *Rule(RuleSet::Faa, Kind::Review);
  RuleItem item = NewItem(r, "", "", "");
  item.details.push_back(r.note);
  std::int32_t date = pilot.FlightReviewDate;
  if (date >= 0) {
    item.details.push_back("flight review on " + ui::IsoDate(date));
    SetStatus(&item, End(r, date), today);
  }
  out->push_back(item);
}

// The 40th birthday; a birthday on February 29 falls on February 28 in other years.
std::int32_t Fortieth(std::int32_t birth) {
  // The years added are a multiple of 4, so the clamp matters for a target such as 2100, a century
  // year without a February 29.
  int m = 0, d = 0, y = 0;
  ui::DaysToDate(birth, &m, &d, &y);
  y += 40;
  ui::ClampDay(m, &d, y);
  return ui::DateToDays(m, d, y);
}

const char* PrivilegeName(Privilege p) {
  switch (p) {
    case Privilege::Atp:
      return "Medical, airline transport privileges";
    case Privilege::Commercial:
      return "Medical, commercial privileges";
    case Privilege::Private:
      return "Medical, private privileges";
  }
  return "";
}

void MedicalItems(const PilotRecord& pilot, std::int32_t today, std::vector<RuleItem>* out) {
  std::int32_t exam = pilot.MedicalDate;
  if (exam < 0) {
    // Without an examination date no expiry can be worked out, so this single item stands for the
    // whole medical table.
    RuleItem item;
    item.item = "Medical";
    item.rule = "61.23(d)";
    item.details.push_back("no medical examination date (it is entered on the currency summary)");
    out->push_back(item);
    return;
  }
  int cls = pilot.MedicalClass;
  bool classKnown = cls >= 1 && cls <= 3;
  if (!classKnown) cls = 3;
  std::int32_t birth = DatedLine(pilot, kBirthDateLine);
  Age age = Age::Any;
  // The birthday itself belongs to the older group: for a birth on 1984-05-10, an examination on
  // 2024-05-09 is Under40 and one on 2024-05-10 is From40.
  if (birth >= 0) age = exam < Fortieth(birth) ? Age::Under40 : Age::From40;
  std::string examined = "class " + std::to_string(cls) + " medical examined " + ui::IsoDate(exam);
  if (!classKnown) examined += " (no class set: taken as third class)";
  for (Privilege p : {Privilege::Atp, Privilege::Commercial, Privilege::Private}) {
    for (const MedicalRule& r : kMedicalRules) {
      if (r.medicalClass != cls || r.privilege != p) continue;
      // Drops a row only when both ages are definite and differ. Class 1 with a known age gives
      // three items; with an unknown age it gives five, the paired ones marked with their
      // condition.
      if (age != Age::Any && r.age != Age::Any && r.age != age) continue;
      RuleItem item;
      item.item = PrivilegeName(p);
      item.rule = r.paragraph;
      if (r.age != Age::Any && age == Age::Any) {
        item.item += r.age == Age::Under40 ? " (if under 40 at the examination)"
                                           : " (if 40 or over at the examination)";
      }
      item.details.push_back(examined);
      if (r.age != Age::Any && age == Age::Any) {
        item.details.push_back("no date of birth: a dated line \"" + std::string(kBirthDateLine) +
                               "\" on the pilot information gives it");
      } else if (r.age != Age::Any) {
        item.details.push_back(std::string(r.age == Age::Under40 ? "under 40" : "40 or over") +
                               " at the examination (born " + ui::IsoDate(birth) + ")");
      }
      // An examination on 2024-03-15 with 12 months gives 2025-03-31, good through the end of that
      // month.
      SetStatus(&item, AddPeriod(exam, "M", r.months, +1, 31), today);
      out->push_back(item);
    }
  }
}

std::string Escaped(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        if (c < 0x20 || c >= 0x7F) {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\u%04x", c < 0x80 ? c : 0xFFFD);
          out += hex;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}

std::string JsonDate(std::int32_t date) {
  return date < 0 ? "null" : "\"" + ui::IsoDate(date) + "\"";
}

std::string JsonOrNull(const std::string& text) { return text.empty() ? "null" : JsonString(text); }

const char* StatusName(RuleStatus s) {
  switch (s) {
    case RuleStatus::Current:
      return "current";
    case RuleStatus::Lapsed:
      return "lapsed";
    case RuleStatus::None:
      return "none";
  }
  return "none";
}

}  // namespace

// Compares without regard to case or surrounding blanks. A matching line whose date is not set is
// passed over, so a later one can still supply the date; -1 when none does.
std::int32_t DatedLine(const PilotRecord& pilot, const char* text) {
  std::string wanted = ui::UpperCase(text);
  for (const logbook::NoteLine& line : pilot.Notes) {
    std::string t = ui::TrimRight(ui::TrimLeft(ui::UpperCase(line.NoteText.view())));
    std::int32_t date = line.NoteDate;
    if (t == wanted && date >= 0) return date;
  }
  return -1;
}

bool ParseIsoDate(const std::string& text, std::int32_t* days) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  // With the digits checked first, std::stoi has nothing to throw on. Signs and blanks, which it
  // would accept, are turned away here.
  for (int i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  int y = std::stoi(text.substr(0, 4)), m = std::stoi(text.substr(5, 2));
  int d = std::stoi(text.substr(8, 2));
  // The month is tested ahead of DaysInMonth, which is thus asked about months 1 to 12 alone.
  // 2023-02-29 fails here, and days is left as it was.
  if (y < 1 || m < 1 || m > 12 || d < 1 || d > ui::DaysInMonth(m, y)) return false;
  *days = ui::DateToDays(m, d, y);
  return true;
}

// Needs in.pilot, which is read here and again in FinishRules through the copied pointer, so the
// record must outlive the scan. A missing aircraft list merely leaves flights without type rating
// or aircraft tags.
void BeginRules(const RulesInput& in, RulesScan* scan) {
  scan->input = in;
  scan->input.flights = nullptr;
  auto t = std::make_shared<RulesTallies>();
  if (in.aircraft != nullptr) {
    for (const AircraftRecord& a : *in.aircraft) {
      // emplace keeps the first record when two ids give the same code.
      t->aircraft.emplace(Code(a.AircraftId.view()),
                          RulesTallies::Plane{a.TypeRating, std::string(a.Tags.view())});
    }
  }
  t->tailwheelTag = ui::TrimRight(in.pilot->TailwheelTag.view());
  // Direction -1 and day 1: from 2024-05-17 this gives 2023-05-01, so the whole first month is
  // included.
  t->yearAgo = AddPeriod(in.today, "M", 12, -1, 1);
  t->tail = Rule(in.rules, Kind::Tailwheel);
  // The Day row's flag decides for the landing items of the whole set; it is not read from the
  // other rows.
  t->typeAlsoClass = Rule(in.rules, Kind::Day)->typeAlsoClass;
  scan->tallies = std::move(t);
}

// Call it between BeginRules and FinishRules; outside that span there are no tallies to write to.
void AddRulesFlight(const FlightRecord& flight, RulesScan* scan) {
  AddFlown(flight, scan->tallies.get(), scan->input.today);
}

std::vector<RuleItem> FinishRules(RulesScan* scan) {
  const RulesInput& in = scan->input;
  RulesTallies* t = scan->tallies.get();
  std::vector<RuleItem> out;
  // A rating dated after today does not count yet. It matters for rules with a night share, which
  // an instrument-rated pilot is excused from.
  std::int32_t rating = DatedLine(*in.pilot, kInstrumentRatingLine);
  bool instrumentRated = rating >= 0 && rating <= in.today;
  LandingItems(in.rules, t, instrumentRated, in.today, &out);
  if (in.rules == RuleSet::Faa) {
    InstrumentItems(t, kAirplane, in.pilot->IccDateAir, in.today, &out);
    InstrumentItems(t, kRotorcraft, in.pilot->IccDateRot, in.today, &out);
    FlightReviewItem(*in.pilot, in.today, &out);
    MedicalItems(*in.pilot, in.today, &out);
  }
  // Ends the scan: another flight or a second finish needs a new BeginRules.
  scan->tallies.reset();
  return out;
}

std::vector<RuleItem> TodaysRules(const RulesInput& in) {
  RulesScan scan;
  BeginRules(in, &scan);
  if (in.flights != nullptr) {
    for (const FlightRecord& f : *in.flights) AddRulesFlight(f, &scan);
  }
  return FinishRules(&scan);
}

// Joins the parts that are set, as in "Passengers by day, AIR SEL"; an item without category,
// class and type, such as the flight review, gets no comma.
std::string ItemTitle(const RuleItem& item) {
  std::string title = item.item;
  std::string what = item.category;
  if (!item.cls.empty()) what += " " + item.cls;
  if (!item.type.empty()) what += " " + item.type;
  if (!what.empty()) title += ", " + what;
  return title;
}

std::string StatusText(const RuleItem& item) {
  switch (item.status) {
    case RuleStatus::Current:
      return "current until " + ui::IsoDate(item.until);
    case RuleStatus::Lapsed:
      return "not current since " + ui::IsoDate(item.since);
    case RuleStatus::None:
      break;
  }
  return "no record";
}

std::vector<std::string> ItemLines(const RuleItem& item, std::int32_t today) {
  std::vector<std::string> lines;
  auto add = [&lines](const std::string& text, int indent) {
    // The width shrinks by the indent that is put back in front of each wrapped line, so indented
    // text keeps to the same right edge.
    for (std::string& l : WrapText(text, kTextReportWidth - indent, 2))
      lines.push_back(std::string(static_cast<std::size_t>(indent), ' ') + l);
  };
  add(ItemTitle(item) + ": " + StatusText(item), 0);
  if (item.status == RuleStatus::Current) {
    // Should be given the day the items were worked out for: Current was decided against that day,
    // so the difference is then 0 or more.
    std::int32_t left = item.until - today;
    add(left == 0 ? "expires today" : "expires in " + std::to_string(left) + " days", 2);
  }
  add(item.rule + ": " + (item.details.empty() ? std::string() : item.details[0]), 2);
  for (std::size_t i = 1; i < item.details.size(); ++i) add(item.details[i], 2);
  if (!item.flights.empty()) {
    std::string list = "flights:";
    for (std::int32_t d : item.flights) list += " " + ui::IsoDate(d);
    add(list, 2);
  }
  return lines;
}

std::vector<std::string> RulesReport(const std::vector<RuleItem>& items, RuleSet rules,
                                     std::int32_t today) {
  std::vector<std::string> lines;
  lines.push_back(std::string(rules == RuleSet::Faa ? "US rules (14 CFR 61.23, 61.56, 61.57)"
                                                    : "EASA rules (FCL.060(b))") +
                  " as of " + ui::IsoDate(today));
  lines.push_back("An aid: the pilot's logbook and the regulations are the authority.");
  for (const RuleItem& item : items) {
    lines.push_back("");
    for (std::string& l : ItemLines(item, today)) lines.push_back(std::move(l));
  }
  // FinishRules adds a review and a medical item for Faa whatever the flights, so from its lists
  // this text appears under the other set, when no flight gave a landing item.
  if (items.empty()) {
    lines.push_back("");
    lines.push_back("No flights on record.");
  }
  return lines;
}

std::string JsonString(const std::string& text) { return "\"" + Escaped(text) + "\""; }

// Writes unset dates and empty category, class or type as null, while flights and details stay
// arrays even when empty. An empty list comes out as [] on one line.
std::string RulesJson(const std::vector<RuleItem>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    const RuleItem& r = items[i];
    out += i == 0 ? "\n" : ",\n";
    out += "  {\"rule\": " + JsonString(r.rule) + ", \"item\": " + JsonString(r.item) +
           ", \"category\": " + JsonOrNull(r.category) + ", \"class\": " + JsonOrNull(r.cls) +
           ", \"type\": " + JsonOrNull(r.type) + ", \"status\": \"" + StatusName(r.status) +
           "\", \"until\": " + JsonDate(r.until) + ", \"since\": " + JsonDate(r.since) +
           ", \"flights\": [";
    for (std::size_t k = 0; k < r.flights.size(); ++k) {
      out += (k ? ", " : "") + JsonDate(r.flights[k]);
    }
    out += "], \"details\": [";
    for (std::size_t k = 0; k < r.details.size(); ++k) {
      out += (k ? ", " : "") + JsonString(r.details[k]);
    }
    out += "]}";
  }
  out += items.empty() ? "]\n" : "\n]\n";
  return out;
}

void TodaysRulesScreen() {
  services::ShowWorking("Scanning flight log...", false);
  // The aircraft are read in full before the first flight, because AddFlown needs type rating and
  // tags at the moment it files a flight.
  std::vector<AircraftRecord> aircraft;
  bool ok = true;
  store::ClearError();
  store::Select(logbook::kAircraftArea);
  for (store::GoTop(); ok && !store::Eof(); store::SKIP(1)) {
    if (store::ErrorCode != 0) break;
    if (!logbook::Aircraft.Deleted) aircraft.push_back(logbook::Aircraft);
  }
  // A storage error here also keeps the flight loop from starting, and the one test further down
  // reports it.
  ok = store::ErrorCode == 0;
  RulesInput in;
  in.aircraft = &aircraft;
  in.pilot = &logbook::Pilot;
  in.today = ui::Today();
  in.rules = RuleSet::Faa;
  RulesScan scan;
  BeginRules(in, &scan);
  store::Select(logbook::kFlightArea);
  for (store::GoTop(); ok && !store::Eof(); store::SKIP(1)) {
    if (store::ErrorCode != 0) break;
    if (!logbook::Flight.Deleted) AddRulesFlight(logbook::Flight, &scan);  // an erase cut short
  }
  ok = ok && store::ErrorCode == 0;
  // The pilot area is made current and the working window taken down ahead of the error test, so
  // both ways out leave the same state.
  store::Select(logbook::kPilotArea);
  ui::PopWindow();
  ui::PopColors();
  if (!ok) {
    services::IoFailed("accessing FLIGHT.TBL");
    return;
  }
  // Reached only after a complete scan, so a result from part of the log is not shown.
  std::vector<RuleItem> items = FinishRules(&scan);
  ShowTextReport("CURRENCY UNDER TODAY'S RULES", RulesReport(items, in.rules, in.today));
  store::Select(logbook::kPilotArea);
}

}  // namespace reports
