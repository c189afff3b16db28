// The report page writer: every printed document is built one line at a time in a line
// buffer of fixed width, by placing texts at columns, and emitted with the left margin in
// front. Destinations 1 and 2 print (framed by the printer's codes, a form feed at the end);
// 3 and 4 write the report file named in Config->OutputFileName, as text (UTF-8, or code
// page 437 with FLYNOTE_TEXT=cp437), or as a PDF document when the name ends in ".PDF". The writer
// counts no lines: page length, headings and breaks belong to the reports, which call EndReportPage
// between two pages.
#pragma once

#include <string>
#include <string_view>

namespace reports {

// Copies the name (cut to 12) into OutputFileName, opens the output and starts a fresh line.
// The file of destinations 3 and 4 is the whole name, as services::ReportFilePath resolves it.
void OpenReport(int destination, int lineWidth, int pageLength, int leftMargin,
                std::string_view fileName);
// The host path the next OpenReport for the screen or FILE destination writes, taken as it
// stands ("-" is standard output; ".pdf" or ".PDF" gives a PDF document) instead of the
// file name it is given; used once, by that OpenReport. Empty: the file name, resolved.
void SendNextReportTo(std::string_view hostPath);
// The title a PDF document carries; set before OpenReport (empty: none).
void SetReportTitle(std::string_view title);
// The line buffer becomes exactly line-width blanks.
void ClearReportLine();
// Places the text without its trailing blanks at column (from 0), replacing as many
// characters as it has; at or past the buffer's end it is added after the last character;
// nothing beyond 255 characters is kept.
void PutReportText(int column, std::string_view text);
// Emits the buffer without trailing blanks, margin in front, CR LF; then a fresh line.
void WriteReportLine();
// Margin blanks and count copies of fill, as one line; the buffer is not touched.
void WriteReportRule(char fill, int count);
// count empty lines (no margin); nothing for count <= 0.
void SkipReportLines(int count);
// Ends a page that is not the last: on printers a form feed and a line end, in text files
// two empty lines, in a PDF a new page (the writer hands the one filled to the document and
// keeps no other).
void EndReportPage();
// Printers: reset codes, the form feed, the job closed; files: closed. Always called, also
// after ESC stopped a report. When the output failed (a printer refused or failed the job,
// the file could not be written) an ERROR box says so.
void CloseReport();
// The report was stopped before its end (Esc): CloseReport's words then say so, and how
// much went out, instead of calling it written.
void MarkReportStopped();
// The report cannot be delivered whole for a reason of its own (its words): CloseReport
// then treats it as an output failure.
void FailReport(const std::string& why);
// An output failure happened since OpenReport (the report was not delivered whole).
bool ReportFailed();
// What went wrong, in words; empty when nothing did.
std::string ReportFailureText();
// What the last report did, in words, after CloseReport: the file's full path and its line
// count, or the printer's queue and job number; empty when it failed or nothing was opened.
// CloseReport shows it as a notice at the next key wait.
std::string ReportDoneText();
// The full host path of the report file the last report wrote (services::ReportFilePath of its
// name); empty for a printer.
std::string ReportFilePath();

}  // namespace reports
