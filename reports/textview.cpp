#include "reports/textview.h"

#include <algorithm>

#include "platform/keys.h"
#include "platform/video.h"
#include "reports/pagewriter.h"
#include "services/config.h"
#include "services/destination.h"
#include "ui/console.h"
#include "ui/windows.h"

namespace reports {

namespace {

constexpr int kFirstRow = 2;  // the title on row 0, a rule on row 1
constexpr int kLastRow = 22;  // a rule on row 23, the keys on row 24
constexpr int kPageRows = kLastRow - kFirstRow + 1;

void Paint(std::string_view title, const std::vector<std::string>& lines, int top,
           const std::string& done) {
  ui::DrawFrame(0, 0, 24, 79, 0, "");
  ui::SayAt(0, 1, ui::Fit(std::string(title), 78));
  ui::SayAt(1, 0, ui::Replicate('-', 80));
  for (int r = 0; r < kPageRows; ++r) {
    std::size_t i = static_cast<std::size_t>(top + r);
    ui::SayAt(kFirstRow + r, 1, ui::Fit(i < lines.size() ? lines[i] : std::string(), 78));
  }
  ui::SayAt(23, 0, ui::Replicate('-', 80));
  int shownTo = std::min<int>(top + kPageRows, static_cast<int>(lines.size()));
  std::string where = "Lines " + std::to_string(lines.empty() ? 0 : top + 1) + "-" +
                      std::to_string(shownTo) + " of " + std::to_string(lines.size());
  std::string keys = " Up Down PgUp PgDn: scroll   P: print   Esc: back      " + where;
  ui::SayAt(24, 1, ui::Fit(done.empty() ? keys : " " + done, 78));
}

}  // namespace

std::vector<std::string> WrapText(std::string_view text, int width, int indent) {
  std::vector<std::string> out;
  std::string line;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find(' ', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string word(text.substr(pos, end - pos));
    pos = end + 1;
    if (word.empty()) continue;
    std::size_t lead = out.empty() ? 0 : static_cast<std::size_t>(indent);
    if (!line.empty() && lead + line.size() + 1 + word.size() > static_cast<std::size_t>(width)) {
      out.push_back(std::string(lead, ' ') + line);
      line.clear();
      lead = static_cast<std::size_t>(indent);
    }
    line += line.empty() ? word : " " + word;
  }
  if (!line.empty() || out.empty())
    out.push_back(std::string(out.empty() ? 0 : static_cast<std::size_t>(indent), ' ') + line);
  return out;
}

std::string PrintTextReport(std::string_view title, const std::vector<std::string>& lines) {
  std::string message = "Choose destination for " + std::string(title) + ".";
  int d = services::ChooseReportDestination(message, 80);
  if (d < services::kDestPrinter1 || d > services::kDestFile) return "";
  SetReportTitle(title);
  OpenReport(d, 80, 0, 4, services::ReportFileName());
  WriteReportRule('=', kTextReportWidth);
  PutReportText(0, title);
  WriteReportLine();
  WriteReportRule('=', kTextReportWidth);
  for (const std::string& line : lines) {
    PutReportText(0, line);
    WriteReportLine();
  }
  WriteReportRule('=', kTextReportWidth);
  CloseReport();
  // The view says it on its own status line: no notice over it as well.
  std::string done = ReportDoneText();
  platform::PostKeyNotice("");
  return done;
}

void ShowTextReport(std::string_view title, const std::vector<std::string>& lines) {
  ui::ScreenImage under;
  ui::SaveScreen(&under);
  ui::PushColors();
  services::UseColourSet(services::kFormColours);
  int last = std::max(0, static_cast<int>(lines.size()) - kPageRows);
  int top = 0;
  std::string done;
  for (;;) {
    Paint(title, lines, top, done);
    done.clear();
    int key = ui::ReadKey();
    if (key == platform::kKeyEsc) break;
    switch (key) {
      case platform::kKeyUp:
        top = std::max(0, top - 1);
        break;
      case platform::kKeyDown:
        top = std::min(last, top + 1);
        break;
      case platform::kKeyPgUp:
        top = std::max(0, top - kPageRows);
        break;
      case platform::kKeyPgDn:
        top = std::min(last, top + kPageRows);
        break;
      case platform::kKeyHome:
        top = 0;
        break;
      case platform::kKeyEnd:
        top = last;
        break;
      case 'p':
      case 'P':
        ui::PushMenu();
        done = PrintTextReport(title, lines);
        ui::PopMenu();
        break;
      default:
        break;
    }
  }
  ui::PopColors();
  ui::RestoreScreen(under);
}

}  // namespace reports
