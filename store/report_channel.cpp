/*
 * Holds two switches and one file handle, by which ReportWrite sends its text to the screen, the
 * file, both or neither. SetAlternateTo must have opened a file before SetAlternateOn has any
 * effect. Opening a file, and every write, leave their outcome in ErrorCode.
 */
#include "store/report_channel.h"

#include <string>

#include "platform/conout.h"
#include "platform/files.h"
#include "platform/text.h"
#include "store/core.h"

namespace store {

namespace {

bool g_consoleOn = false;
bool g_alternateOn = false;
int g_alternateFile = -1;
std::string g_alternateName;

void CloseAlternate() {
  if (g_alternateFile >= 0) platform::FileClose(g_alternateFile);
  // The switch g_alternateOn is left as it was, so a file that SetAlternateTo opens next gets
  // output at once if the switch was on.
  g_alternateFile = -1;
}

}  // namespace

void SetConsoleOn() { g_consoleOn = true; }
void SetConsoleOff() { g_consoleOn = false; }

void SetAlternateOn() {
  if (g_alternateFile >= 0) g_alternateOn = true;
}

void SetAlternateOff() { g_alternateOn = false; }

void SetAlternateTo(std::string_view spec) {
  std::string rest = platform::TrimBlanks(spec);
  if (rest.empty()) {
    CloseAlternate();
    return;
  }
  CloseAlternate();
  std::string name = platform::AsciiUpperCase(rest);
  bool append = false;
  std::size_t blank = name.find(' ');
  if (blank != std::string::npos) {
    // "log append" has been upper-cased by now, so it gives LOG with append set, and below it
    // becomes LOG.TXT.
    append = name.compare(blank + 1, 6, "APPEND") == 0;
    name.resize(blank);
  }
  if (name.find('.') == std::string::npos) name += ".TXT";
  if (append) {
    int probe = -1;
    // Appending needs a file that can be opened for reading; otherwise the file is created anew.
    if (platform::FileOpen(name, platform::OpenMode::Read, &probe) == 0)
      platform::FileClose(probe);
    else
      append = false;
  }
  int fd = -1;
  int e = append ? platform::FileOpenAppend(name, &fd) : platform::FileCreate(name, &fd);
  if (e) {
    g_alternateName.clear();
    RaiseStoreError(e, "Error creating alternate file: " + name);
    return;
  }
  g_alternateFile = fd;
  g_alternateName = name;
  ErrorCode = 0;
}

bool ConsoleOn() { return g_consoleOn; }
bool AlternateOn() { return g_alternateOn && g_alternateFile >= 0; }
bool AlternateOpen() { return g_alternateFile >= 0; }
std::string AlternateFileName() { return g_alternateName; }

void ReportWrite(std::string_view text) {
  if (g_consoleOn) platform::ConWrite(text);
  int e = 0;
  if (g_alternateOn && g_alternateFile >= 0 && !text.empty()) {
    std::size_t done = 0;
    e = platform::FileWrite(g_alternateFile, text.data(), text.size(), &done);
  }
  if (e) {
    RaiseStoreError(e, "Output error, alternate file: " + g_alternateName);
    return;
  }
  // With the file switched off or an empty text no write is tried, and the outcome is 0.
  ErrorCode = 0;
}

void ReportWriteLn(std::string_view text) {
  std::string line(text);
  line += "\r\n";
  ReportWrite(line);
}

void CloseReportChannel() {
  g_alternateOn = false;
  CloseAlternate();
}

}  // namespace store
