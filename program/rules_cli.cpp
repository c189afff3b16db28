/*
 * Answers --currency and --experience from the logbook. TakeRulesOption gathers the options into a
 * RulesRequest one by one, CheckRulesRequest refuses combinations that make no sense, and RunRules
 * picks the command. Both commands open the tables, feed the flights in date order to an
 * accumulator in reports, close the tables and only then print. Answers go to standard output and
 * remarks to standard error, so that a script can read the first alone.
 */
#include "program/rules_cli.h"

#include <cstdio>
#include <vector>

#include "exchange/exchange_store.h"
#include "platform/files.h"
#include "reports/experience.h"
#include "reports/filter.h"
#include "reports/recordfile.h"
#include "services/cli_options.h"
#include "store/core.h"
#include "ui/console.h"
#include "ui/dates.h"

namespace program {

namespace {

// The aircraft and the pilot; the flights are read a batch at a time (ScanFlights), so
// that the memory stays the same whatever the logbook's size.
struct Logbook {
  std::vector<logbook::AircraftRecord> aircraft;
  logbook::PilotRecord pilot;
};

// Opens the tables and reads the aircraft and the pilot; false with *error.
bool OpenLogbook(Logbook* book, std::string* error) {
  exchange::StartQuietEngine();
  // The aircraft are read only if the tables opened; either failure leaves its reason in *error
  // for EndReading.
  if (!exchange::OpenTablesQuietly(exchange::QuietOpen::ReadOrEmpty, error) ||
      !exchange::ReadAircraft(&book->aircraft, error))
    return false;
  exchange::ReadPilot(&book->pilot);
  return true;
}

// Hands `take` every visible flight in date order, flights of one date in record order (as
// the table holds them, which is what decides among the flights of one day); false with
// *error.
template <typename Take>
bool ScanFlights(Take take, std::string* error) {
  // Only the order of the whole logbook is held in memory, one number a flight; the records
  // themselves come through the one batch vector, which each round reuses.
  std::vector<std::int32_t> order;
  if (!exchange::FlightsInDateOrder(&order, error)) return false;
  std::vector<logbook::FlightRecord> batch;
  for (std::size_t from = 0; from < order.size(); from += exchange::kFlightBatch) {
    if (!exchange::ReadFlightBatch(order, from, exchange::kFlightBatch, &batch, error))
      return false;
    // The flight passed to take lives in batch and is gone with the next round, so take must copy
    // whatever it wants to keep.
    for (const logbook::FlightRecord& flight : batch) take(flight);
  }
  return true;
}

// Closes the tables; says why when the logbook could not be read (`ok` false), or that the
// answer is that of an empty logbook. Answers `ok`.
bool EndReading(bool ok, const std::string& error) {
  // Closing comes first and on both outcomes, so callers come here even when OpenLogbook failed
  // halfway.
  store::CloseDatabases();
  if (!ok) std::fprintf(stderr, "flynote: the logbook cannot be read: %s\n", error.c_str());
  std::string flights = logbook::DataFile("FLIGHT.TBL");
  // A missing flight table is no failure: the command still prints its answer and can end with 0,
  // and this remark tells the user why it is empty.
  if (ok && !platform::FileExists(flights)) {
    std::fprintf(stderr, "flynote: %s does not exist: the answer is that of an empty logbook\n",
                 reports::RecordFilePath(flights).c_str());
  }
  return ok;
}

// The status of a command whose answer went to standard output: 0, or 2 (said on standard
// error) when it did not all get there, as for a document not written.
int AnswerWritten() { return services::EndOfOutput(stdout, "standard output") ? 0 : 2; }

int CurrencyCommand(const RulesRequest& r) {
  Logbook book;
  std::string error;
  if (!OpenLogbook(&book, &error)) {
    EndReading(false, error);
    return 2;
  }
  // in holds pointers to book's aircraft and pilot, so book must outlive its use.
  reports::RulesInput in;
  in.aircraft = &book.aircraft;
  in.pilot = &book.pilot;
  // Zero or more means --today was given; the default of -1 asks the system's date.
  in.today = r.today >= 0 ? r.today : ui::Today();
  in.rules = r.rules;
  reports::RulesScan scan;
  reports::BeginRules(in, &scan);
  auto take = [&scan](const logbook::FlightRecord& f) { reports::AddRulesFlight(f, &scan); };
  bool read = ScanFlights(take, &error);
  // Nothing has been printed yet, so a read that fails midway yields status 2 and no partial
  // answer.
  if (!EndReading(read, error)) return 2;
  std::vector<reports::RuleItem> items = reports::FinishRules(&scan);
  if (r.json) {
    std::fputs(reports::RulesJson(items).c_str(), stdout);
  } else {
    for (const std::string& line : reports::RulesReport(items, r.rules, in.today)) {
      std::printf("%s\n", line.c_str());
    }
  }
  return AnswerWritten();
}

int ExperienceCommand(const RulesRequest& r) {
  // The filter is loaded before any table is opened: a bad filter file ends with 1 and needs no
  // closing.
  if (!r.filter.empty() && !LoadFilterFile(r.filter)) return 1;
  Logbook book;
  std::string error;
  if (!OpenLogbook(&book, &error)) {
    EndReading(false, error);
    return 2;
  }
  std::string title = "(All Flights)";
  bool filtering = false;
  if (!r.filter.empty()) {
    // When PrepareFilter answers false, every flight is counted without a test, though the title
    // still comes from the filter.
    filtering = reports::PrepareFilter();
    title = ui::TrimRight(reports::FilterTitle());
  }
  reports::ExperienceTable table;
  auto take = [&](const logbook::FlightRecord& f) {
    if (filtering) {
      logbook::Flight = f;  // the filter reads the flight's field variables
      if (!reports::FlightPassesFilter()) return;
    }
    reports::AddExperience(f, book.pilot, &table);
  };
  bool read = ScanFlights(take, &error);
  if (!EndReading(read, error)) return 2;
  if (r.json) {
    std::fputs(reports::ExperienceJson(table).c_str(), stdout);
  } else {
    for (const std::string& line : reports::ExperienceReport(table, book.pilot, title)) {
      std::printf("%s\n", line.c_str());
    }
  }
  // Flights that AddExperience could not place are counted apart and reported on standard error,
  // which keeps the JSON on standard output whole.
  if (table.unknownSessions > 0 || table.unknownCategory > 0) {
    std::fprintf(stderr,
                 "flynote: %lld ground-trainer sessions of no known kind and %lld flights of no "
                 "category are not in the table\n",
                 static_cast<long long>(table.unknownSessions),
                 static_cast<long long>(table.unknownCategory));
  }
  return AnswerWritten();
}

}  // namespace

bool LoadFilterFile(const std::string& file) {
  reports::UseFlightFieldsInFilter();
  reports::FilterRecord block;
  std::size_t got = 0;
  if (!services::ReadNamedFile(file, &block, sizeof block, &got)) return false;
  // A file shorter than one FilterRecord is refused before its contents are looked at, as the rest
  // of block would not come from the file.
  if (got != sizeof block || !reports::FilterIsSound(block)) {
    std::fprintf(stderr, "flynote: %s: not a filter file (.FLF) of this program\n", file.c_str());
    return false;
  }
  // CurrentFilter is replaced only after both checks, so a refused file leaves the earlier filter
  // in force.
  reports::CurrentFilter = block;
  return true;
}

int TakeRulesOption(int argc, char** argv, int* i, RulesRequest* request) {
  services::OptionWord word = services::SplitOption(argv[*i]);
  const std::string& arg = word.name;
  // A reference, so that it shows the value TakeOptionValue stores in word further down.
  std::string& value = word.value;
  using Action = RulesRequest::Action;
  bool flag = arg == "--currency" || arg == "--experience" || arg == "--json";
  bool valued = arg == "--rules" || arg == "--today" || arg == "--filter";
  // Neither *i nor the request has been touched here, so RunProgram can offer the same word to
  // TakeDocumentOption next.
  if (!flag && !valued) return 0;
  if (flag && !services::NoValueGiven(word)) return -1;
  if (valued && !services::TakeOptionValue(argc, argv, i, &word,
                                           arg == "--rules"   ? "a rule set (faa, easa)"
                                           : arg == "--today" ? "a date (YYYY-MM-DD)"
                                                              : "a filter file")) {
    return -1;
  }
  if (arg == "--json") {
    request->json = true;
  } else if (arg == "--currency" || arg == "--experience") {
    Action action = arg == "--currency" ? Action::Currency : Action::Experience;
    // Repeating the same action is accepted; only the other one after it is refused.
    if (request->action != Action::None && request->action != action) {
      std::fprintf(stderr, "flynote: only one of --currency and --experience at a time\n");
      return -1;
    }
    request->action = action;
  } else if (arg == "--rules") {
    // Only all-small or all-capital spellings match: "faa" and "FAA" pass, "Faa" is an unknown
    // rule set.
    if (value == "faa" || value == "FAA") {
      request->rules = reports::RuleSet::Faa;
    } else if (value == "easa" || value == "EASA") {
      request->rules = reports::RuleSet::Easa;
    } else {
      std::fprintf(stderr, "flynote: %s: unknown rule set (faa, easa)\n", value.c_str());
      return -1;
    }
    // The rule set defaults to Faa, so its value alone cannot tell whether --rules was given;
    // CheckRulesRequest needs to know.
    request->rulesGiven = true;
  } else if (arg == "--today") {
    if (!reports::ParseIsoDate(value, &request->today)) {
      std::fprintf(stderr, "flynote: %s: not a date (YYYY-MM-DD)\n", value.c_str());
      return -1;
    }
  } else {
    // An empty filter field means that no filter was given, so an empty value has to be refused
    // here or it would silently select all flights.
    if (value.empty()) {
      std::fprintf(stderr, "flynote: --filter needs a filter file\n");
      return -1;
    }
    request->filter = services::AbsolutePath(value);
  }
  return 1;
}

int CheckRulesRequest(const RulesRequest& r, bool otherCommand) {
  using Action = RulesRequest::Action;
  if (r.action != Action::None && otherCommand) {
    std::fprintf(stderr, "flynote: --%s goes alone, without another command\n",
                 r.action == Action::Currency ? "currency" : "experience");
    return -1;
  }
  // today needs no flag of its own, since -1 marks it as not given.
  if ((r.rulesGiven || r.today >= 0) && r.action != Action::Currency) {
    std::fprintf(stderr, "flynote: --rules and --today go with --currency\n");
    return -1;
  }
  // RunProgram calls CheckDocumentRequest first, which takes a --filter meant for --tally out of
  // the request; one still here has to belong to --experience.
  if (!r.filter.empty() && r.action != Action::Experience) {
    std::fprintf(stderr, "flynote: --filter goes with --experience or --tally\n");
    return -1;
  }
  if (r.json && r.action == Action::None) {
    std::fprintf(stderr, "flynote: --json goes with --currency or --experience\n");
    return -1;
  }
  return 0;
}

int RunRules(const RulesRequest& r) {
  switch (r.action) {
    case RulesRequest::Action::Currency:
      return CurrencyCommand(r);
    case RulesRequest::Action::Experience:
      return ExperienceCommand(r);
    // RunProgram calls RunRules only with an action set; a request without one ends with 2 and
    // opens nothing.
    case RulesRequest::Action::None:
      break;
  }
  return 2;
}

const char* RulesUsage() {
  // PrintUsage prints this directly before DocumentUsage's text, so the last line must keep its
  // newline.
  return "  --currency           currency under today's rules, as of today (reads only)\n"
         "  --rules faa|easa     with --currency: the US rules (the default) or EASA's\n"
         "  --today YYYY-MM-DD   with --currency: as of that day\n"
         "  --experience         the experience table of a certificate application\n"
         "  --filter FILE.FLF    with --experience or --tally: only the flights it passes\n"
         "  --json               with either: the answer as JSON, for scripts\n";
}

}  // namespace program
