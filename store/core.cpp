#include "store/core.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/conout.h"
#include "platform/env.h"
#include "platform/terminal.h"

namespace store {

int ErrorCode = 0;
std::string ErrorText;
bool HaltOnErrors = true;
int CurrentArea = 1;
bool DeletedFilterOn = false;
int DateFormat = 0;
IndexInterface IndexSlots;
TableInterface TableSlots;

namespace {

struct Message {
  int code;
  const char* text;
};

constexpr Message kMessages[] = {
    {1, "Invalid DOS function code"},
    {2, "File not found"},
    {3, "Path not found"},
    {4, "Too many open files"},
    {5, "File access denied"},
    {6, "Invalid file handle"},
    {8, "Not enough memory"},
    {12, "Invalid file access code"},
    {15, "Invalid drive number"},
    {16, "Cannot remove current directory"},
    {17, "Cannot rename across drives"},
    {100, "Disk read error"},
    {101, "Disk write error"},
    {102, "File not assigned"},
    {103, "File not open"},
    {104, "File not open for input"},
    {105, "File not open for output"},
    {106, "Invalid numeric format"},
    {150, "Disk write-protected"},
    {151, "Unknown unit"},
    {152, "Drive not ready"},
    {153, "Unknown command"},
    {154, "CRC error in data"},
    {155, "Bad drive request structure length"},
    {156, "Disk seek error"},
    {157, "Unknown media type"},
    {158, "Disk sector not found"},
    {159, "Printer out of paper"},
    {160, "Device write fault"},
    {161, "Device read fault"},
    {162, "Hardware failure"},
    {200, "Division by zero error"},
    {201, "Range check error"},
    {202, "Stack overflow error"},
    {203, "Heap overflow error"},
    {204, "Invalid pointer operation"},
    {205, "Floating point overflow"},
    {206, "Floating point underflow"},
    {207, "Invalid floating point operation"},
    {208, "Overlay-manager not installed"},
    {209, "Overlay file read error"},
    {210, "Not a dBASE data file"},
    {211, "Invalid database field type encountered"},
    {212, "Request beyond range"},
    {213, "End of file found unexpectedly"},
    {214, "Database already in use"},
    {215, "No database in use"},
    {216, "Invalid size"},
    {217, "Insufficient memory"},
    {218, "Invalid pointer specified"},
    {219, "Cannot duplicate file handle"},
    {220, "Invalid parameter"},
    {221, "Index file not open"},
    {222, "Corrupted index file"},
    {223, "Index version mismatch"},
    {224, "Cyclical relationship detected"},
    {239, "Missing colon in time"},
    {240, "Non-numeric character in time"},
    {241, "Invalid time specified"},
    {242, "Negative time specified"},
    {243, "TimeDiff result negative"},
    {244, "LPT device number missing"},
    {245, "LPT device number out of range"},
    {246, "No print device found"},
    {247, "Insufficient number of parameters"},
    {248, "Invalid baud rate"},
    {249, "Invalid parity"},
    {250, "Invalid word length"},
    {251, "Invalid number of stop bits"},
    {252, "Unable to initialize serial port for print spooling"},
    {253, "Not enough memory for spooler buffer"},
    {254, "Zerur internal error"},
};

std::string Cut255(std::string_view text) {
  return std::string(text.substr(0, text.size() < 255 ? text.size() : 255));
}

std::string RightAligned(int value, int width) {
  std::string s = std::to_string(value);
  while (static_cast<int>(s.size()) < width) s.insert(s.begin(), ' ');
  return s;
}

}  // namespace

const char* ErrorMessage(int code) {
  for (const Message& m : kMessages)
    if (m.code == code) return m.text;
  return "Undefined error";
}

void RaiseStoreError(int code, std::string_view text) {
  ErrorCode = code;
  ErrorText = Cut255(text);
  if (HaltOnErrors) ErrorHalt();
}

void ClearError() {
  ErrorCode = 0;
  ErrorText.clear();
}

void ErrorHalt() {
  if (ErrorCode == 0) return;
  int code = ErrorCode;
  std::string heading = "Error # " + RightAligned(code, 3) + " (" + ErrorMessage(code) + ")";
  std::string detail = TakeErrorText();
  platform::ConWrite("\x07\r\n");
  platform::ConWriteLn("Program halted.");
  platform::ConWriteLn(heading);
  platform::ConWriteLn(detail);
  // On a terminal the screen goes away when the program ends; the report must outlive it.
  if (platform::TerminalStarted()) {
    platform::ShutdownTerminal();
    std::fprintf(stderr, "Program halted.\n%s\n%s\n", heading.c_str(), detail.c_str());
  }
  std::exit(code);
}

std::string TakeErrorText() {
  std::string text = ErrorText;
  ErrorText.clear();
  return text;
}

void SetErrorHaltOff() { HaltOnErrors = false; }
void SetErrorHaltOn() { HaltOnErrors = true; }

void GetCountryInfo() {
  if (!platform::HasEnv("COUNTRY")) return;
  std::string text = "COUNTRY=" + platform::GetEnv("COUNTRY");
  std::string packed;
  for (char c : text)
    if (c != ' ') packed += c;
  std::size_t at = packed.find("COUNTRY=");
  if (at == std::string::npos) return;
  std::string code = packed.substr(at + 8, 3);
  std::size_t first = code.find_first_not_of(" 0");
  code = first == std::string::npos ? std::string() : code.substr(first);
  while (!code.empty() && code.back() == ' ') code.pop_back();
  if (code == "1")
    DateFormat = 0;
  else if (code == "44")
    DateFormat = 2;
  else if (code == "39")
    DateFormat = 3;
  else if (code == "33")
    DateFormat = 4;
  else if (code == "49")
    DateFormat = 5;
  else if (code == "34")
    DateFormat = 6;
  else
    DateFormat = 0;
}

void InitStoreCore() {
  static bool done = false;
  if (done) return;
  done = true;
  GetCountryInfo();
}

bool IndexEngineInstalled() { return IndexSlots.IndexActive != nullptr; }

}  // namespace store
