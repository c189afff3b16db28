// The command-line options that read the logbook and answer on standard output:
// --currency [--rules faa|easa] [--today YYYY-MM-DD] [--json], currency under today's
// rules, and --experience [--filter FILE.FLF] [--json], the experience table of a
// certificate application. They change nothing in the logbook.
#pragma once

#include <cstdint>
#include <string>

#include "reports/currency_rules.h"

namespace program {

struct RulesRequest {
  enum class Action { None, Currency, Experience };
  Action action = Action::None;
  reports::RuleSet rules = reports::RuleSet::Faa;
  bool rulesGiven = false;
  std::int32_t today = -1;  // -1: the system's date
  std::string filter;       // absolute, so that it survives the move into the home
  bool json = false;
};

// When argv[*i] is one of the options above, takes it (and its value, moving *i past it)
// and answers 1; 0 when it is none of them; -1 when it is wrong (reported on standard
// error).
int TakeRulesOption(int argc, char** argv, int* i, RulesRequest* request);
// After all options were taken: -1 (reported) when they do not go together, also with
// another command (`otherCommand`), else 0.
int CheckRulesRequest(const RulesRequest& request, bool otherCommand);

// Runs the request in the home; the exit code (0 done, 1 bad input, 2 the logbook could not
// be read).
int RunRules(const RulesRequest& request);

// The filter file as the current filter (the flight fields installed); false, reported on
// standard error, when it cannot be read or is no filter of this program.
bool LoadFilterFile(const std::string& file);

// The text of --help's lines for these options.
const char* RulesUsage();

}  // namespace program
