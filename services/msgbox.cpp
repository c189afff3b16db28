/*
 * Draws centred pop-up boxes over the current screen and turns error codes into one-sentence
 * reports shown in them. A box's text first goes through WrapText into the shared MessageLines;
 * the line count it returns sets the height of the window that OpenCenteredWindow opens, and the
 * lines are then drawn from the table, so they must be on screen before another text is wrapped.
 * AlertBox waits for a choice and closes its own window, while ShowWorking leaves its box open and
 * remembers where ShowWorkingProgress has to write. The reporters choose a sentence and end in
 * AlertBox; some clear the engine's error afterwards and others leave it standing.
 */
#include "services/msgbox.h"

#include <algorithm>

#include "platform/files.h"
#include "platform/text.h"
#include "platform/video.h"
#include "services/config.h"
#include "store/core.h"
#include "store/table.h"
#include "ui/console.h"
#include "ui/screenlib.h"
#include "ui/windows.h"

namespace services {

// Only the count WrapText returns tells which lines belong to the current text: for an empty text
// it returns 0 and leaves the previous text's lines here.
std::string MessageLines[kMessageLines];

namespace {

constexpr unsigned char kSingleLine = 196;
constexpr unsigned char kDoubleLine = 205;
constexpr unsigned char kFullBlock = 219;
constexpr unsigned char kUpperHalf = 223;
constexpr unsigned char kLowerHalf = 220;

struct NamedError {
  int code;
  const char* name;
};

// Codes up to 162 come from plain file operations and the table engine alike; the rest
// only from the table engine.
constexpr NamedError kErrorNames[] = {
    {2, "File Not Found"},
    {3, "Path Not Found"},
    {4, "Too Many Files Open"},
    {5, "Directory Full"},
    {100, "Disk Read Error"},
    {101, "Disk Write Error"},
    {152, "Drive Not Ready"},
    {162, "Invalid Drive Specification"},
    {210, "Not a dBASE File"},
    {211, "Invalid Field Type"},
    {212, "Read Past End Attempted"},
    {213, "Partial Record Read"},
    {214, "Work Area Already Occupied"},
    {215, "Work Area Not In Use"},
    {216, "File Buffer Wrong Size"},
    {217, "Insufficient Memory"},
    {218, "NIL Pointer Encountered"},
    {219, "Unable to Flush File Buffer"},
    {220, "Invalid Parameter Encountered"},
    {221, "Index Not Open"},
    {222, "Invalid Index File"},
    {223, "Invalid Index File"},
    {254, "Zerur Internal Error"},
};
// The highest code ErrorName still names when asked for file results only. Code 214 is thus "Work
// Area Already Occupied" from IoFailed but a bare number from IoResultFailed.
constexpr int kLastFileResultCode = 162;

std::string Cut(std::string_view s, std::size_t n) { return std::string(s.substr(0, n)); }

// Code 2 gives "File Not Found" in double quotes, then the context. A code without a name, such as
// 224, is reported by its number, so no failure goes without a sentence.
std::string FailureSentence(int code, std::string_view context, bool fileResultOnly) {
  std::string message;
  if (const char* name = ErrorName(code, fileResultOnly)) {
    message = std::string("\"") + name + "\"";
  } else {
    message = "IO Error # " + ui::IntToStr(code, 3);
  }
  message += " occured while ";
  message += context;
  return message;
}

}  // namespace

void HorizontalLine(int row, int firstCol, int lastCol, int style) {
  int count = lastCol - firstCol + 1;
  if (count <= 0) return;
  char ch;
  switch (style) {
    case 0:
      ch = ' ';
      break;
    case 1:
      ch = static_cast<char>(kSingleLine);
      break;
    case 2:
      ch = static_cast<char>(kDoubleLine);
      break;
    default:
      return;
  }
  ui::SayAt(row, firstCol, ui::Replicate(ch, count));
}

void OpenScreenWindow(int width, int height, const char* name, int* top, int* left, int* bottom,
                      int* right) {
  int unusedBottom = 0, unusedRight = 0;
  ui::PushColors();
  // OpenCenteredWindow writes through all four pointers, so corners the caller does not want go to
  // local variables.
  OpenCenteredWindow(width, height, top, left, bottom != nullptr ? bottom : &unusedBottom,
                     right != nullptr ? right : &unusedRight);
  UseColourSet(kBoxColours);
  // The origin is given column first and counted from 1, so left - 1 and top name the frame's own
  // top-left corner, not the interior's.
  ui::SetScreenOrigin(*left - 1, *top);
  ui::ShowScreen(1, name);
}

// The interior keeps one blank column between itself and the frame on each side. For width 40 and
// height 3 the frame covers rows 10 to 14 and columns 17 to 60, and the corners returned are rows
// 11 to 13 and columns 19 to 58.
void OpenCenteredWindow(int width, int height, int* top, int* left, int* bottom, int* right) {
  int frameTop = 12 - (height + 2) / 2;
  int frameBottom = frameTop + height + 1;
  int frameLeft = 39 - (width + 4) / 2;
  int frameRight = frameLeft + width + 3;
  // These corners count from 1, column first. The extra row and column take in the shadow, so that
  // PopWindow restores it too; the limits keep the area on the 80 x 25 screen.
  ui::PushWindow(frameLeft + 1, frameTop + 1, std::min(80, frameRight + 2),
                 std::min(25, frameBottom + 2));
  // Without colours the frame is built from block characters and gets no shadow. The side columns
  // are drawn over the full height, corners included, so the half blocks fill just the columns
  // between them.
  if (BlackAndWhite) {
    ui::DrawFrame(frameTop, frameLeft, frameBottom, frameRight, 0, "");
    for (int row = frameTop; row <= frameBottom; ++row) {
      ui::SayAt(row, frameLeft, std::string(1, static_cast<char>(kFullBlock)));
      ui::SayAt(row, frameRight, std::string(1, static_cast<char>(kFullBlock)));
    }
    int inner = frameRight - frameLeft - 1;
    if (inner > 0) {
      ui::SayAt(frameTop, frameLeft + 1, ui::Replicate(static_cast<char>(kUpperHalf), inner));
      ui::SayAt(frameBottom, frameLeft + 1, ui::Replicate(static_cast<char>(kLowerHalf), inner));
    }
  } else {
    // The shadow lies one column right of the frame and one row below it, and each part is left
    // out where the screen has no room. For a frame of rows 10 to 14 and columns 17 to 60 it
    // covers column 61 in rows 11 to 15 and row 15 in columns 18 to 61.
    if (frameRight < 79) {
      for (int row = frameTop + 1; row <= std::min(24, frameBottom + 1); ++row) {
        ui::PaintAttr(row, frameRight + 1, 1, 8, 0);
      }
    }
    if (frameBottom < 24) {
      int count = std::min(frameRight - frameLeft + 1, 79 - frameLeft);
      ui::PaintAttr(frameBottom + 1, frameLeft + 1, count, 8, 0);
    }
    UseColourSet(kBoxColours);
    ui::DrawFrame(frameTop, frameLeft, frameBottom, frameRight, 2, "");
  }
  *top = frameTop + 1;
  *bottom = frameBottom - 1;
  *left = frameLeft + 2;
  *right = frameRight - 2;
}

// Takes one line per pass, up to maxLines - 1, and puts the remainder on the last line. With width
// 10, "The disk is full" becomes "The disk" and "is full", and the result is 2.
int WrapText(std::string_view text, int width, int maxLines) {
  std::string s = platform::TrimBlanks(text);
  if (s.empty()) return 0;
  for (std::string& line : MessageLines) line.clear();
  maxLines = std::clamp(maxLines, 1, kMessageLines);
  if (width < 1) width = 1;
  for (int i = 1; i <= maxLines - 1; ++i) {
    // A cut made at a blank leaves that blank at the front of the rest; it must go, or the next
    // line would start indented.
    std::size_t lead = s.find_first_not_of(' ');
    s.erase(0, lead == std::string::npos ? s.size() : lead);
    if (s.size() <= static_cast<std::size_t>(width)) {
      MessageLines[i - 1] = Cut(s, kMessageLineCapacity);
      return i;
    }
    // Positions are counted from 1: search from width + 1 down to 1 for a blank.
    int cut = width;
    // The text is longer than width here, so position width + 1 exists; a blank there means a word
    // ends exactly at the edge. With width 40 a blank at position 14 or later ends the line before
    // it, while a last blank at 13 or earlier would leave the line too short, and the cut falls at
    // 40.
    for (int j = width + 1; j >= 1; --j) {
      if (s[j - 1] == ' ') {
        cut = j > width / 3 ? j - 1 : width;
        break;
      }
    }
    MessageLines[i - 1] = Cut(Cut(s, cut), kMessageLineCapacity);
    s.erase(0, cut);
  }
  // Too long for the box: what fits of the rest goes on the last line rather than
  // showing no text at all.
  s = platform::TrimBlanks(s);
  MessageLines[maxLines - 1] = Cut(Cut(s, width), kMessageLineCapacity);
  return maxLines;
}

// Two rows are added to the text for the dividing line and the choices. The wider boxes hold the
// eight-character title, a blank column and 40 columns of text.
int AlertBox(int kind, std::string_view text, bool beep) {
  int n = WrapText(text, 40, 5);
  ui::PushColors();
  bool narrow = kind == kAlertPlain || kind == kAlertProceed;
  int top, left, bottom, right;
  OpenCenteredWindow(narrow ? 40 : 49, n + 2, &top, &left, &bottom, &right);
  int textCol = narrow ? left : left + 9;
  // One column more on each side carries the line across the blank margin up to the frame.
  HorizontalLine(bottom - 1, left - 1, right + 1, 1);
  // Must be set before ChooseOption runs. CAUTION and WARNING start on CANCEL, so a hasty Enter
  // does not go ahead; RETRY starts on its first choice.
  ui::MenuStartItem = (kind == kAlertCaution || kind == kAlertWarning) ? 2 : 1;
  const char* title = "";
  switch (kind) {
    case kAlertError:
      title = "ERROR  -";
      break;
    case kAlertCaution:
      title = "CAUTION-";
      break;
    case kAlertWarning:
    case kAlertRetry:
    case kAlertWarningOk:
      title = "WARNING-";
      break;
    default:
      break;
  }
  if (*title != '\0') ui::SayAt(top, left, title);
  for (int i = 1; i <= n; ++i) ui::SayAt(top + i - 1, textCol, MessageLines[i - 1]);
  // Relies on the order of AlertKind: the kinds with two choices are numbered 3 to 6 without a
  // gap, and a new kind placed among them would get CANCEL as well.
  if (kind >= kAlertProceed && kind <= kAlertRetry) {
    ui::SayAt(bottom, left + 1, kind == kAlertRetry ? "RETRY" : "PROCEED");
    ui::SayAt(bottom, right - 7, "CANCEL");
  } else {
    ui::SayAt(bottom, (right - left) / 2 + left - 1, "OK");
  }
  if (beep) ui::Beep();
  const ColourSet& boxes = GetColourSet(kBoxColours);
  ui::ChooseOption(left + 1, bottom + 1, right + 1, bottom + 1, boxes.enhancedFg, boxes.enhancedBg);
  int choice = ui::MenuChoice;
  ui::PopWindow();
  ui::PopColors();
  return choice;
}

namespace {
// The first line of the last progress box: its row, its last column, the width of the
// progress shown there.
int g_workingRow = 0, g_workingRight = 0, g_progressWidth = 0;
}  // namespace

// The text wraps at 40 but the box is 42 wide: the activity mark has column left, a blank follows,
// and the text starts at left + 2.
void ShowWorking(std::string_view text, bool escLine) {
  int n = WrapText(text, 40, 5);
  ui::PushColors();
  int top, left, bottom, right;
  OpenCenteredWindow(42, escLine ? n + 2 : n, &top, &left, &bottom, &right);
  g_workingRow = top;
  g_workingRight = right - 1;
  // A new box has no old progress to cover, so the padding width starts again from nothing.
  g_progressWidth = 0;
  if (escLine) HorizontalLine(bottom - 1, left - 1, right + 1, 1);
  for (int i = 1; i <= n; ++i) ui::SayAt(top + i - 1, left + 2, MessageLines[i - 1]);
  if (escLine) ui::SayAt(bottom, (right - left) / 2 + left - 9, "Press ESC to abort.");
  store::SetActivityAt(top, left);
}

// Needs a box opened by ShowWorking, which sets the position. The text is right-aligned and padded
// to the widest one shown so far: after "100", "99" is written with a leading blank that covers
// the old 1.
void ShowWorkingProgress(std::string_view text) {
  std::string shown(text.substr(0, 18));
  int width = static_cast<int>(shown.size());
  if (g_progressWidth > width)
    shown.insert(0, static_cast<std::size_t>(g_progressWidth - width), ' ');
  g_progressWidth = std::max(g_progressWidth, width);
  ui::SayAt(g_workingRow, g_workingRight - static_cast<int>(shown.size()) + 1, shown);
  platform::PresentIfDue();
}

const char* ErrorName(int code, bool fileResultOnly) {
  if (fileResultOnly && code > kLastFileResultCode) return nullptr;
  for (const NamedError& e : kErrorNames) {
    if (e.code == code) return e.name;
  }
  return nullptr;
}

// The special cases come before the general sentence, which would otherwise report a full disk
// merely as "Disk Write Error". Because ErrorCode stays set, a later check without a ClearError in
// between reports the same failure again.
bool IoFailed(std::string_view context) {
  if (store::ErrorCode == 0) return false;
  constexpr int kLockedByAnother = 33;  // a lock another process holds
  std::string sentence;
  if (store::ErrorCode == kLockedByAnother) {
    sentence = "The logbook is open in another FLYNOTE. Nothing was changed; close it there first.";
  } else if (store::ErrorCode == platform::kDosAccessDenied && store::WriteRefusedReadOnly()) {
    sentence = "The file is read-only: nothing was changed while " + std::string(context) + ".";
  } else if (DiskFullPending()) {
    sentence = "The disk is full: nothing was saved while " + std::string(context) + ".";
  } else {
    sentence = FailureSentence(store::ErrorCode, context, false);
  }
  AlertBox(kAlertError, sentence, true);
  return true;
}

bool DiskFullPending() {
  return store::ErrorCode == platform::kDosWriteError && platform::LastWriteOutOfSpace();
}

namespace {

// The RETRY box of a change the full disk kept from being made: "The disk is full and the
// <what> was not <done>. Free some space, then choose RETRY to <verb> it again." The engine's
// error is cleared; true for RETRY.
bool AskRetryOnFullDisk(std::string_view what, std::string_view done, std::string_view verb) {
  int answer =
      AlertBox(kAlertRetry,
               "The disk is full and the " + std::string(what) + " was not " + std::string(done) +
                   ". Free some space, then choose RETRY to " + std::string(verb) + " it again.",
               true);
  store::ClearError();
  // CANCEL (2) and Esc (0) both mean no further attempt.
  return answer == 1;
}

}  // namespace

// countBefore must be read before the append. An unchanged count shows that no record was added,
// so a retry cannot store it twice.
bool AppendFoundDiskFull(std::int32_t countBefore, std::string_view what, bool* retry) {
  *retry = false;
  if (!DiskFullPending() || store::RecCount() != countBefore) return false;
  *retry = AskRetryOnFullDisk(what, "saved", "save");
  return true;
}

bool RetryEraseOnFullDisk(std::string_view what) {
  return AskRetryOnFullDisk(what, "erased", "erase");
}

void ShowErasedWithoutIndex(std::string_view what, std::string_view indexName) {
  AlertBox(kAlertWarningOk,
           "The " + std::string(what) + " was erased, but the disk is full and " +
               std::string(indexName) +
               " was not rebuilt. Free some space: the index is rebuilt when the logbook is "
               "next opened.",
           true);
  store::ClearError();
}

bool IoResultFailed(int result, std::string_view context) {
  if (result == 0) return false;
  AlertBox(kAlertError, FailureSentence(result, context, true), true);
  return true;
}

bool MemoryShort(const void* pointer) {
  if (pointer != nullptr) return false;
  AlertBox(kAlertError, "Insufficient memory. Try unloading memory-resident programs.", true);
  return true;
}

// Trailing blanks are dropped first; a blank further in is refused. One dot is accepted, but not
// in first place, and one colon only in second place, as after a drive letter: "A:LOG.DAT" passes,
// "A.B.C" and ".CFG" do not.
bool IsValidFileName(std::string_view name) {
  std::string_view s = name;
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  static constexpr std::string_view kDevices[] = {"COM1", "COM2", "AUX",  "CLOCK$",
                                                  "LPT1", "LPT2", "LPT3", "PRN"};
  for (std::string_view device : kDevices) {
    if (s == device) return false;
  }
  static constexpr std::string_view kRefused = "*+? ><,/|[];\"";
  bool dot = false;
  bool colon = false;
  for (std::size_t k = 1; k <= s.size(); ++k) {
    char ch = s[k - 1];
    if (kRefused.find(ch) != std::string_view::npos) return false;
    if (ch == '.') {
      if (dot || k == 1) return false;
      dot = true;
    }
    if (ch == ':') {
      if (colon || k != 2) return false;
      colon = true;
    }
  }
  return true;
}

void ShowEditCommands(bool existingRecord, std::string_view topic) {
  ui::ShowScreen(1, existingRecord ? "STDED" : "STDED1");
  if (topic.empty()) return;
  std::string label(topic.substr(0, 13));
  // Padding to a fixed 13 characters keeps the colon in column 71, clear of the "F1" at 73, and
  // covers a longer topic shown before.
  label.resize(13, ' ');
  label += ':';
  ui::PushColors();
  UseColourSet(kBoxColours);
  ui::SayAt(23, 58, label);
  UseColourSet(kHeadingColours);
  ui::SayAt(23, 73, "F1");
  ui::PopColors();
}

}  // namespace services
