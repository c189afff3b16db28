// Where a report goes: the destination dialogue with its width limits and the FILE name
// entry, and the printers' control codes (set in the Printer Options window,
// services/printeroptions.h).
#pragma once

#include <string>
#include <string_view>

namespace services {

// Destination codes, as ChooseDestination returns them.
enum Destination : int {
  kDestPrinter1 = 1,
  kDestPrinter2 = 2,
  kDestScreen = 3,
  kDestFile = 4,
  kDestCancel = 5,
};

// Option set: bit d - 1 offers destination d (1..4); CANCEL is always offered. Every
// report offers PRINTER-1 and FILE.
inline constexpr unsigned kOfferPrinter1 = 1u << 0;
inline constexpr unsigned kOfferPrinter2 = 1u << 1;
inline constexpr unsigned kOfferScreen = 1u << 2;
inline constexpr unsigned kOfferFile = 1u << 3;
inline constexpr unsigned kReportOptions = kOfferPrinter1 | kOfferFile;

// The dialogue: returns 1..5; on 4, ReportFileName() is the chosen file name (any length, a
// bare name in capitals; Config->OutputFileName keeps its first 12 characters). The file
// name offered is OutputFileName's.
int ChooseDestination(std::string_view message, int width, unsigned options);
// The report file the reports open: the name the last ChooseDestination chose for FILE,
// else Config->OutputFileName (the screen destination's file).
std::string ReportFileName();
// The dialogue for a report: "LOG.TXT" offered as the file's name, the report options.
int ChooseReportDestination(std::string_view message, int width);
// Whether a typed FILE name can be taken: a bare name (no "/", not from "~") follows the
// rules of the program's own file names (it goes into the home folder); a path needs a
// last part that names a file. No control characters.
bool IsValidReportFileName(std::string_view name);
// The host path of a report file name: ".TXT" added when its last part has no dot (and it
// names no folder); "~",
// "~/..." and a name with a "/" resolved as a shell started where the program was started
// would take them, their case kept; a bare name in capitals in the home folder (the current
// directory), an existing file found in any case as the program's own files are. 0 or the
// file layer's code.
int ReportFilePath(std::string_view name, std::string* hostPath);
// The bytes SendCompressCodes and SendResetCodes would send for a report of that width.
std::string CompressBytes(int printer, int width);
std::string ResetBytes(int printer);
// Printer n's compress codes, when its normal width is below the report's width, and its
// reset codes, when it can compress, written to the open printer output.
void SendCompressCodes(int printer, int width);
void SendResetCodes(int printer);

}  // namespace services
