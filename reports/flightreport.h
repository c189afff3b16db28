// Flight reports the pilot designs: up to 20 print fields of the flight field catalogue in
// the order chosen (each with or without a column total), up to 3 sort fields (each with or
// without a control break and subtotals), a title, a left margin, totals only, the level
// whose break also starts a new page, and a filter. The form "REPFORM" edits, saves, loads,
// clears and runs one definition; RunFlightReport prints it.
//
// A definition file (.RDF) is the 1058-byte definition block exactly as it lies in memory
// (docs/report_file.md gives the offsets).
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/pstring.h"
#include "reports/filter.h"

namespace reports {

inline constexpr int kReportDefinitionSize = 1058;
inline constexpr int kPrintSlots = 20;
inline constexpr int kSortSlots = 3;
inline constexpr int kReportTitleWidth = 45;
inline constexpr int kReportNameWidth = 8;

#pragma pack(push, 1)
// The marks of one catalogue field, bytes 0/1.
struct ReportFieldMarks {
  std::uint8_t Print;
  std::uint8_t Totalled;
  std::uint8_t Sort;
  std::uint8_t Break;
};

struct ReportPrintSlot {
  std::int16_t Field;  // catalogue field 1..58; 0 empty
  std::uint8_t Totalled;
};

struct ReportSortSlot {
  std::int16_t Field;  // catalogue field 1..58; 0 empty
  std::uint8_t Break;
};

// Used slots are 1..k without gaps, each field at most once; the marks agree with the slots
// and Width is the sum of the print fields' column widths.
struct ReportDefinition {
  ReportFieldMarks Marks[58];          // field n is element n - 1
  ReportPrintSlot Print[kPrintSlots];  // slot i is element i - 1
  ReportSortSlot Sort[kSortSlots];     // slot j is element j - 1
  std::int16_t Width;
  std::int16_t Margin;         // 0..99
  platform::PStr<8> FileName;  // upper case, no extension
  platform::PStr<45> Title;    // "Flight Report" for a new definition
  FilterRecord Filter;
  std::int16_t PageBreakLevel;  // sort slot 1..3 whose break starts a page; 0 none
  std::uint8_t TotalsOnly;      // detail lines are not printed
};
#pragma pack(pop)

static_assert(sizeof(ReportDefinition) == kReportDefinitionSize,
              "a report definition (and a .RDF file) is 1058 bytes");

// The definition the form edits and RunFlightReport prints; nullptr while none is allocated.
ReportDefinition* CurrentReport();
// Allocates the current definition (MemoryShort reports a shortage: false) and makes it new.
bool AllocateReportDefinition();
void FreeReportDefinition();

// Makes the current definition new: no marks or slots, width, margin and page-break level 0,
// totals only off, no file name, title "Flight Report"; the flight fields installed in the
// filter, the filter reset, and the current filter copied into the definition.
void NewReportDefinition();

// Writes the current definition to the file (created, or overwritten in place); failures
// are reported ("saving report."). True when written.
bool SaveReportDefinition(std::string_view fileName);
// Reads the file into the current definition and its filter into the current filter. A
// file shorter than 1058 bytes or whose block is damaged (texts longer than their
// capacity, an unsound filter) is reported ("loading report.") and changes nothing. Field
// numbers outside 1..58 are empty slots; the marks and the width are made to agree with
// the slots. True when loaded.
bool LoadReportDefinition(std::string_view fileName);

// Report > Flight Report: the report form.
void FlightReportForm();

// Prints the current definition: asks for the destination, filters and orders the flights,
// writes the pages. The flight work area must be open and current; its indexes are closed.
void RunFlightReport();

// How a report run ended.
enum class ReportOutcome {
  Written,         // the whole report reached its destination
  NoFlights,       // the table has no flights: nothing was written
  NonePassFilter,  // no flight passes the filter: nothing was written
  Stopped,         // Esc stopped it part way
  Failed,          // a table, memory or output failure (reported)
};
// RunFlightReport without asking: the current definition to the destination
// (services::Destination).
ReportOutcome PrintFlightReport(int destination);

}  // namespace reports
