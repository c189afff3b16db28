// The command-line options that write the program's documents without the screens:
// --report FILE.RDF (a flight report definition), --tally [--filter FILE.FLF] (the tally
// sheet), --aircraft-list and --currency-summary (the printed currency summary of the
// Logbook menu), each to standard output or, with --output FILE, to that file (a name
// ending in .pdf gives the PDF document). The bytes are those the program writes when the
// pilot sends the same document to FILE. They change no record of the logbook.
#pragma once

#include <string>

namespace program {

struct DocumentRequest {
  enum class Action { None, Report, Tally, AircraftList, CurrencySummary };
  Action action = Action::None;
  std::string definition;  // --report's file, absolute
  std::string filter;      // --tally's filter file, absolute; empty: all flights
  std::string output;      // absolute, or "-" (the default) for standard output
  bool outputGiven = false;
};

// When argv[*i] is one of the options above (not --filter, which the experience table
// shares), takes it and its value, moving *i past it, and answers 1; 0 when it is none of
// them; -1 when it is wrong (reported on standard error).
int TakeDocumentOption(int argc, char** argv, int* i, DocumentRequest* request);
// After all options were taken: a --filter given (`*filter`, taken from it) belongs to
// --tally; -1 (reported) when the options do not go together, also with another command
// (`otherCommand`), else 0.
int CheckDocumentRequest(DocumentRequest* request, std::string* filter, bool otherCommand);

// Writes the document from the logbook in the home; the exit code: 0 written, 1 the
// definition or filter cannot be read or there is nothing to report, 2 the logbook could
// not be read or the document not written.
int RunDocument(const DocumentRequest& request);

// The text of --help's lines for these options.
const char* DocumentUsage();

}  // namespace program
