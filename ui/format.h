// Value kinds and the text of a value: the display form shown in fields, lists and reports,
// the edit form the field editor edits, and the reading of typed text back into a value.
//
// The variable behind a value, by kind (all unaligned access is safe; records are packed):
//   0 int8, 1 int16, 2 int32, 3 one byte 0 false / 1 true, 4 platform::Real48 (the
//   6-byte real of N fields with decimals),
//   5 a length byte followed by the characters (platform::PStr<N>),
//   6 int32 day number (negative = no date), 7 int32 seconds after midnight (negative =
//   none), 8 int32 whole minutes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ui {

enum ValueKind : int {
  kKindByte = 0,
  kKindShort = 1,
  kKindLong = 2,
  kKindLogical = 3,
  kKindReal = 4,
  kKindText = 5,
  kKindDate = 6,
  kKindTime = 7,
  kKindDuration = 8,
};

// The function letters of a picture ("@" letters, then a blank and the template).
using PictureFunctions = std::uint16_t;
inline constexpr PictureFunctions kFnCredit = 1 << 0;     // C: "CR" after a value not negative
inline constexpr PictureFunctions kFnDebit = 1 << 1;      // X: "DB" after a negative value
inline constexpr PictureFunctions kFnParens = 1 << 2;     // (: negative values in parentheses
inline constexpr PictureFunctions kFnLeft = 1 << 3;       // B: left-aligned
inline constexpr PictureFunctions kFnBlankZero = 1 << 4;  // Z: blank when zero
inline constexpr PictureFunctions kFnDollar = 1 << 5;     // $: "$" in front
inline constexpr PictureFunctions kFnRightFill = 1 << 6;  // R: text template filled from the right
inline constexpr PictureFunctions kFnUpper = 1 << 7;      // !: letters upper-cased as typed
inline constexpr PictureFunctions kFnAlpha = 1 << 8;      // A: only letters and blank
inline constexpr PictureFunctions kFnDigits = 1 << 9;     // 9: only digits and blank
inline constexpr PictureFunctions kFnNumeric = 1 << 10;   // #: digits, blank, + , - .
inline constexpr PictureFunctions kFnAlnum = 1 << 11;     // N: letters, digits and blank

// *functions := the flags of the picture's function letters; *picture := its template.
void SplitPicture(std::string* picture, PictureFunctions* functions);

// The text of a value: the display form, or with `editing` the edit form. Too long numbers
// give `width` asterisks. `capacity` bounds the characters read from a text variable.
std::string FormatValue(const void* variable, int kind, int width, int decimals,
                        PictureFunctions functions, std::string_view tmpl, bool editing,
                        int capacity = 255);

// Stores into the variable the value read from the text (trailing blanks ignored); a text
// is cut to `capacity` characters. A two-digit year takes its century from the window of
// ExpandTwoDigitYear; a date read sets the default year.
void ParseValue(std::string_view text, void* variable, int kind, int capacity = 255);
// Whether a typed date text names a day of the calendar (or no date, or today): the month
// 1-12, the day within that month, a year of one, two or four digits.
bool IsCalendarDateText(std::string_view text);
// Why it does not (CalendarDateFault); nullptr when it does.
const char* DateTextFault(std::string_view text);

// Two-digit month, day and year joined by "/", padded or cut to width; below 8 columns only
// month and year. No date gives blanks.
std::string FormatDate(std::int32_t days, int width);
// Right-aligned in width (at most 10) columns; blanks when zero and blankZero.
std::string FormatLong(std::int32_t value, int width, bool blankZero);
// A duration as the field editor shows it, in width (at most 20) columns.
std::string FormatDuration(std::int32_t minutes, int width, int decimals, bool blankZero,
                           std::string_view tmpl);
// "Yes" or "No ".
std::string FormatYesNo(bool flag);

}  // namespace ui
