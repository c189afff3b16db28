// Flight filters: up to ten conditions (a field, an operator and a value), joined strictly
// left to right by AND, OR or EXCEPT, with no precedence: A OR B AND C is (A OR B) AND C.
//
// There is one current filter in the program, a 695-byte block that is also, byte for byte,
// the content of a filter file (.FLF); docs/filter_file.md gives its offsets. The module
// knows no flight record: it reaches the fields through the field catalogue installed by
// UseFlightFieldsInFilter (or, in tests, UseFilterFields).
//
// The flight records form, the tally sheet and the flight report offer the editor
// (FilterForm), then call PrepareFilter and install FlightPassesFilter as the flight work
// area's record filter (InstallFilter does both).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pstring.h"
#include "store/table.h"

namespace reports {

inline constexpr int kFilterSize = 695;
inline constexpr int kFilterConditionSize = 65;
inline constexpr int kFilterConditions = 10;
inline constexpr int kFilterTitleWidth = 35;
inline constexpr int kFilterNameWidth = 8;
inline constexpr int kFilterTextWidth = 40;

// Connectors of conditions 2 to 10; condition 1 has none.
inline constexpr std::int16_t kNoConnector = -1;
inline constexpr std::int16_t kConnectAnd = 1;
inline constexpr std::int16_t kConnectOr = 2;
inline constexpr std::int16_t kConnectExcept = 3;

// Operators, 1 to 10; -1 none. 7 to 10 compare texts only.
inline constexpr std::int16_t kNoOperator = -1;
inline constexpr std::int16_t kOpEqual = 1;
inline constexpr std::int16_t kOpNotEqual = 2;
inline constexpr std::int16_t kOpGreater = 3;
inline constexpr std::int16_t kOpLess = 4;
inline constexpr std::int16_t kOpGreaterOrEqual = 5;
inline constexpr std::int16_t kOpLessOrEqual = 6;
inline constexpr std::int16_t kOpBeginsWith = 7;
inline constexpr std::int16_t kOpNotBeginsWith = 8;
inline constexpr std::int16_t kOpContains = 9;
inline constexpr std::int16_t kOpNotContains = 10;
inline constexpr int kFilterOperators = 10;

inline constexpr std::int16_t kNoField = -1;

#pragma pack(push, 1)
// One condition, 65 bytes. The value is held in the slot of the field's kind: LongValue for
// kinds 2, 6, 7, 8 (a date as day number, -1 none; seconds; minutes; a count), ShortValue
// for 1, ByteValue for 0 and 3, RealValue for 4, TextValue for 5.
struct FilterCondition {
  std::int16_t Connector;
  std::int16_t Field;     // catalogue field number 1..58, -1 none
  std::int16_t Operator;  // 1..10, -1 none
  // Where the field's value lay when the filter was saved by a 16-bit program: a host
  // reference does not fit, so PrepareFilter keeps the references beside the block and this
  // slot is only carried along (0 in a new filter).
  std::uint32_t ValueRef;
  std::uint8_t Kind;  // value kind of the field (ui/format.h); 5 while no field is chosen
  std::int32_t LongValue;
  std::int16_t ShortValue;
  std::uint8_t ByteValue;
  store::Real48 RealValue;  // no catalogue field is real; always zero
  platform::PStr<40> TextValue;
};

// The current filter, and the whole of a filter file.
struct FilterRecord {
  platform::PStr<8> FileName;                     // upper case, no extension; empty until saved
  platform::PStr<35> Title;                       // "Untitled" for a new filter
  FilterCondition Conditions[kFilterConditions];  // condition k is element k - 1
};
#pragma pack(pop)

static_assert(sizeof(FilterCondition) == kFilterConditionSize, "a filter condition is 65 bytes");
static_assert(sizeof(FilterRecord) == kFilterSize, "a filter (and a .FLF file) is 695 bytes");

// The program's current filter.
extern FilterRecord CurrentFilter;

// The field catalogue the filter works through; field numbers run from 1 to count.
struct FilterFieldCatalogue {
  int count = 0;
  std::string (*label)(std::int16_t field) = nullptr;  // 20 characters
  void* (*ref)(std::int16_t field) = nullptr;          // the field's variable, or nullptr
  std::uint8_t (*kind)(std::int16_t field) = nullptr;
  std::string (*picture)(std::int16_t field) = nullptr;
  std::int16_t (*width)(std::int16_t field) = nullptr;
  std::int16_t (*decimals)(std::int16_t field) = nullptr;
};

// Called once at program start: an empty catalogue and a new filter.
void InitFilters();
// Installs the flight field catalogue (58 fields) and resets the filter.
void UseFlightFieldsInFilter();
// Installs another catalogue (every operation given) and resets the filter.
void UseFilterFields(const FilterFieldCatalogue& catalogue);

// Makes the current filter a new "Untitled" one: no file name, in every condition no
// connector, field or operator, kind 5, zero numbers and 40 blanks of text.
void ResetFilter();
// The same for a filter block of the caller's (a report definition's).
void ResetFilterRecord(FilterRecord* filter);

// The filter editor over the current screen, in the screen library of slot 1.
void FilterForm();

// Looks up the value reference of every condition with a field; true when at least one
// condition has a field. A condition whose stored kind is not its field's kind gets no
// reference (it then holds), so a foreign block never reads a variable as the wrong type.
bool PrepareFilter();
// Evaluates the current filter against the catalogue's variables (the flight record in the
// field variables); the record filter handed to Set_Filter_To.
bool FlightPassesFilter();
// Evaluates condition k (1..10) alone; true for a condition without field, operator or
// reference and for k outside 1..10.
bool ConditionHolds(int k);
// PrepareFilter, then FlightPassesFilter as the current work area's record filter when a
// condition has a field, else no record filter. True when the filter was installed.
bool InstallFilter();

// Reads the filter file into the current filter; an empty name does nothing. A file that
// cannot be read whole, or whose block is not a sound filter for the installed catalogue,
// is reported ("loading filter.") and leaves the current filter as it was. True when loaded.
bool LoadFilter(std::string_view fileName);
// Writes the current filter to the file (created, or overwritten in place); failures are
// reported ("saving filter."). True when written.
bool SaveFilter(std::string_view fileName);
// A block whose connectors, fields, operators, kinds and text lengths are all possible
// for the installed catalogue.
bool FilterIsSound(const FilterRecord& filter);

// The variables the current filter reads: those of its conditions' fields, through the
// installed catalogue (a partial reading pass must convert them).
std::vector<void*> FilterVariables();

// The title of the current filter.
std::string FilterTitle();

// Texts shown in the editor: connector 1..3 (6 characters), operator 1..10 (19 characters);
// empty outside.
std::string_view ConnectorName(int connector);
std::string_view OperatorText(int op);
// The value of condition k as its line shows it: 20 characters, blanks without a field.
std::string ConditionValueText(int k);

}  // namespace reports
