/*
 * Answers every question about a flight field by finding its row in the compile-time table and
 * translating one column of that row. Each public function goes through Find first and turns a
 * null row into its own neutral answer, so callers need no range check. Headings and labels take a
 * second path for custom columns, joining the pilot's name for the column to a suffix chosen by
 * the grid row. FlightFieldRef differs from the rest: it hands out an address inside the shared
 * Flight record, so a write through it changes the current flight.
 */
#include "logbook/catalogue.h"

#include <cstddef>
#include <string_view>

#include "logbook/flight_fields.h"
#include "logbook/tables.h"
#include "ui/format.h"

namespace logbook {

namespace {

// FlightFieldOf bounds its numbers by the row count and callers by kFlightFieldCount; a row added
// without raising the constant stops the build here.
static_assert(kFlightFieldRows == kFlightFieldCount);

const FlightFieldDef* Find(std::int16_t field) { return FlightFieldOf(field); }

std::uint8_t UiKind(FieldKind kind) {
  switch (kind) {
    case FieldKind::Date:
      return ui::kKindDate;
    case FieldKind::Text:
      return ui::kKindText;
    case FieldKind::Clock:
      return ui::kKindTime;
    case FieldKind::Duration:
      return ui::kKindDuration;
    case FieldKind::Count:
      return ui::kKindLong;
  }
  return 0;
}

std::string Fitted(std::string text, std::size_t width) {
  text.resize(width, ' ');
  return text;
}

// The custom column's own name as stored (five characters), or "CUS#k" when it is blank.
std::string CustomBase(int k) {
  const platform::PStr<5>* name = CustomName(k);
  std::string base = name != nullptr ? name->str() : std::string();
  if (base.find_first_not_of(' ') == std::string::npos) return "CUS#" + std::to_string(k);
  base.resize(5, ' ');
  return base;
}

// A custom column's heading and label: its name, then the grid row's suffix.
std::string_view HeadingSuffix(FieldCondition condition) {
  switch (condition) {
    case FieldCondition::Day:
      return "-DAY";
    case FieldCondition::Night:
      return "-NIT";
    case FieldCondition::Actual:
      return "-ACT";
    case FieldCondition::Simulated:
      return "-SIM";
    default:
      return "";
  }
}

std::string_view LabelSuffix(FieldCondition condition) {
  switch (condition) {
    case FieldCondition::Day:
      return "-Day";
    case FieldCondition::Night:
      return "-Night";
    case FieldCondition::Actual:
      return "-Actual";
    case FieldCondition::Simulated:
      return "-Simulated";
    default:
      return "";
  }
}

}  // namespace

std::string FlightColumnHeading(std::int16_t field) {
  const FlightFieldDef* e = Find(field);
  if (e == nullptr) return " ";
  int custom = CustomColumnOf(e->role);
  // Custom column 2 named "IFR" in the night row gives "IFR  -NIT", nine characters, before
  // fitting to the column width.
  std::string heading =
      custom == 0 ? e->heading : CustomBase(custom) + std::string(HeadingSuffix(e->condition));
  return Fitted(heading, e->columnWidth);
}

std::uint8_t FlightColumnWidth(std::int16_t field) {
  const FlightFieldDef* e = Find(field);
  return e == nullptr ? 1 : e->columnWidth;
}

bool FlightFieldTotalled(std::int16_t field) {
  const FlightFieldDef* e = Find(field);
  // Dates and times of day are left out because their sums mean nothing.
  return e != nullptr && (e->kind == FieldKind::Duration || e->kind == FieldKind::Count);
}

std::string FlightFieldLabel(std::int16_t field) {
  const FlightFieldDef* e = Find(field);
  if (e == nullptr) return std::string(20, ' ');
  int custom = CustomColumnOf(e->role);
  // The longest custom label is 5 + 10 characters, ending in "-Simulated", so the 20 never cuts
  // one.
  std::string label =
      custom == 0 ? e->label : CustomBase(custom) + std::string(LabelSuffix(e->condition));
  return Fitted(label, 20);
}

void* FlightFieldRef(std::int16_t field) {
  const FlightFieldDef* e = Find(field);
  if (e == nullptr) return nullptr;
  // The offset counts bytes, hence the cast before the addition. Record members are packed, so the
  // address may be unaligned for a number.
  return reinterpret_cast<unsigned char*>(&Flight) + e->offset;
}

std::uint8_t FlightFieldKind(std::int16_t field) {
  const FlightFieldDef* e = Find(field);
  return e == nullptr ? 0 : UiKind(e->kind);
}

std::string FlightFieldPicture(std::int16_t field) {
  const FlightFieldDef* e = Find(field);
  if (e == nullptr) return "";
  switch (e->picture) {
    case FieldPicture::Upper:
      return "@!";
    case FieldPicture::Clock:
      return "M";
    case FieldPicture::TimeFormat:
      return Pilot.TimeFormat.str();
    default:
      return "";
  }
}

std::int16_t FlightFieldWidth(std::int16_t field) {
  const FlightFieldDef* e = Find(field);
  return e == nullptr ? 0 : e->entryWidth;
}

std::int16_t FlightFieldDecimals(std::int16_t field) {
  const FlightFieldDef* e = Find(field);
  return e == nullptr ? 0 : e->decimals;
}

int FlightFieldCapacity(std::int16_t field) {
  const FlightFieldDef* e = Find(field);
  return e == nullptr ? 0 : e->capacity;
}

}  // namespace logbook
