#include "program/document_cli.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <system_error>

#include "logbook/opening.h"
#include "logbook/tables.h"
#include "platform/output.h"
#include "program/rules_cli.h"
#include "reports/aircraftlist.h"
#include "reports/currency.h"
#include "reports/filter.h"
#include "reports/flightreport.h"
#include "reports/pagewriter.h"
#include "reports/tally.h"
#include "services/cli_options.h"
#include "services/config.h"
#include "services/destination.h"
#include "services/msgbox.h"
#include "store/core.h"
#include "store/index.h"
#include "store/table.h"

namespace program {

namespace {

using Action = DocumentRequest::Action;

const char* OptionOf(Action action) {
  switch (action) {
    case Action::Report:
      return "--report";
    case Action::Tally:
      return "--tally";
    case Action::AircraftList:
      return "--aircraft-list";
    case Action::CurrencySummary:
      return "--currency-summary";
    case Action::None:
      break;
  }
  return "";
}

// The table engine's pending error in words.
std::string StoreErrorText() {
  const char* name = services::ErrorName(store::ErrorCode);
  std::string text = name != nullptr ? name : "error " + std::to_string(store::ErrorCode);
  if (!store::ErrorText.empty()) text += " (" + store::ErrorText + ")";
  return text;
}

// The logbook tables opened as the menu's documents open them; false (reported). The
// opening of the exchanges comes first, so that a logbook in use, unreadable or missing is
// said in words, and nothing is created for a document.
bool OpenLogbook() {
  std::vector<std::string> notes;
  std::string error;
  bool ok = logbook::OpenLogbookFiles(false, logbook::WhenNoLogbook::Fail, &notes, &error);
  for (const std::string& note : notes) std::fprintf(stderr, "flynote: %s\n", note.c_str());
  if (!ok) {
    std::fprintf(stderr, "flynote: %s\n", error.c_str());
    logbook::CloseLogbook();
    return false;
  }
  if (!logbook::OpenLogbookTables()) return true;
  std::fprintf(stderr, "flynote: the logbook cannot be read: %s\n", StoreErrorText().c_str());
  store::CloseDatabases();
  return false;
}

// The report definition as the current one, its filter as the current filter; false
// (reported) when the file is no definition of this program.
bool LoadDefinition(const std::string& file) {
  char block[reports::kReportDefinitionSize];
  std::size_t got = 0;
  if (!services::ReadNamedFile(file, block, sizeof block, &got)) return false;
  reports::UseFlightFieldsInFilter();
  if (got != sizeof block || !reports::AllocateReportDefinition() ||
      !reports::LoadReportDefinition(file)) {
    std::fprintf(stderr, "flynote: %s: not a report definition (.RDF) of this program\n",
                 file.c_str());
    store::ClearError();
    return false;
  }
  return true;
}

// After a document was written (or not): says why it was not, on standard error.
int Delivered(bool written, const std::string& output) {
  if (written) return 0;
  std::string why = reports::ReportFailureText();
  if (why.empty() && store::ErrorCode != 0) why = StoreErrorText();
  if (why.empty()) why = "stopped";
  std::fprintf(stderr, "flynote: the document was not written to %s: %s\n",
               output == platform::kStandardOutputPath ? "standard output" : output.c_str(),
               why.c_str());
  return 2;
}

int ReportCommand(const DocumentRequest& r) {
  if (!LoadDefinition(r.definition)) {
    reports::FreeReportDefinition();
    return 1;
  }
  if (!OpenLogbook()) {
    reports::FreeReportDefinition();
    return 2;
  }
  reports::SendNextReportTo(r.output);
  reports::ReportOutcome outcome = reports::PrintFlightReport(services::kDestFile);
  reports::SendNextReportTo("");
  store::Select(logbook::kFlightArea);
  store::Set_Filter_To(nullptr);
  int code = 0;
  switch (outcome) {
    case reports::ReportOutcome::Written:
      break;
    case reports::ReportOutcome::NoFlights:
      std::fprintf(stderr, "flynote: There are no flight records on file: no report written\n");
      code = 1;
      break;
    case reports::ReportOutcome::NonePassFilter:
      std::fprintf(stderr, "flynote: No flight records pass the filter: no report written\n");
      code = 1;
      break;
    case reports::ReportOutcome::Stopped:
    case reports::ReportOutcome::Failed:
      code = Delivered(false, r.output);
      break;
  }
  store::CloseDatabases();
  reports::FreeReportDefinition();
  return code;
}

int TallyCommand(const DocumentRequest& r) {
  reports::UseFlightFieldsInFilter();
  if (!r.filter.empty() && !LoadFilterFile(r.filter)) return 1;
  if (!OpenLogbook()) return 2;
  store::Select(logbook::kFlightArea);
  store::CloseIndexes();
  store::Set_Filter_To(reports::PrepareFilter() ? reports::FlightPassesFilter : nullptr);
  std::unique_ptr<reports::TallyTotals> totals(new (std::nothrow) reports::TallyTotals);
  if (totals == nullptr) {
    std::fprintf(stderr, "flynote: not enough memory for the tally\n");
    store::CloseDatabases();
    return 2;
  }
  int code = 0;
  if (!reports::AddUpFlights(totals.get())) {
    std::fprintf(stderr, "flynote: the logbook cannot be read: %s\n", StoreErrorText().c_str());
    code = 2;
  } else {
    reports::SendNextReportTo(r.output);
    code = Delivered(reports::PrintTallySheet(*totals, services::kDestFile), r.output);
    reports::SendNextReportTo("");
  }
  store::Set_Filter_To(nullptr);
  store::CloseDatabases();
  return code;
}

int AircraftListCommand(const DocumentRequest& r) {
  if (!OpenLogbook()) return 2;
  store::Select(logbook::kAircraftArea);
  int code = 0;
  if (store::RecCount() == 0) {
    std::fprintf(stderr, "flynote: There are no aircraft records on file: no listing written\n");
    code = 1;
  } else {
    reports::SendNextReportTo(r.output);
    code = Delivered(reports::PrintAircraftListing(services::kDestFile), r.output);
    reports::SendNextReportTo("");
  }
  store::CloseDatabases();
  return code;
}

int CurrencySummaryCommand(const DocumentRequest& r) {
  std::unique_ptr<reports::CurrencyTables> tables(new (std::nothrow) reports::CurrencyTables);
  if (tables == nullptr) {
    std::fprintf(stderr, "flynote: not enough memory for the currency summary\n");
    return 2;
  }
  // As the summary's form reads the log.
  store::SetDeletedOff();
  bool open = OpenLogbook();
  int code = 2;
  if (open && !reports::ScanFlightLog(tables.get())) {
    std::fprintf(stderr, "flynote: the logbook cannot be read: %s\n", StoreErrorText().c_str());
  } else if (open) {
    store::Select(logbook::kPilotArea);
    reports::SendNextReportTo(r.output);
    code = Delivered(reports::PrintCurrencySummary(*tables, services::kDestFile), r.output);
    reports::SendNextReportTo("");
  }
  store::CloseDatabases();
  store::SetDeletedOn();
  return code;
}

}  // namespace

int TakeDocumentOption(int argc, char** argv, int* i, DocumentRequest* request) {
  services::OptionWord word = services::SplitOption(argv[*i]);
  const std::string& arg = word.name;
  std::string& value = word.value;
  Action action = arg == "--report"             ? Action::Report
                  : arg == "--tally"            ? Action::Tally
                  : arg == "--aircraft-list"    ? Action::AircraftList
                  : arg == "--currency-summary" ? Action::CurrencySummary
                                                : Action::None;
  bool valued = action == Action::Report || arg == "--output";
  if (action == Action::None && arg != "--output") return 0;
  if (!valued && !services::NoValueGiven(word)) return -1;
  if (valued && !services::TakeOptionValue(argc, argv, i, &word,
                                           arg == "--output" ? "a file (- for standard output)"
                                                             : "a report definition file (.RDF)")) {
    return -1;
  }
  if (valued && value.empty()) {
    std::fprintf(stderr, "flynote: %s needs a file\n", arg.c_str());
    return -1;
  }
  if (arg == "--output") {
    if (request->outputGiven) {
      std::fprintf(stderr, "flynote: --output given twice\n");
      return -1;
    }
    request->output =
        value == platform::kStandardOutputPath ? value : services::AbsolutePath(value);
    request->outputGiven = true;
    return 1;
  }
  if (request->action != Action::None) {
    std::fprintf(stderr,
                 "flynote: only one of --report, --tally, --aircraft-list and --currency-summary "
                 "at a time\n");
    return -1;
  }
  request->action = action;
  if (action == Action::Report) request->definition = services::AbsolutePath(value);
  return 1;
}

int CheckDocumentRequest(DocumentRequest* r, std::string* filter, bool otherCommand) {
  if (r->action == Action::None) {
    if (r->outputGiven) {
      std::fprintf(stderr,
                   "flynote: --output goes with --report, --tally, --aircraft-list or "
                   "--currency-summary\n");
      return -1;
    }
    return 0;
  }
  if (otherCommand) {
    std::fprintf(stderr, "flynote: %s goes alone, without another command\n", OptionOf(r->action));
    return -1;
  }
  if (!filter->empty()) {
    if (r->action != Action::Tally) {
      std::fprintf(
          stderr, "flynote: --filter goes with --tally or --experience%s\n",
          r->action == Action::Report ? " (a report has its filter in its definition)" : "");
      return -1;
    }
    r->filter = *filter;
    filter->clear();
  }
  if (!r->outputGiven) r->output = platform::kStandardOutputPath;
  return 0;
}

int RunDocument(const DocumentRequest& r) {
  services::StartEngineAndConsole();
  services::InitConfig();
  services::LoadConfig();
  store::ClearError();
  switch (r.action) {
    case Action::Report:
      return ReportCommand(r);
    case Action::Tally:
      return TallyCommand(r);
    case Action::AircraftList:
      return AircraftListCommand(r);
    case Action::CurrencySummary:
      return CurrencySummaryCommand(r);
    case Action::None:
      break;
  }
  return 2;
}

const char* DocumentUsage() {
  return "  --report FILE.RDF    the flight report of a saved definition\n"
         "  --tally              the tally sheet; with --filter FILE.FLF of the flights it\n"
         "                       passes\n"
         "  --aircraft-list      the aircraft listing\n"
         "  --currency-summary   the printed currency summary, as of today\n"
         "  --output FILE        with any of these four: the document to FILE (.pdf: a PDF),\n"
         "                       instead of standard output\n";
}

}  // namespace program
