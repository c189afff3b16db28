// A report of plain lines on the screen: the lines in a full-screen window that the pilot
// scrolls, prints (the destination dialogue, then the page writer) and leaves with Esc; the
// screen under it comes back as it was.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace reports {

// The widest line a text report holds: the printed page's 76 columns after its margin.
inline constexpr int kTextReportWidth = 76;

// Shows the lines under the title until Esc. Keys: Up, Down, PgUp, PgDn, Home, End; P
// prints.
void ShowTextReport(std::string_view title, const std::vector<std::string>& lines);

// Asks for the destination and writes the title and the lines there. What was done, for the
// screen to say ("Written to /home/.../RULES.TXT", "Sent to PRINTER-1"); empty when the
// pilot cancelled or the output failed (the page writer has then said so).
std::string PrintTextReport(std::string_view title, const std::vector<std::string>& lines);

// The text cut into lines of at most width characters at blanks; continuation lines start
// with indent blanks.
std::vector<std::string> WrapText(std::string_view text, int width, int indent);

}  // namespace reports
