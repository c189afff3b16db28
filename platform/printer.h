// Printer ports. Port n prints to FLYNOTE_LPTn: a path (a file or a device, appended to) or
// the name of a CUPS destination; unset, the CUPS default destination.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The destination accepts output: a path opens for appending (or could be created); a CUPS
// destination exists, is not stopped and accepts jobs. When it does not, *why (when given)
// says which, in words for the pilot: the path and the system's reason, no such queue, the
// queue stopped or not accepting jobs (with the service's own message), the print service
// not reached, the print library missing.
bool PrinterReady(int port, std::string* why = nullptr);

// One print job at a time, streamed while a report is built. raw: the bytes reach the
// printer as they are (control codes included); otherwise the job is plain text that the
// print system lays out for the printer. Returns false when the job could not be started;
// PrinterJobError then says why. A plain-text job is printed at a pitch at which lines of
// `columns` characters fit the page's width.
bool OpenPrinterJob(int port, bool raw, std::string_view title, int columns = 80);
// Appends bytes to the open job; false (and the job marked failed) when they were refused.
bool WritePrinterJob(std::string_view bytes);
// Ends the job and hands it to the printer; false when the job failed at any point.
bool ClosePrinterJob();
bool PrinterJobOpen();
// Why the last job failed, in words for the pilot; empty after a job that went through.
std::string PrinterJobError();

// Where the last job went: a path, or a CUPS queue (the default destination's own name)
// and the job number the print service gave it (0 for a path).
struct PrinterJobReceipt {
  bool isPath = false;
  std::string target;
  int jobId = 0;
};
PrinterJobReceipt LastPrinterJob();

}  // namespace platform
