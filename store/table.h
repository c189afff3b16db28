// The table engine: ten work areas holding dBASE III tables, each bound to a record of
// typed field variables owned by the caller, navigation and updates.
//
// Every operation acts on the current work area (Select) and reports failure through
// ErrorCode / ErrorText (store/core.h), halting while halting is on. The layout of the files
// and of the field-variable records is written down in docs/table_format.md.
//
// Field-variable record (packed, no padding): the deleted flag (1 byte bool), then per field
// in table order: C a PStr<Length>, D a PStr<10> (the date in the display form of
// DateFormat), L a bool byte, N without decimals and M an int32, N with decimals a 6-byte
// real (Real48 below).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/real48.h"

namespace store {

inline constexpr int kWorkAreas = 10;
inline constexpr int kMaxFields = 128;

struct FieldDesc {
  char Name[12];  // NUL-terminated, at most 11 characters as stored
  char Type;      // 'C', 'D', 'L', 'M' or 'N'
  std::uint8_t Length;
  std::uint8_t Decimals;
  std::uint16_t Offset;  // in the record, the deletion byte being offset 0
};

// The 6-byte real of N fields with decimals (platform/real48.h).
using platform::FromReal48;
using platform::Real48;
using platform::ToReal48;

// Installs the table interface slots and the exit handler; safe to call more than once
// and called by every operation, so a program or test need not call it.
void InitTableEngine();

// 1..10 makes that area current; 0 the lowest-numbered free one. Error 220 otherwise.
void Select(int area);
// Opens the table in the current area and binds the caller's field variables of the
// declared size; an empty name, a null record or size 0 only closes what the area held.
void USE(std::string_view name, void* fieldVars, std::uint16_t size);
void CloseDatabases();

void GoTop();
void GoBottom();
void SKIP(std::int32_t n = 1);
// Goes to record n clamped to 1..RecCount, visible or not.
void GO(std::int32_t n);
bool Eof();
bool Bof();
std::int32_t RecNo();     // 0 when no table is open
std::int32_t RecCount();  // 0 when no table is open

using RecordFilter = bool (*)();
// Installs the current area's record filter (nullptr: none).
void Set_Filter_To(RecordFilter filter);
// Visible under the deleted filter and the record filter (the current record).
bool IsVisible();
// For the index engine: n above RecCount goes to end of file, n below 1 is error 212,
// otherwise record n is read and converted.
void GoRecord(std::int32_t n);

void Append();
// Appends `count` records given as record images (RecordLength bytes each, as
// FieldVarsToRecord leaves RecordBuffer) to the current table in one write, with Append's
// crash rules; for bulk loads of a table without an open index (error 220 otherwise). The
// table ends on the last of them, the field variables left as they were.
void AppendRecords(const unsigned char* records, std::int32_t count);
void Replace();
void ClearRecord();
void DeleteRec();
// Clears the current record's deleted mark (the counterpart of DeleteRec).
void RecallRec();
// Removes the deleted records: the active ones are written into a copy beside the table
// (the last character of its extension "~"), which is committed and renamed over the
// table, and the folder committed; when all deleted records come after the last active one,
// the header's new count is committed and then the end cut off. An interruption at any
// point leaves either the old table or the new one (records left beyond the count are taken
// in again, as the deleted records they are, on opening); the table is committed either way.
// Esc between records asks "Abort Pack? [y/n] "; Y drops the copy, leaves the table as it
// was and ends with GoBottom. A failure also leaves the table as it was.
void Pack();
// Called by RewriteRecords with each record in the field variables; answers whether it
// changed them. An error it raises (ErrorCode) stops the rewrite; it may select other work
// areas, and the table's area is current again after it.
using RecordChange = bool (*)();
// Passes every record of the current table, in record order and deleted or not, through
// `change`, writing the changed ones into a copy of the table beside it (Pack's copy), which
// is committed and renamed over the table once every record is done, with today's date in
// its header: an interruption at any point leaves the old table or the whole rewrite. The
// copy is locked before the rename as the table was. Record count and places stay, so an
// index of the table serves the new one while `change` leaves its keys alone. A failure, or
// an error raised by `change`, drops the copy and leaves the table as it was, the error
// standing. Ends at end of file either way.
void RewriteRecords(RecordChange change);
// Creates an empty table with the current table's fields (".DBF" added without a ".").
void CopyStruTo(std::string_view name);
// Deletes a file; DOS error with "Error erasing " + name.
void EraseFile(std::string_view name);

// Whether the current area's table was opened for reading only (the file or its folder is
// read-only); its updates then fail with error 5.
bool TableReadOnly();
// Whether the last failed update was refused because its table is read-only.
bool WriteRefusedReadOnly();

void SetFlushOn();
void SetFlushOff();
bool FlushModeOn();
void SetDeletedOn();
void SetDeletedOff();
// The engine never asks before overwriting or packing; kept for the callers.
void SetSafetyOff();

// A reading pass that needs only some fields (a report, a sum): while it is on, moving to a
// record of the current area converts only the fields whose variables are given (each the
// start of a field's variable in the bound field variables) and the deleted flag; the
// other variables keep what they held. Append and Replace are refused meanwhile (error
// 254), so no variable left from another record can reach the table. False, and the pass
// not begun, when a pointer is not the start of a field's variable. EndPartialRead ends it,
// and closing the table does.
bool BeginPartialRead(const void* const* variables, int count);
void EndPartialRead();

// A sum over the current table read straight from its stored records, without moving
// through them: for every record a walk from GoTop to the end would show (the deleted ones
// left out while they are hidden), sums[i] grows by the value the variable variables[i]
// (the start of a number field's variable without decimals, as BeginPartialRead takes
// them) would be given, and *records by one; then the area is at end of file, its
// variables blank. False, with nothing read or changed, when it cannot be done so: no table,
// a record filter installed, an index in control, a partial reading pass going on, or a
// variable not such a number's. A read failure is raised as moving raises it (ErrorCode),
// the sums holding the records read before it, and the position left as it was.
bool SumNumberFields(const void* const* variables, int count, std::int64_t* sums,
                     std::int64_t* records);

// Field-variable size the table in `area` requires; 0 when nothing is open there.
std::uint16_t FieldVarsSizeOf(int area);
// Between the current area's record buffer and its field variables.
void RecordToFieldVars();
void FieldVarsToRecord();

void SetActivityOn();
void SetActivityOff();
// Row-first, 0-based (row, column) while the screen's coordinate mode is on
// (platform::RowFirstCoordinates), else 1-based (column, row).
void SetActivityAt(int a, int b);
void ActivityTick();

// The current area.
bool InUse();
std::string FileName();  // empty when no table is open
std::string Alias();
int FieldCount();  // 0 when no table is open
// Descriptor i (1..FieldCount); nullptr outside.
const FieldDesc* Field(int i);
// The whole descriptor array (FieldCount entries); nullptr when no table is open.
const FieldDesc* Fields();
std::uint16_t RecordLength();
std::uint16_t HeaderLength();
// The raw image of the current record (RecordLength bytes); nullptr when no table is open.
const unsigned char* RecordBuffer();

// Creates an empty table file with these fields (types C D L M N; lengths of L, D and M and
// decimals of non-N fields forced; names upper-cased), replacing an existing file. Leaves
// the work areas alone. Error 220 for a bad field list.
void CreateTable(std::string_view name, const FieldDesc* fields, int count);
// The field-variable size a table file requires (opens and closes it); 0 on error.
std::uint16_t ProbeFieldVarsSize(std::string_view name);

}  // namespace store
