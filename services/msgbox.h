// Message boxes and error reports: the centred pop-up window, the message box with its fixed
// titles and choices, the progress box, and the reporters that turn the table engine's error
// code or a file operation's result into one sentence ("..." occured while <context>).
// Positions are (row, column) counted from 0.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "store/core.h"

namespace services {

// The message-line table that WrapText fills, shared by the boxes (capacity 40 each).
inline constexpr int kMessageLines = 5;
inline constexpr int kMessageLineCapacity = 40;
extern std::string MessageLines[kMessageLines];

// Box kinds of AlertBox: title, width, choices.
enum AlertKind : int {
  kAlertPlain = 1,      // no title, 40 wide, OK
  kAlertError = 2,      // "ERROR  -", 49 wide, OK
  kAlertProceed = 3,    // no title, 40 wide, PROCEED / CANCEL
  kAlertCaution = 4,    // "CAUTION-", PROCEED / CANCEL, CANCEL first
  kAlertWarning = 5,    // "WARNING-", PROCEED / CANCEL, CANCEL first
  kAlertRetry = 6,      // "WARNING-", RETRY / CANCEL
  kAlertWarningOk = 7,  // "WARNING-", OK
};

// Draws a framed window with an interior of width x height, centred on the screen, saving
// the screen under it and its shadow (PushWindow); returns the interior's corners. The
// caller calls PushColors before it and PopWindow and PopColors afterwards.
void OpenCenteredWindow(int width, int height, int* top, int* left, int* bottom, int* right);
// PushColors, then OpenCenteredWindow in the box colours with the screen `name` of library
// 1 over it (it covers the window's frame). The caller calls PopWindow and PopColors
// afterwards; bottom and right may be nullptr.
void OpenScreenWindow(int width, int height, const char* name, int* top, int* left,
                      int* bottom = nullptr, int* right = nullptr);
// lastCol - firstCol + 1 characters at row: style 0 blanks, 1 single line, 2 double line;
// any other style writes nothing.
void HorizontalLine(int row, int firstCol, int lastCol, int style);
// Fills MessageLines with the text wrapped at blanks (a word longer than width div 3 of a
// line is cut hard at width) and returns the number of lines used; 0 for an empty text.
// A text that needs more than maxLines - 1 lines shows the rest, cut to width, on line
// maxLines.
int WrapText(std::string_view text, int width, int maxLines);
// Shows the box and returns the choice: 1 the first (OK, PROCEED, RETRY), 2 CANCEL, 0 Esc.
int AlertBox(int kind, std::string_view text, bool beep);
// Opens a progress box and leaves it open (the caller pops window and colours); with
// escLine it says "Press ESC to abort." The table engine's activity mark turns at its
// top-left corner.
void ShowWorking(std::string_view text, bool escLine);
// The progress of the work (a count) at the right end of the last progress box's first
// line, replacing what the last call put there.
void ShowWorkingProgress(std::string_view text);

// The name of an error code ("File Not Found", "File Buffer Wrong Size", ...); nullptr for a
// code without one. fileResultOnly limits it to the codes of plain file operations.
const char* ErrorName(int code, bool fileResultOnly = false);
// When the table engine's ErrorCode is set: an ERROR box with the error's name in double
// quotes, " occured while " and the context; true. ErrorCode stays as it was.
bool IoFailed(std::string_view context);
// The checked call of the table engine, tested right after it: the engine's error is
// cleared, the call made, and a failure shown as IoFailed shows it; true then. The engine
// leaves an older code standing through calls that succeed, so a check that did not clear
// first would report the failure of some earlier call. A procedure over the engine that
// answers the engine's code (the browser of table records) is checked the same way.
template <typename Call>
bool TableCallFailed(std::string_view context, Call&& call) {
  store::ClearError();
  std::forward<Call>(call)();
  return IoFailed(context);
}
// Whether the table engine's pending error is a write that failed for want of disk space.
bool DiskFullPending();
// After an append that failed: true when it failed for want of disk space and left the
// table as it was (its record count still countBefore). The box then says "The disk is full
// and the <what> was not saved..." with RETRY, and the engine's error is cleared; *retry
// tells whether RETRY was chosen. False, with the error standing, for any other failure.
bool AppendFoundDiskFull(std::int32_t countBefore, std::string_view what, bool* retry);
// After an erase that failed for want of disk space and left the table as it was, with the
// record put back: "The disk is full and the <what> was not erased. Free some space, then
// choose RETRY to erase it again." The engine's error is cleared; true for RETRY.
bool RetryEraseOnFullDisk(std::string_view what);
// After an erase that went through but whose index could not be built again for want of
// disk space: a WARNING box says the <what> was erased and that indexName is rebuilt when
// the logbook is next opened. The engine's error is cleared.
void ShowErasedWithoutIndex(std::string_view what, std::string_view indexName);
// The checked call of a plain file operation, tested right after it with the code it
// returned (0 for success): the same report as IoFailed's for that code, with the names of
// file results only; true after the box.
bool IoResultFailed(int result, std::string_view context);
// True, after an ERROR box, when the pointer is empty.
bool MemoryShort(const void* pointer);
// A DOS file name without wildcards, blanks, separators or device names; empty is valid.
bool IsValidFileName(std::string_view name);
// Shows the edit-state command line of a form ("STDED" for an existing record, else
// "STDED1") and, when the topic is not empty, "<topic>:" and "F1" on its help place.
void ShowEditCommands(bool existingRecord, std::string_view topic);

}  // namespace services
