// The report channel: one text stream for the whole run whose text goes to the screen
// (console switch), to the alternate file (alternate switch), to both or nowhere.
// Report writers write their lines here; every line ends with CR LF.
#pragma once

#include <string>
#include <string_view>

namespace store {

void SetConsoleOn();
void SetConsoleOff();
// Switches on only while an alternate file is open.
void SetAlternateOn();
void SetAlternateOff();
// Opens the named alternate file (".TXT" added without a "."; "NAME APPEND" appends to an
// existing file), or closes it when the name given is blank.
void SetAlternateTo(std::string_view spec);

bool ConsoleOn();
bool AlternateOn();
bool AlternateOpen();
std::string AlternateFileName();

// Delivers the text; ErrorCode then holds the outcome of the file output (0 on success).
void ReportWrite(std::string_view text);
// The text followed by CR LF.
void ReportWriteLn(std::string_view text = {});

// Closes the alternate file (exit handler).
void CloseReportChannel();

}  // namespace store
