#include "services/destination.h"

#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/files.h"
#include "platform/keys.h"
#include "platform/output.h"
#include "platform/printer.h"
#include "platform/pstring.h"
#include "platform/text.h"
#include "platform/video.h"
#include "services/config.h"
#include "services/destination_internal.h"
#include "services/msgbox.h"
#include "ui/console.h"
#include "ui/fields.h"
#include "ui/screenlib.h"
#include "ui/windows.h"

namespace services {

namespace {

constexpr int kDialogWidth = 48;
constexpr int kMaxLines = 5;
// The FILE name takes a path of any sensible length and scrolls inside its box.
constexpr int kFileNameCapacity = 255;
constexpr int kFileNameBox = 37;

struct OptionPlace {
  const char* text;
  int offset;  // from the window's left column
};
constexpr OptionPlace kOptions[4] = {
    {"PRINTER-1", 1}, {"PRINTER-2", 13}, {"SCREEN", 25}, {"FILE", 34}};

// The FILE name being typed, and the one the last dialogue chose.
platform::PStr<kFileNameCapacity> g_fileName;
std::string g_chosenFileName;

bool ValidPrinter(int printer) { return printer == 1 || printer == 2; }

// The file-name check: a refused name sounds the 770 Hz tone and keeps the cursor.
void CheckFileName(std::int16_t&) {
  if (ui::LastKey == platform::kKeyEsc) {
    ui::GetAccepted = true;
    return;
  }
  // An empty name leaves the entry and chooses again.
  ui::GetAccepted =
      platform::TrimBlanks(g_fileName.view()).empty() || IsValidReportFileName(g_fileName.view());
  if (!ui::GetAccepted) platform::RingBell();
}

bool IsBareName(std::string_view name) {
  return name.find('/') == std::string_view::npos && (name.empty() || name.front() != '~');
}

std::string LastPart(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void Message(int row, int left, std::string_view text) {
  ui::Beep();
  ui::SayAt(row, left, text);
}

}  // namespace

bool IsValidReportFileName(std::string_view name) {
  std::string typed = platform::TrimBlanks(name);
  if (typed.empty()) return false;
  for (char c : typed) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  }
  // A bare name goes to the home folder under the file-name rules of the program's own files.
  if (IsBareName(typed)) return IsValidFileName(platform::AsciiUpperCase(typed));
  std::string last = LastPart(typed);
  return !last.empty() && last != "." && last != ".." && last != "~";
}

namespace {

int HostPathOf(const std::string& name, std::string* hostPath) {
  if (!IsBareName(name)) {
    *hostPath = platform::ShellPath(name);
    return 0;
  }
  std::string path;
  if (int e = platform::ResolvePath(name, &path)) return e;
  if (path.empty() || path[0] != '/') {
    char here[4096];
    if (::getcwd(here, sizeof here) == nullptr) return platform::kDosPathNotFound;
    path = std::string(here) + "/" + path;
  }
  *hostPath = std::filesystem::path(path).lexically_normal().string();
  return 0;
}

}  // namespace

int ReportFilePath(std::string_view name, std::string* hostPath) {
  std::string typed = platform::TrimBlanks(name);
  if (IsBareName(typed)) typed = platform::AsciiUpperCase(typed);
  if (int e = HostPathOf(typed, hostPath)) return e;
  // A folder is named as it is (and refused as a report file); another name without a dot
  // in its last part gets ".TXT".
  struct stat st;
  if (::stat(hostPath->c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return 0;
  std::size_t base = typed.find_last_of("/\\:");
  base = base == std::string::npos ? 0 : base + 1;
  if (typed.find('.', base) != std::string::npos) return 0;
  return HostPathOf(typed + ".TXT", hostPath);
}

int ChooseReportDestination(std::string_view message, int width) {
  Config->OutputFileName = "LOG.TXT";
  return ChooseDestination(message, width, kReportOptions);
}

std::string ReportFileName() {
  if (!g_chosenFileName.empty()) return g_chosenFileName;
  return Config != nullptr ? Config->OutputFileName.str() : std::string();
}

int CodeValue(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size() &&
         ((text[n] >= '0' && text[n] <= '9') || text[n] == '-' || text[n] == '+'))
    ++n;
  std::string_view number = text.substr(0, n);
  if (!number.empty() && number.front() == '+') number.remove_prefix(1);
  if (number.empty()) return 0;
  int value = 0;
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (ec != std::errc() || end != number.data() + number.size()) return 0;
  return value;
}

std::string CodeBytes(std::string_view list) {
  std::string bytes;
  std::string_view rest = list;
  for (;;) {
    std::size_t comma = rest.find(',');
    std::string item = platform::TrimBlanks(rest.substr(0, comma));
    int v = CodeValue(item);
    if (v > 0 && v < 256) bytes += static_cast<char>(v);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return bytes;
}

int MaxReportWidth(int destination) {
  if (destination > 2) return 255;
  if (!ValidPrinter(destination) || Config == nullptr) return 0;
  int n = destination - 1;
  int width = Config->CanCompress[n] ? Config->CompressedWidth[n] : Config->NormalWidth[n];
  return width > 255 ? 255 : width;
}

std::string CompressBytes(int printer, int width) {
  if (!ValidPrinter(printer) || Config == nullptr) return {};
  int n = printer - 1;
  if (Config->NormalWidth[n] >= width) return {};
  return CodeBytes(Config->CompressCodes[n].view());
}

std::string ResetBytes(int printer) {
  if (!ValidPrinter(printer) || Config == nullptr) return {};
  int n = printer - 1;
  if (!Config->CanCompress[n]) return {};
  return CodeBytes(Config->ResetCodes[n].view());
}

void SendCompressCodes(int printer, int width) {
  platform::WritePrinterJob(CompressBytes(printer, width));
}

void SendResetCodes(int printer) { platform::WritePrinterJob(ResetBytes(printer)); }

int ChooseDestination(std::string_view message, int width, unsigned options) {
  int n = WrapText(message, kDialogWidth, kMaxLines);
  ui::PushColors();
  int top, left, bottom, right;
  OpenCenteredWindow(kDialogWidth, n + 4, &top, &left, &bottom, &right);
  std::string rule = ui::Replicate(static_cast<char>(196), right - left + 3);
  ui::SayAt(bottom - 3, left - 1, rule);
  ui::SayAt(bottom - 1, left - 1, rule);
  for (int i = 1; i <= n; ++i) ui::SayAt(top + i - 1, left, MessageLines[i - 1]);
  const std::string blankRow(static_cast<std::size_t>(right - left + 1), ' ');
  const ColourSet& boxes = GetColourSet(kBoxColours);

  int result = kDestCancel;
  g_chosenFileName.clear();
  for (;;) {
    ui::SayAt(bottom - 2, left, blankRow);
    for (int d = 1; d <= 4; ++d) {
      if (options & (1u << (d - 1))) {
        ui::SayAt(bottom - 2, left + kOptions[d - 1].offset, kOptions[d - 1].text);
      }
    }
    ui::SayAt(bottom - 2, left + 41, "CANCEL");
    ui::MenuStartItem = 1;
    ui::ChooseOption(left + 1, bottom - 1, right + 1, bottom - 1, boxes.enhancedFg,
                     boxes.enhancedBg);
    ui::SayAt(bottom, left, blankRow);
    int d = kDestCancel;
    for (int k = 1; k <= 4; ++k) {
      if (ui::MenuText == kOptions[k - 1].text) d = k;
    }
    if (d == kDestPrinter1 || d == kDestPrinter2) {
      int max = MaxReportWidth(d);
      if (max < width) {
        Message(bottom, left,
                "Report is too wide for Printer. Max width=" + ui::IntToStr(max, 3) + ".");
        continue;
      }
      std::string why;
      if (!platform::PrinterReady(d, &why)) {
        Message(bottom, left, "Printer-" + std::to_string(d) + " is not ready.");
        // The cause on a second line, under the dialogue, until the next key.
        if (!why.empty())
          platform::PostKeyNotice("Printer-" + std::to_string(d) + ": " + why + ".");
        continue;
      }
      result = d;
      break;
    }
    if (d == kDestScreen) {
      if (width < 256) {
        result = d;
        break;
      }
      Message(bottom, left, "Report is too wide for Screen. Max width=255.");
      continue;
    }
    if (d == kDestFile) {
      if (width > 255) {
        Message(bottom, left, "Report is too wide for File. Max width=255.");
        continue;
      }
      g_fileName.assign("");
      ui::SayAt(bottom, left, "File Name");
      ui::ClearGets();
      ui::AddGet(1, bottom, left + 10, &g_fileName, ui::kKindText, kFileNameCapacity, 0);
      ui::SetGetLength(kFileNameBox);
      ui::SetGetValid(CheckFileName);
      ui::ReadGetsWith({platform::kKeyEnter}, false);
      bool escaped = ui::LastKey == platform::kKeyEsc;
      ui::SayAt(bottom, left, blankRow);
      std::string typed = platform::TrimBlanks(g_fileName.view());
      // Esc leaves the name entry without a name.
      if (escaped || typed.empty() || !IsValidReportFileName(typed)) continue;
      std::string path;
      struct stat st;
      if (ReportFilePath(typed, &path) != 0) {
        Message(bottom, left, "No such drive or folder: " + typed);
        continue;
      }
      if (::stat(path.c_str(), &st) == 0) {
        std::string shown = LastPart(path);
        if (S_ISDIR(st.st_mode)) {
          Message(bottom, left, shown + " is a folder.");
          continue;
        }
        if (S_ISREG(st.st_mode)) {
          Message(bottom, left, shown + " exists. Overwrite (Y/N)?");
          int key = ui::ReadKey();
          ui::SayAt(bottom, left, blankRow);
          if (key != 'y' && key != 'Y') continue;
        }
      }
      // A bare name is a file of the home folder, in capitals as the program's own are.
      if (IsBareName(typed)) typed = platform::AsciiUpperCase(typed);
      Config->OutputFileName = typed;
      g_chosenFileName = typed;
      result = d;
      break;
    }
    result = kDestCancel;
    break;
  }
  ui::PopWindow();
  ui::PopColors();
  return result;
}

}  // namespace services
