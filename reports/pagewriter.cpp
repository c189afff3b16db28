#include "reports/pagewriter.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/cp437.h"
#include "platform/env.h"
#include "platform/output.h"
#include "platform/pdf.h"
#include "platform/printer.h"
#include "platform/video.h"
#include "services/config.h"
#include "services/destination.h"
#include "services/msgbox.h"
#include "store/core.h"
#include "store/report_channel.h"
#include "ui/console.h"

namespace reports {

namespace {

constexpr std::size_t kMaxLine = 255;
constexpr int kFileNameWidth = 12;
constexpr std::size_t kTextBlock = 32768;

enum class Output { None, Printer, Text, Pdf };

struct Writer {
  Output output = Output::None;
  int destination = 0;
  int lineWidth = 0;
  int leftMargin = 0;
  int pageLength = 0;
  std::string line;
  std::string pending;  // text lines not yet handed to the report channel
  std::string fileName;
  std::string hostPath;       // where the report file goes
  platform::OutputFile text;  // a text report, replaced whole on close
  bool cp437 = false;         // a text file keeps the code page's bytes (else it is UTF-8)
  platform::PdfDocument pdf;  // a PDF document: the pages before this one, in the library
  platform::PdfPage page;     // the PDF page being filled
  bool failed = false;
  std::string failure;
  long lines = 0;  // lines emitted
  int pageCount = 1;
  bool stopped = false;
};

Writer g;
std::string g_title;
std::string g_nextPath;
std::string g_done;

std::string Lines(long n) { return std::to_string(n) + (n == 1 ? " line" : " lines"); }

// The words of a report that went through.
std::string DoneText(Output output) {
  if (g.stopped && output != Output::None) {
    std::string where =
        output == Output::Printer ? "Printer-" + std::to_string(g.destination) : g.hostPath;
    return "Report stopped: only its first " + Lines(g.lines) + " went to " + where + ".";
  }
  switch (output) {
    case Output::Printer: {
      platform::PrinterJobReceipt job = platform::LastPrinterJob();
      std::string printer = "Printer-" + std::to_string(g.destination);
      if (job.isPath)
        return "Report sent to " + printer + " (" + job.target + "): " + Lines(g.lines) + ".";
      std::string queue =
          job.target.empty() ? std::string("the default queue") : "queue " + job.target;
      return "Report sent to " + printer + ", " + queue + ", as job " + std::to_string(job.jobId) +
             ": " + Lines(g.lines) + ".";
    }
    case Output::Text:
      return "Report written to " + g.hostPath + ": " + Lines(g.lines) + ".";
    case Output::Pdf:
      return "Report written to " + g.hostPath + ": " + Lines(g.lines) + " on " +
             std::to_string(g.pageCount) + (g.pageCount == 1 ? " page." : " pages.");
    case Output::None:
      break;
  }
  return std::string();
}

void Fail(std::string text) {
  if (!g.failed) g.failure = std::move(text);
  g.failed = true;
}

std::string_view WithoutTrailingBlanks(std::string_view s) {
  std::size_t n = s.size();
  while (n > 0 && s[n - 1] == ' ') --n;
  return s.substr(0, n);
}

std::string Margin() {
  return std::string(static_cast<std::size_t>(g.leftMargin > 0 ? g.leftMargin : 0), ' ');
}

// Hands the pending lines to the report file.
void FlushText() {
  if (g.pending.empty()) return;
  if (!g.failed &&
      !platform::WriteOutput(&g.text, g.cp437 ? g.pending : platform::Cp437TextToUtf8(g.pending)))
    Fail("Output error, alternate file: " + g.text.error);
  g.pending.clear();
}

// A line of a text report, after `blanks` blanks of margin and cut to kMaxLine. Lines go to
// the report channel in blocks: one file write per line would cost a long report more than
// building it.
void PendTextLine(std::size_t blanks, std::string_view body) {
  if (g.failed) return;
  blanks = std::min(blanks, kMaxLine);
  g.pending.append(blanks, ' ');
  g.pending.append(body.substr(0, kMaxLine - blanks));
  g.pending += "\r\n";
  if (g.pending.size() >= kTextBlock) FlushText();
}

void Emit(std::string text) {
  if (text.size() > kMaxLine) text.resize(kMaxLine);
  ++g.lines;
  switch (g.output) {
    case Output::Printer:
      if (!platform::WritePrinterJob(text + "\r\n"))
        Fail("Printer-" + std::to_string(g.destination) +
             " did not take the report: " + platform::PrinterJobError());
      break;
    case Output::Text:
      PendTextLine(0, text);
      break;
    case Output::Pdf:
      if (!g.failed) g.page.push_back(std::move(text));
      break;
    case Output::None:
      break;
  }
}

// FLYNOTE_TEXT=cp437 keeps a text report in the PC's code page, for a tool or a printer fed
// from the file that reads it; any other value, or none, gives UTF-8.
bool TextFilesInCp437() {
  std::string value = ui::UpperCase(platform::GetEnv("FLYNOTE_TEXT"));
  return value == "CP437" || value == "IBM437";
}

bool EndsWithPdf(const std::string& name) {
  std::string upper = ui::UpperCase(name);
  return upper.size() > 4 && upper.compare(upper.size() - 4, 4, ".PDF") == 0;
}

// A text report goes through the output (platform/output.h): a file is written under a
// temporary name beside it and takes the report's name once it is complete, so a report
// that fails or is cut short by a crash never leaves a half-written file in the place of
// the old one; a device or pipe is written into.
void FinishTextFile() {
  if (!g.failed && !platform::CommitOutput(&g.text))
    Fail("Error creating alternate file: " + g.text.error);
  if (g.failed) platform::AbandonOutput(&g.text);
}

// Hands the page filled to the PDF document and starts an empty one.
void HandPdfPageOver() {
  platform::AddPdfPage(&g.pdf, g.page);
  g.page.clear();
}

// The last page added, the document written; a report that failed writes nothing.
void FinishPdf() {
  if (g.failed) {
    platform::AbandonPdfDocument(&g.pdf);
    return;
  }
  std::string error;
  if (!platform::FinishPdfDocument(&g.pdf, g.page, &error)) Fail(error);
  g.page.clear();
}

}  // namespace

void SetReportTitle(std::string_view title) { g_title = std::string(title); }

void SendNextReportTo(std::string_view hostPath) { g_nextPath = std::string(hostPath); }

void OpenReport(int destination, int lineWidth, int pageLength, int leftMargin,
                std::string_view fileName) {
  platform::AbandonPdfDocument(&g.pdf);  // a document left open by a report never closed
  g = Writer{};
  g_done.clear();
  g.destination = destination;
  g.lineWidth = lineWidth;
  g.pageLength = pageLength;
  g.leftMargin = leftMargin;
  if (services::Config != nullptr)
    services::Config->OutputFileName = fileName.substr(0, kFileNameWidth);
  g.fileName = ui::TrimLeft(ui::TrimRight(fileName));
  std::string givenPath = std::move(g_nextPath);
  g_nextPath.clear();
  store::SetConsoleOff();
  if (destination == services::kDestPrinter1 || destination == services::kDestPrinter2) {
    g.output = Output::Printer;
    // Control codes must reach the printer as they are; a job without any is plain text,
    // which the print system lays out for whatever printer it has.
    bool raw = !services::CompressBytes(destination, lineWidth).empty() ||
               !services::ResetBytes(destination).empty();
    if (!platform::OpenPrinterJob(destination, raw, g_title, leftMargin + lineWidth)) {
      Fail("Printer-" + std::to_string(destination) +
           " did not take the report: " + platform::PrinterJobError());
    } else {
      services::SendCompressCodes(destination, lineWidth);
    }
  } else if (destination == services::kDestScreen || destination == services::kDestFile) {
    g.output = EndsWithPdf(givenPath.empty() ? g.fileName : givenPath) ? Output::Pdf : Output::Text;
    g.cp437 = TextFilesInCp437();
    if (!givenPath.empty()) {
      g.hostPath = givenPath;
      if (g.output == Output::Text && !platform::OpenOutput(g.hostPath, &g.text))
        Fail("Error creating alternate file: " + g.text.error);
    } else if (services::ReportFilePath(g.fileName, &g.hostPath) != 0) {
      Fail("Error creating alternate file: " + g.fileName + ": no such drive or folder");
    } else if (g.output == Output::Text && !platform::OpenOutput(g.hostPath, &g.text)) {
      Fail("Error creating alternate file: " + g.text.error);
    }
    std::string error;
    if (g.output == Output::Pdf && !g.failed &&
        !platform::BeginPdfDocument(g.hostPath, g_title, g.pageLength, &g.pdf, &error))
      Fail(error);
  }
  ClearReportLine();
}

void ClearReportLine() {
  g.line.assign(static_cast<std::size_t>(g.lineWidth > 0 ? g.lineWidth : 0), ' ');
  if (g.line.size() > kMaxLine) g.line.resize(kMaxLine);
}

void PutReportText(int column, std::string_view text) {
  std::string_view placed = WithoutTrailingBlanks(text);
  if (placed.empty()) return;
  std::size_t at = column > 0 ? static_cast<std::size_t>(column) : 0;
  if (at > g.line.size()) at = g.line.size();
  if (placed.size() <= g.line.size() - at) {  // within the line: as many characters replaced
    std::memmove(g.line.data() + at, placed.data(), placed.size());
    return;
  }
  g.line.replace(at, std::min(placed.size(), g.line.size() - at), placed);
  if (g.line.size() > kMaxLine) g.line.resize(kMaxLine);
}

void WriteReportLine() {
  std::string_view body = WithoutTrailingBlanks(g.line);
  if (g.output == Output::Text) {
    // Straight into the pending text: the line of a long report is not copied on its way.
    ++g.lines;
    PendTextLine(static_cast<std::size_t>(g.leftMargin > 0 ? g.leftMargin : 0), body);
  } else {
    Emit(Margin() + std::string(body));
  }
  ClearReportLine();
}

void WriteReportRule(char fill, int count) { Emit(Margin() + ui::Replicate(fill, count)); }

void SkipReportLines(int count) {
  for (int i = 0; i < count; ++i) Emit(std::string());
}

void EndReportPage() {
  switch (g.output) {
    case Output::Printer:
      if (!platform::WritePrinterJob("\x0C\r\n"))
        Fail("Printer-" + std::to_string(g.destination) +
             " did not take the report: " + platform::PrinterJobError());
      break;
    case Output::Text:
      SkipReportLines(2);
      break;
    case Output::Pdf:
      if (!g.failed) HandPdfPageOver();
      ++g.pageCount;
      break;
    case Output::None:
      break;
  }
}

void CloseReport() {
  Output output = g.output;
  switch (g.output) {
    case Output::Printer:
      if (platform::PrinterJobOpen()) {
        services::SendResetCodes(g.destination);
        platform::WritePrinterJob("\x0C");
        if (!platform::ClosePrinterJob())
          Fail("Printer-" + std::to_string(g.destination) +
               " did not take the report: " + platform::PrinterJobError());
      }
      break;
    case Output::Text:
      FlushText();
      FinishTextFile();
      break;
    case Output::Pdf:
      FinishPdf();
      break;
    case Output::None:
      break;
  }
  g.output = Output::None;
  store::SetConsoleOn();
  g_title.clear();
  if (g.failed) {
    g_done.clear();
    services::AlertBox(services::kAlertError, g.failure, true);
  } else {
    g_done = DoneText(output);
    if (!g_done.empty()) platform::PostKeyNotice(g_done);
  }
}

std::string ReportDoneText() { return g_done; }

void MarkReportStopped() { g.stopped = true; }

void FailReport(const std::string& why) { Fail(why); }

bool ReportFailed() { return g.failed; }

std::string ReportFilePath() { return g.hostPath; }

std::string ReportFailureText() { return g.failure; }

}  // namespace reports
