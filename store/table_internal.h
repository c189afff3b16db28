// Work areas and record input/output shared by the table engine's source files; not for
// other modules.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "store/table.h"

namespace store::detail {

// One field's place in the record and in the field-variable record.
struct FieldPlan {
  // 'C', 'D', 'L', 'M', 'N', 'R' for N with decimals, 'S' for an N without decimals or M
  // of at most 7 characters ending 8 or more bytes into the record (read as one word)
  char type;
  std::uint8_t length;
  std::uint8_t decimals;
  std::uint16_t recordOffset;
  std::uint16_t varsOffset;
};

// An 'S' field as the conversion walks them, all in one loop: the 8 record bytes that end
// at recordEnd, of which `mask` keeps the field's, and the bytes and value it was last
// converted from and to. While the record holds the same bytes and the variable that
// value, converting again would give the same: the field is skipped.
struct ShortField {
  std::uint64_t word;
  std::uint64_t mask;
  std::int32_t value;
  std::uint16_t recordEnd;
  std::uint16_t varsOffset;
};

enum class TableState { Closed = 0, Unchanged = 1, Rewritten = 2, Appended = 3 };

struct WorkArea {
  std::string fileName;
  int dataFile = -1;
  unsigned char headerCopy[32] = {};
  bool hasMemo = false;
  bool dbase2 = false;
  std::uint16_t headerLength = 0;
  std::uint16_t recordLength = 0;
  std::vector<FieldDesc> fields;
  std::vector<FieldPlan> plan;
  std::vector<ShortField> shortFields;
  std::vector<std::uint16_t> shortsChanged;  // scratch of the conversion, one per 'S' field
  bool shortsConverted = false;              // whether shortFields hold a conversion
  // The field variables as the last conversion left them: while they are so, every 'S'
  // variable holds its field's value and only the record bytes need checking.
  std::vector<unsigned char> varsLeft;
  bool varsLeftValid = false;
  std::vector<FieldPlan> textFields;   // the 'C' fields of the plan
  std::vector<FieldPlan> otherFields;  // the plan without its 'S' and 'C' fields
  std::uint16_t varsSizeNeeded = 0;
  TableState state = TableState::Closed;
  std::vector<unsigned char> recordBuffer;
  std::int32_t recCount = 0;
  std::int32_t recNo = 0;
  bool atEof = false;
  bool atBof = false;
  bool inUse = false;
  unsigned char* fieldVars = nullptr;
  std::uint16_t fieldVarsSize = 0;
  RecordFilter filter = nullptr;
  std::string alias;
  // A reading pass that needs only some fields: the navigation converts these (numbers of
  // the plan) alone while `decodeSome` is set (DecodeOnlyVariables).
  std::vector<FieldPlan> partTexts;    // its 'C' fields
  std::vector<FieldPlan> partOthers;   // its fields neither 'S' nor 'C'
  std::vector<ShortField> partShorts;  // its 'S' fields, with what they last converted
  bool partPrimed = false;             // whether partShorts hold a conversion
  bool decodeSome = false;
  bool readOnly = false;  // opened for reading only: the file or its folder is read-only
  bool locked = false;    // holds the exclusive lock of the file

  // Read-ahead: records cacheFirst .. cacheFirst + cacheCount - 1 as they are on disk.
  std::vector<unsigned char> cache;
  std::int32_t cacheFirst = 0;
  std::int32_t cacheCount = 0;
  std::int32_t lastRead = 0;
  int sequentialRun = 0;  // cache fills along one sequential walk
};

extern WorkArea g_areas[kWorkAreas + 1];  // 1..10; 0 is a scratch area for CreateDbf
// Counts the openings, closings and writes of tables (TableSlots.ChangeCount): whatever was
// worked out from a table's records holds while the count stays.
extern std::uint64_t g_tableChanges;
extern bool g_flushMode;
extern bool g_readOnlyRefusal;  // the last write was refused: the table is read-only
// Error 5 with the read-only text when the area's file was opened for reading only; either way
// g_readOnlyRefusal then says whether this write was refused.
bool RefuseReadOnly(WorkArea& a, const char* op);

inline WorkArea& Current() {
  return g_areas[CurrentArea >= 1 && CurrentArea <= kWorkAreas ? CurrentArea : 1];
}

// Opening and closing a table in a work area (table.cpp): the area emptied of its table,
// the table's buffers freed, the name with ".DBF" added when it has no extension, the alias
// a file name gives and the form aliases are compared in, a field type the engine knows,
// and the opening of the file itself (locked when `lock`).
void ResetArea(WorkArea& a);
void FreeTable(WorkArea& a);
std::string WithDbfExtension(std::string_view name);
std::string AliasOf(const std::string& fileName);
std::string AliasKey(std::string_view alias);
bool ValidType(char t);
bool OpenDbf(WorkArea& a, bool lock);

// Record n into the field variables: every field, or during a partial reading pass the
// fields it reads (LoadWholeRecord: every field always). False with the error raised.
bool LoadRecord(WorkArea& a, std::int32_t n);
bool LoadWholeRecord(WorkArea& a, std::int32_t n);
// The area at end of file, its variables blank.
void GoEof(WorkArea& a);

void EnsureInit();
// Raises 215 "No database in use [op]" and answers false when the current area is free.
bool RequireTable(const char* op);

bool GetDbfRecord(WorkArea& a, std::int32_t n);
// Writes the record buffer as record n (beyond RecCount: an append). `written` tells
// whether the record reached the file even when a later step (commit) failed.
bool PutDbfRecord(WorkArea& a, std::int32_t n, bool* written = nullptr);
// Appends `count` record images (recordLength bytes each) after the last record in one
// write, as PutDbfRecord appends one (`text` names the call in errors); the record buffer
// ends holding the last of them.
bool AppendImages(WorkArea& a, const unsigned char* records, std::int32_t count,
                  const std::string& text, bool* written = nullptr);
bool WriteDeleteFlag(WorkArea& a, std::int32_t n);
// Raw write of the record buffer at record n without state or flush handling.
int WriteRecordRaw(WorkArea& a, std::int32_t n);
// Raw read of record n into the record buffer; 213 for a short read.
int ReadRecordRaw(WorkArea& a, std::int32_t n);
int UpdateHeader(WorkArea& a);
// Puts today's date and the record count into the first bytes of a table header.
void StampHeader(unsigned char* header, bool dbase2, std::int32_t count);
int FlushFile(WorkArea& a);
void InvalidateCache(WorkArea& a);
void CloseDbf(WorkArea& a);
bool CreateDbf(WorkArea& a, std::string_view name, int count, FieldDesc* fields);

// Reads records 1..recCount in blocks of whole records of about 256 KB, handing each block to
// `visit` (its first record number, its record count, its bytes); `visit` answering false
// stops the reading. Answers 0, the read's error code (the whole records of a short read
// are visited first, then 213), or 8 when there is no memory for the block (nothing read).
int ReadRecordBlocks(WorkArea& a, const std::function<bool(std::int32_t first, std::int32_t n,
                                                           const unsigned char* bytes)>& visit);

// Pack, with `each` called during its scan for every record it keeps, in record order, the
// given fields (numbers of the plan) converted into their variables and n the record's
// number after the pack; `each` answering false only ends the calls. The variables are put
// back as they were, and an error `each` raised cleared, before the pack changes anything.
// Fields not in the plan, or a null `each`: a plain Pack.
void PackVisiting(const int* fields, int count, bool (*each)(std::int32_t n, void* context),
                  void* context);

// One number field (an 'S', 'N' without decimals or 'M' of the plan) that SumNumbers adds
// up, with the bytes and value it last converted and the sum so far.
struct NumberSum {
  explicit NumberSum(const FieldPlan& p);
  std::uint64_t word = 0;  // 'S': the field's bytes as ShortField keeps them
  std::uint64_t mask = 0;  // 'S': ShortField's mask; 0: converted from its text each time
  std::int32_t value = 0;  // of `word`; a zero word (no bytes) converts to 0
  std::uint16_t recordOffset = 0;
  std::uint16_t recordEnd = 0;
  std::uint8_t length = 0;
  bool busy = false;  // 'S': changed in many records of the last run: summed without branches
  std::int64_t sum = 0;
};
// Adds to each sum the value of its field, converted as RecordToVars converts it, in the n
// record images at `records` (recordLength bytes apart), those marked deleted left out
// when `skipDeleted`; *counted grows by the records added.
void SumNumbers(const unsigned char* records, std::int32_t n, std::size_t recordLength,
                bool skipDeleted, NumberSum* sums, int count, std::int64_t* counted);

// The byte offset of record n (1-based) in the table's file.
std::int64_t RecordPos(const WorkArea& a, std::int32_t n);
// The field numbers (0-based) are fields the plan holds, and the plan holds every field.
bool FieldsInPlan(const WorkArea& a, const int* fields, int count);
// The plan entry whose field variable is at `variable`; -1 when none is.
int PlanIndexOfVariable(const WorkArea& a, const void* variable);
// The error text of a record that could not be read.
std::string ReadFailText(const WorkArea& a);

// Conversions on an explicit area.
void RecordToVars(WorkArea& a);
// Only the fields numbered (0-based, checked by the caller) are converted, from the record
// bytes at `rec`; the next whole conversion then converts every field again.
void FieldsToVars(WorkArea& a, const unsigned char* rec, const int* fields, int count);
// The record buffer into the variables of the partial reading pass's fields alone.
void PartialRecordToVars(WorkArea& a);
void VarsToRecord(WorkArea& a);
void BlankVars(WorkArea& a);
// Builds the field plan and the field-variable size; false when the fields do not fit.
bool BuildPlan(WorkArea& a);

}  // namespace store::detail
