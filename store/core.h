// The table storage's error state and engine-wide settings.
//
// Every failure of the table and index engines (and of the screen framework) is recorded in
// ErrorCode and ErrorText; while halting on errors is on, ErrorHalt then ends the program
// with a report. The program switches halting off at start and tests ErrorCode after each
// call. The two engines reach each other only through the interface slots below.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace store {

// The engine's own error codes (ErrorMessage gives their texts; 1..162 are DOS codes).
inline constexpr int kErrNotDbase = 210;
inline constexpr int kErrFieldType = 211;
inline constexpr int kErrBeyondRange = 212;
inline constexpr int kErrUnexpectedEof = 213;
inline constexpr int kErrInUse = 214;
inline constexpr int kErrNoDatabase = 215;
inline constexpr int kErrInvalidSize = 216;
inline constexpr int kErrNoMemory = 217;
inline constexpr int kErrInvalidPointer = 218;
inline constexpr int kErrDuplicateHandle = 219;
inline constexpr int kErrInvalidParameter = 220;
inline constexpr int kErrIndexNotOpen = 221;
inline constexpr int kErrCorruptIndex = 222;
inline constexpr int kErrIndexVersion = 223;
inline constexpr int kErrCyclicRelation = 224;
inline constexpr int kErrInternal = 254;

extern int ErrorCode;
extern std::string ErrorText;  // at most 255 characters
extern bool HaltOnErrors;
extern int CurrentArea;  // 1..10
extern bool DeletedFilterOn;
extern int DateFormat;  // 0..6, from COUNTRY

// The message of an error code; "Undefined error" for codes without one.
const char* ErrorMessage(int code);
// Records the error (text cut to 255) and halts when halting is on.
void RaiseStoreError(int code, std::string_view text);
// Clears ErrorCode and ErrorText.
void ClearError();
// Nothing when ErrorCode is 0; else prints the halt report and ends the program with
// ErrorCode as exit code (exit handlers run).
void ErrorHalt();
// ErrorText, emptied.
std::string TakeErrorText();
void SetErrorHaltOff();
void SetErrorHaltOn();
// Sets DateFormat from the COUNTRY environment variable.
void GetCountryInfo();
// The core's start-up (once): runs GetCountryInfo. The table engine calls it first.
void InitStoreCore();

// The index engine's side, called by the table engine on the current area.
struct IndexInterface {
  bool (*IndexActive)() = nullptr;
  std::int32_t (*FindFirstRec)() = nullptr;
  std::int32_t (*FindLastRec)() = nullptr;
  std::int32_t (*FindNextRec)() = nullptr;
  std::int32_t (*FindPriorRec)() = nullptr;
  bool (*IndexEof)() = nullptr;
  bool (*IndexBof)() = nullptr;
  void (*SetIndexBof)() = nullptr;
  void (*SyncIndexToRecord)() = nullptr;
  void (*IndexAppend)() = nullptr;
  void (*ReplaceIndex)() = nullptr;
  void (*SaveCurrentKeys)() = nullptr;
  void (*CloseIndexes)() = nullptr;
  // True when the current area has any index file open.
  bool (*AnyIndexOpen)() = nullptr;
};

// The table engine's side, called by the index engine on the current area.
struct TableInterface {
  std::int32_t (*RecNo)() = nullptr;
  std::int32_t (*RecCount)() = nullptr;
  void (*GoRecord)(std::int32_t n) = nullptr;
  bool (*IsVisible)() = nullptr;
  std::string (*FileName)() = nullptr;  // empty when no table is open
  void (*ActivityTick)() = nullptr;
  // The number (0-based) of the current table's field of that name, or -1.
  int (*FieldNumber)(std::string_view name) = nullptr;
  // Reads record n like GoRecord, but converts only the given fields into their variables;
  // the other variables keep what they held.
  void (*GoRecordFields)(std::int32_t n, const int* fields, int count) = nullptr;
  // Visits records 1..RecCount in order as GoRecordFields would, calling `each` after each
  // one; stops early when `each` answers false or a read fails (raised). Answers -1, having
  // read nothing, when it cannot scan (no table, a field not in it, no memory); else 0.
  int (*ScanRecordFields)(const int* fields, int count, bool (*each)(std::int32_t n, void* context),
                          void* context) = nullptr;
  // Pack, calling `each` as ScanRecordFields would for every record the pack keeps (n its
  // number after the pack), during the scan that finds the deleted ones; the variables are
  // put back before the pack changes anything. The pack's outcome is in ErrorCode.
  void (*PackVisiting)(const int* fields, int count, bool (*each)(std::int32_t n, void* context),
                       void* context) = nullptr;
  // Changes whenever a table is opened, closed or written, in any area.
  std::uint64_t (*ChangeCount)() = nullptr;
};

// Filled by each engine when it initialises; an empty slot means "not installed".
extern IndexInterface IndexSlots;
extern TableInterface TableSlots;
bool IndexEngineInstalled();

}  // namespace store
