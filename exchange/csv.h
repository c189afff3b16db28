// Comma-separated files as other logbook programs write them: a reader of quoted cells
// (commas, quotes and line breaks inside quotes, a byte-order mark, CR LF or LF, ";" as the
// separator of spreadsheets in some locales), a writer, the conversions between the
// logbook's code page 437 text and UTF-8, and the value forms the files use.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace exchange {

// Reads a file row by row through a fixed buffer, so a large file needs little memory.
struct CsvReader {
  int handle = -1;
  std::vector<char> buffer;
  std::size_t pos = 0;
  std::size_t end = 0;
  bool atEnd = false;
  long line = 1;  // the line the next row starts on
  char separator = ',';
  int readError = 0;
};

// Opens the file (a host path or DOS name): skips a UTF-8 byte-order mark and takes ";" as
// the separator when the first line holds more of them than commas. 0 or a DOS error code
// (platform::FileErrorText gives its words).
int CsvOpen(CsvReader* reader, std::string_view fileName);
// The next row's cells and the line it starts on; false at the end of the file or on an
// error (*error set: a quote left open, a read failure). *line is the row's first line
// also when an error ends the row, so a quote left open is reported where it was opened.
bool CsvNextRow(CsvReader* reader, std::vector<std::string>* cells, long* line, std::string* error);
void CsvClose(CsvReader* reader);

// Collects a file's text; the file itself is written by the caller.
struct CsvWriter {
  std::string text;
  char separator = ',';
};
void CsvAddRow(CsvWriter* writer, const std::vector<std::string>& cells);

// Spreadsheet safety for text cells. A text that begins with "=", "+", "-", "@", a tab or a
// carriage return, after any apostrophes it has, is written with one apostrophe more in
// front, so that a spreadsheet shows it as text instead of evaluating it; reading takes that
// one apostrophe off again, so every text comes back as it went out ("=1+1" is written
// "'=1+1", "'=x" is written "''=x", "'quoted'" stays as it is). Numbers, dates and times
// are no text cells.
std::string CsvCellFromText(std::string_view text);
std::string CsvTextFromCell(std::string_view cell);

// Code page 437 text as UTF-8.
std::string Cp437ToUtf8(std::string_view text);
// UTF-8 text in code page 437: characters the code page has are kept, accented letters it
// lacks lose their accents, typographic quotes and dashes become their plain forms, and
// anything else becomes "?". *changed counts the characters not carried as they were.
// Bytes that are not UTF-8 are taken as Latin-1.
std::string Utf8ToCp437(std::string_view text, int* changed);

// Header names compared as a person reads them: case, blanks and underscores aside.
std::string HeaderKey(std::string_view name);
// Blanks at both ends removed.
std::string Trim(std::string_view text);

// The numbers a field of the logbook's tables holds: a duration is kept in 7 digits, a count
// in 5 (a minus sign takes one). The value forms read every one of them, so that whatever a
// table holds can be exported and imported again.
inline constexpr std::int32_t kCsvMostMinutes = 9999999;  // 166666:39 hours
inline constexpr std::int32_t kCsvLeastMinutes = -999999;
inline constexpr std::int32_t kCsvMostCount = 99999;
inline constexpr std::int32_t kCsvLeastCount = -9999;

// Value forms. Each answers false for a text that is not such a value; an empty text is
// the empty value (no date -1, no time -1, duration 0, count 0, false).
// Dates: YYYY-MM-DD (a time after it ignored), MM/DD/YYYY or M/D/YY, DD.MM.YYYY; years 1 to
// 9999, as a date can be typed.
bool ParseCsvDate(std::string_view text, std::int32_t* day);
// Durations: decimal hours ("1.5", "1,5") or hours and minutes ("1:30"), a minus sign in
// front for a negative one; kCsvLeastMinutes to kCsvMostMinutes.
bool ParseCsvDuration(std::string_view text, std::int32_t* minutes);
// Counts: whole numbers, a minus sign in front for a negative one; kCsvLeastCount to
// kCsvMostCount.
bool ParseCsvCount(std::string_view text, std::int32_t* count);
// Times of day: HH:MM, HH:MM:SS or HHMM (a date before it ignored).
bool ParseCsvTime(std::string_view text, std::int32_t* seconds);
// Yes/No, True/False, x, 1/0.
bool ParseCsvBool(std::string_view text, bool* value);

std::string FormatHoursMinutes(std::int32_t minutes);  // "1:30"; "0:00" for zero
std::string FormatDecimalHours(std::int32_t minutes);  // two decimals, empty for zero
std::string FormatClock(std::int32_t seconds);         // "HH:MM" or "HH:MM:SS", empty for none

}  // namespace exchange
