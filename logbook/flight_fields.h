// The table of the 58 flight fields (logbook/flight_fields.def) as records every view walks:
// the template writer, the catalogue, the time grid, the CSV columns, the SQLite copy, the
// tally sheet and the currency scan. One row a field, in stored order; FlightFieldOf finds a
// row by its field number, GridField by its cell.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string_view>

#include "logbook/catalogue.h"
#include "logbook/tables.h"

namespace logbook {

enum class FieldKind : std::uint8_t { Date, Text, Clock, Duration, Count };
enum class FieldPicture : std::uint8_t { None, Upper, Clock, TimeFormat };

// The time grid's columns, numbered as the tag grid's letters A..K count.
enum class FieldRole : std::uint8_t {
  None,
  Landings,
  Approaches,
  Pic,
  Sic,
  Dual,
  Solo,
  Custom1,
  Custom2,
  Custom3,
  Custom4,
  Custom5,
};
inline constexpr int kGridColumnCount = static_cast<int>(FieldRole::Custom5);

// The time grid's rows, numbered as the tag grid's digits 1..5 count.
enum class FieldCondition : std::uint8_t { None, Day, Night, XCountry, Actual, Simulated };
inline constexpr int kGridRowCount = static_cast<int>(FieldCondition::Simulated);

struct FlightFieldDef {
  std::int16_t number;
  const char* member;  // also the CSV column's name
  const char* stored;
  char type;  // 'C' or 'N'
  std::uint8_t width;
  std::uint8_t decimals;
  FieldKind kind;
  FieldPicture picture;
  std::int16_t entryWidth;
  const char* heading;
  std::uint8_t columnWidth;
  const char* label;
  FieldRole role;
  FieldCondition condition;
  const char* sqlName;
  int sqlOrder;
  std::size_t offset;  // of the member in FlightRecord
  int capacity;        // of a text member; 0 for numbers
};

// clang-format off
#define FLIGHT_FIELD(number, member, stored, type, width, decimals, kind, picture, entry, \
                     heading, column, label, role, condition, sql, sqlorder)              \
  FlightFieldDef{number, #member, stored, type, width, decimals, FieldKind::kind,         \
                 FieldPicture::picture, entry, heading, column, label, FieldRole::role,   \
                 FieldCondition::condition, sql, sqlorder, offsetof(FlightRecord, member), \
                 type == 'C' ? width : 0},
inline constexpr FlightFieldDef kFlightFields[] = {
#include "logbook/flight_fields.def"
};
#undef FLIGHT_FIELD
// clang-format on

inline constexpr int kFlightFieldRows = static_cast<int>(std::size(kFlightFields));

// The rows by field number and by time grid cell (their places in kFlightFields, -1 none),
// made once at compile time so that a look-up per flight costs an index, not a search.
struct FlightFieldIndex {
  std::int8_t byNumber[kFlightFieldRows + 1];
  std::int8_t byCell[kGridColumnCount + 1][kGridRowCount + 1];
};
constexpr FlightFieldIndex MakeFlightFieldIndex() {
  FlightFieldIndex index{};
  for (auto& place : index.byNumber) place = -1;
  for (auto& column : index.byCell) {
    for (auto& place : column) place = -1;
  }
  for (int i = 0; i < kFlightFieldRows; ++i) {
    const FlightFieldDef& f = kFlightFields[i];
    if (f.number >= 1 && f.number <= kFlightFieldRows)
      index.byNumber[f.number] = static_cast<std::int8_t>(i);
    if (f.role != FieldRole::None && f.condition != FieldCondition::None) {
      index.byCell[static_cast<int>(f.role)][static_cast<int>(f.condition)] =
          static_cast<std::int8_t>(i);
    }
  }
  return index;
}
inline constexpr FlightFieldIndex kFlightFieldIndex = MakeFlightFieldIndex();

constexpr const FlightFieldDef* FlightFieldAt(int place) {
  return place < 0 ? nullptr : &kFlightFields[place];
}

// The row of field number n (1..58); nullptr outside.
constexpr const FlightFieldDef* FlightFieldOf(int number) {
  return number >= 1 && number <= kFlightFieldRows
             ? FlightFieldAt(kFlightFieldIndex.byNumber[number])
             : nullptr;
}

// The place in kFlightFields of the time grid's cell; -1 for the cells that hold no field.
// (Tables made at compile time test the place, not a pointer: under GCC's sanitizers a
// pointer's comparison with nullptr is no constant expression.)
constexpr int GridFieldPlace(FieldRole role, FieldCondition condition) {
  return kFlightFieldIndex.byCell[static_cast<int>(role)][static_cast<int>(condition)];
}

// The row of the time grid's cell; nullptr for the cells that hold no field.
constexpr const FlightFieldDef* GridField(FieldRole role, FieldCondition condition) {
  return FlightFieldAt(GridFieldPlace(role, condition));
}

// The custom column 1..5 of a role; 0 for the other roles.
constexpr int CustomColumnOf(FieldRole role) {
  int k = static_cast<int>(role) - static_cast<int>(FieldRole::Custom1) + 1;
  return k >= 1 && k <= 5 ? k : 0;
}

// The value of a number field of a record. Record members are packed: they are copied, never
// bound to a reference.
inline std::int32_t FieldValue(const FlightRecord& record, const FlightFieldDef& field) {
  std::int32_t v;
  std::memcpy(&v, reinterpret_cast<const unsigned char*>(&record) + field.offset, sizeof v);
  return v;
}

inline void SetFieldValue(FlightRecord* record, const FlightFieldDef& field, std::int32_t v) {
  std::memcpy(reinterpret_cast<unsigned char*>(record) + field.offset, &v, sizeof v);
}

// The text of a text field as stored (its length byte cut to its capacity).
inline std::string_view FieldText(const FlightRecord& record, const FlightFieldDef& field) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(&record) + field.offset;
  std::size_t len = std::min<std::size_t>(p[0], static_cast<std::size_t>(field.capacity));
  return std::string_view(reinterpret_cast<const char*>(p + 1), len);
}

}  // namespace logbook
