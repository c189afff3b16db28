/*
 * Reads CSV files into rows of cells, builds CSV text from rows, and converts cell text to and
 * from the logbook's values. A CsvReader carries all the state of a read: CsvOpen resets it and
 * settles the separator, repeated CsvNextRow calls pull bytes through Next and Peek, which refill
 * the buffer through Fill, and CsvClose ends it. Cells come out as raw bytes, so code page
 * conversion, apostrophe removal and value parsing are separate steps for the caller. The date,
 * duration, count and time parsers trim their text and walk it with the shared helper Digits,
 * which moves a position forward.
 */
#include "exchange/csv.h"

#include <cstdio>
#include <cstring>

#include "platform/cp437.h"
#include "platform/files.h"
#include "ui/dates.h"

namespace exchange {

namespace {

// Also the limit on how far CsvOpen looks for the end of the first line when it counts separators.
constexpr std::size_t kBufferBytes = 64 * 1024;

// Refills the buffer only when every byte in it has been consumed, so unread bytes are never
// overwritten. Both the end of the file and a read error set atEnd, which stops further reads;
// readError tells the two apart.
bool Fill(CsvReader* r) {
  if (r->atEnd) return false;
  if (r->pos < r->end) return true;
  std::size_t got = 0;
  int e = platform::FileRead(r->handle, r->buffer.data(), r->buffer.size(), &got);
  if (e != 0) {
    r->readError = e;
    r->atEnd = true;
    return false;
  }
  r->pos = 0;
  r->end = got;
  if (got == 0) r->atEnd = true;
  return got > 0;
}

// The next byte, or -1 at the end.
int Next(CsvReader* r) {
  if (r->pos >= r->end && !Fill(r)) return -1;
  // The cast keeps bytes from 0x80 up positive, so that 0xFF is not taken for the -1 of the end.
  return static_cast<unsigned char>(r->buffer[r->pos++]);
}

int Peek(CsvReader* r) {
  if (r->pos >= r->end && !Fill(r)) return -1;
  return static_cast<unsigned char>(r->buffer[r->pos]);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads digits at *p: false when there are none or more than maxDigits.
bool Digits(std::string_view s, std::size_t* p, int maxDigits, long* value, int* count) {
  long v = 0;
  int n = 0;
  while (*p < s.size() && IsDigit(s[*p])) {
    // On too many digits *p rests on the first digit over the limit and *value is not set;
    // ParseCsvDuration relies on both.
    if (++n > maxDigits) return false;
    v = v * 10 + (s[*p] - '0');
    ++*p;
  }
  *value = v;
  if (count) *count = n;
  return n > 0;
}

bool ValidDate(int month, int day, int year) {
  // The month is checked before DaysInMonth is asked about it.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
  return day <= ui::DaysInMonth(month, year);
}

// The plain letter of an accented Latin letter the code page lacks; 0 when there is none.
char FoldLatin(char32_t cp) {
  // U+00C0..U+017F, one base letter each (0: none).
  static const char kLatin1[] =
      "AAAAAAACEEEEIIII"   // C0-CF
      "DNOOOOO*OUUUUYTs"   // D0-DF
      "aaaaaaaceeeeiiii"   // E0-EF
      "dnooooo/ouuuuyty"   // F0-FF
      "AaAaAaCcCcCcCcDd"   // 100-10F
      "DdEeEeEeEeEeGgGg"   // 110-11F
      "GgGgHhHhIiIiIiIi"   // 120-12F
      "IiJjJjKkkLlLlLlL"   // 130-13F
      "lLlNnNnNnnNnOoOo"   // 140-14F
      "OoOoRrRrRrSsSsSs"   // 150-15F
      "SsTtTtTtUuUuUuUu"   // 160-16F
      "UuUuWwYyYZzZzZzs";  // 170-17F
  if (cp >= 0xC0 && cp <= 0x17F) {
    // The rows join into one string indexed by code point, so each must stay 16 characters long.
    // U+0161 gives index 0xA1, the second letter of the 160-16F row: "s".
    char c = kLatin1[cp - 0xC0];
    // "*" and "/" only hold the places of the multiplication and division signs, which have no
    // base letter.
    return (c == '*' || c == '/') ? 0 : c;
  }
  return 0;
}

// Plain text for typographic characters.
const char* FoldPunctuation(char32_t cp) {
  switch (cp) {
    case 0x2018:
    case 0x2019:
    case 0x201A:
    case 0x2032:
      return "'";
    case 0x201C:
    case 0x201D:
    case 0x201E:
    case 0x2033:
      return "\"";
    case 0x2010:
    case 0x2011:
    case 0x2012:
    case 0x2013:
    case 0x2014:
    case 0x2212:
      return "-";
    case 0x2026:
      return "...";
    case 0x00A0:
    case 0x2007:
    case 0x202F:
    case 0x2009:
      return " ";
    case 0x2022:
      return "*";
    default:
      return nullptr;
  }
}

}  // namespace

int CsvOpen(CsvReader* r, std::string_view fileName) {
  *r = CsvReader();
  r->buffer.resize(kBufferBytes);
  if (int e = platform::FileOpen(fileName, platform::OpenMode::Read, &r->handle)) {
    r->handle = -1;
    return e;
  }
  // An empty file also ends up here, with readError 0: the open succeeds and the first CsvNextRow
  // reports the end without an error. After a read error the handle is still open until CsvClose.
  if (!Fill(r)) return r->readError;
  if (r->end >= 3 && std::memcmp(r->buffer.data(), "\xEF\xBB\xBF", 3) == 0) r->pos = 3;
  // The separator: the one the first line holds more of, outside quotes.
  int commas = 0, semicolons = 0;
  bool quoted = false;
  // A line break inside quotes does not end the first line. A doubled quote flips the flag twice
  // and so changes nothing, and a tie between the separators goes to the comma.
  for (std::size_t i = r->pos; i < r->end && (quoted || r->buffer[i] != '\n'); ++i) {
    char c = r->buffer[i];
    if (c == '"') quoted = !quoted;
    if (!quoted && c == ',') ++commas;
    if (!quoted && c == ';') ++semicolons;
  }
  r->separator = semicolons > commas ? ';' : ',';
  return 0;
}

bool CsvNextRow(CsvReader* r, std::vector<std::string>* cells, long* line, std::string* error) {
  cells->clear();
  error->clear();
  *line = r->line;
  // Looking ahead here keeps a file that ends in a line break from yielding one more, empty row. A
  // blank line in the middle is still a row, with a single empty cell.
  if (Peek(r) < 0) {
    if (r->readError) *error = "the file cannot be read: " + platform::FileErrorText(r->readError);
    return false;
  }
  std::string cell;
  bool quoted = false;
  bool wasQuoted = false;
  for (;;) {
    int c = Next(r);
    if (c < 0) {
      if (r->readError) {
        *error = "the file cannot be read: " + platform::FileErrorText(r->readError);
        return false;
      }
      // A last line without a line break is a complete row, but not when a quote is still open.
      if (quoted) {
        *error = "a quoted cell is not closed";
        return false;
      }
      cells->push_back(std::move(cell));
      return true;
    }
    if (quoted) {
      if (c == '"') {
        // Two quotes in a row inside a quoted cell stand for one; a single one closes the cell.
        // Peek may refill the buffer here, which is harmless because Next has already consumed the
        // first quote.
        if (Peek(r) == '"') {
          Next(r);
          cell.push_back('"');
        } else {
          quoted = false;
        }
      } else {
        // Keeps later line numbers right when a cell spans lines. Only the LF counts, so a CR LF
        // inside quotes adds one.
        if (c == '\n') ++r->line;
        cell.push_back(static_cast<char>(c));
      }
      continue;
    }
    // A quote opens a quoted cell only when nothing but blanks came before it, and those blanks
    // are dropped. In a cell such as 5"x the quote is ordinary text; wasQuoted keeps a cell that
    // was already closed from being opened again and losing its text.
    if (c == '"' && !wasQuoted && Trim(cell).empty()) {
      cell.clear();
      quoted = wasQuoted = true;
    } else if (c == r->separator) {
      cells->push_back(std::move(cell));
      // A moved-from string has no guaranteed content, so it is emptied before the next cell is
      // collected.
      cell.clear();
      wasQuoted = false;
    } else if (c == '\n' || c == '\r') {
      // CR LF is taken as one row end; a CR alone ends a row too.
      if (c == '\r' && Peek(r) == '\n') Next(r);
      ++r->line;
      cells->push_back(std::move(cell));
      return true;
    } else {
      cell.push_back(static_cast<char>(c));
    }
  }
}

void CsvClose(CsvReader* r) {
  if (r->handle >= 0) platform::FileClose(r->handle);
  // With the handle at -1 a second CsvClose, or one after a failed FileOpen, closes nothing.
  r->handle = -1;
  r->buffer.clear();
  r->buffer.shrink_to_fit();
}

void CsvAddRow(CsvWriter* w, const std::vector<std::string>& cells) {
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) w->text.push_back(w->separator);
    const std::string& c = cells[i];
    // Cells with a quote, a line break or the separator would be split or misread if written bare.
    // The test for empty guards front() and back().
    bool quote = c.find_first_of("\"\r\n") != std::string::npos ||
                 c.find(w->separator) != std::string::npos ||
                 (!c.empty() && (c.front() == ' ' || c.back() == ' '));
    if (!quote) {
      w->text += c;
      continue;
    }
    w->text.push_back('"');
    for (char ch : c) {
      // Doubles the quote as CsvNextRow expects: a"b is written as "a""b".
      if (ch == '"') w->text.push_back('"');
      w->text.push_back(ch);
    }
    w->text.push_back('"');
  }
  w->text += "\r\n";
}

std::string Cp437ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    unsigned char b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7F) {
      out.push_back(c);
    } else {
      platform::AppendUtf8(&out, platform::Cp437ToUnicode(b));
    }
  }
  return out;
}

std::string Utf8ToCp437(std::string_view s, int* changed) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    char32_t cp = b;
    std::size_t len = 1;
    if (b >= 0x80) {
      // The lead byte tells how many continuation bytes follow; -1 marks a byte that cannot start
      // a sequence.
      int extra = (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
      bool ok = extra > 0 && i + static_cast<std::size_t>(extra) < s.size();
      if (ok) {
        // Keeps the payload bits of the lead byte: 5, 4 or 3 of them for 1, 2 or 3 continuation
        // bytes. E2 82 AC gives 2, then 0x82, then 0x20AC.
        cp = b & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
          if (i + k >= s.size()) {
            ok = false;
            break;
          }
          unsigned char n = static_cast<unsigned char>(s[i + k]);
          if ((n & 0xC0) != 0x80) {
            ok = false;
            break;
          }
          cp = (cp << 6) | (n & 0x3F);
        }
      }
      if (ok) {
        len = static_cast<std::size_t>(extra) + 1;
      } else {
        // len stays 1, so only this byte is consumed and decoding resumes at the next one.
        cp = b;  // not UTF-8: a Latin-1 byte
      }
    }
    i += len;
    unsigned char ch = 0;
    if (cp < 0x80 && cp >= 0x20 && cp != 0x7F) {
      out.push_back(static_cast<char>(cp));
    } else if (cp == '\t' || cp == '\n' || cp == '\r') {
      out.push_back(' ');
      // A line break turned into a blank counts as a change, a tab does not.
      if (cp != '\t' && changed) ++*changed;
    } else if (platform::UnicodeToCp437(cp, &ch)) {
      // Tried before the folds, so a letter the code page has keeps its accent and is not counted
      // as changed.
      out.push_back(static_cast<char>(ch));
    } else if (char base = FoldLatin(cp)) {
      out.push_back(base);
      if (changed) ++*changed;
    } else if (const char* plain = FoldPunctuation(cp)) {
      // The plain form can be longer than one character, as "..." is, but counts as one change.
      out += plain;
      if (changed) ++*changed;
    } else {
      out.push_back('?');
      if (changed) ++*changed;
    }
  }
  return out;
}

// Only A to Z are lowered and other bytes pass unchanged: "Total_Time" and "total time" both
// become "totaltime".
std::string HeaderKey(std::string_view name) {
  std::string key;
  for (char c : name) {
    if (c == ' ' || c == '_' || c == '\t') continue;
    key.push_back((c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c);
  }
  return key;
}

namespace {

// Whether a spreadsheet would take a cell beginning so for a formula.
bool FormulaStart(std::string_view text, std::size_t* apostrophes) {
  std::size_t n = 0;
  while (n < text.size() && text[n] == '\'') ++n;
  *apostrophes = n;
  // A text that is empty or all apostrophes has nothing a spreadsheet would evaluate.
  if (n == text.size()) return false;
  char c = text[n];
  return c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\r';
}

}  // namespace

std::string CsvCellFromText(std::string_view text) {
  std::size_t apostrophes = 0;
  if (!FormulaStart(text, &apostrophes)) return std::string(text);
  return "'" + std::string(text);
}

std::string CsvTextFromCell(std::string_view cell) {
  std::size_t apostrophes = 0;
  // A formula-like cell without an apostrophe, such as a plain "-5", is returned whole; only an
  // apostrophe that CsvCellFromText would have added is taken off.
  if (!FormulaStart(cell, &apostrophes) || apostrophes == 0) return std::string(cell);
  return std::string(cell.substr(1));
}

std::string Trim(std::string_view t) {
  std::size_t a = 0, b = t.size();
  while (a < b && (t[a] == ' ' || t[a] == '\t')) ++a;
  while (b > a && (t[b - 1] == ' ' || t[b - 1] == '\t')) --b;
  return std::string(t.substr(a, b - a));
}

// The separator decides the order of the parts: "2024-05-01" starts with the year, "5/1/2024" with
// the month and "1.5.2024" with the day; all three are the first of May. When the answer is false,
// *day is left as it was.
bool ParseCsvDate(std::string_view text, std::int32_t* day) {
  std::string s = Trim(text);
  if (s.empty()) {
    *day = -1;
    return true;
  }
  std::size_t p = 0;
  long a = 0, b = 0, c = 0;
  int na = 0, nc = 0;
  if (!Digits(s, &p, 4, &a, &na) || p >= s.size()) return false;
  char sep = s[p++];
  if (sep != '-' && sep != '/' && sep != '.') return false;
  // Both separators must be the same, so "2024-05/01" is refused.
  if (!Digits(s, &p, 2, &b, nullptr) || p >= s.size() || s[p++] != sep) return false;
  if (!Digits(s, &p, 4, &c, &nc)) return false;
  // Whatever follows a date must be a time of day, after a blank or a "T".
  if (p < s.size() && s[p] != ' ' && s[p] != 'T') return false;
  int month, dayOfMonth, year;
  if (sep == '-') {
    if (na != 4 || nc > 2) return false;
    year = static_cast<int>(a);
    month = static_cast<int>(b);
    dayOfMonth = static_cast<int>(c);
  } else {
    if (na > 2 || (nc != 4 && nc != 2)) return false;
    year = nc == 2 ? ui::ExpandTwoDigitYear(static_cast<int>(c)) : static_cast<int>(c);
    if (sep == '/') {
      month = static_cast<int>(a);
      dayOfMonth = static_cast<int>(b);
    } else {
      dayOfMonth = static_cast<int>(a);
      month = static_cast<int>(b);
    }
  }
  if (!ValidDate(month, dayOfMonth, year)) return false;
  *day = ui::DateToDays(month, dayOfMonth, year);
  return true;
}

bool ParseCsvDuration(std::string_view text, std::int32_t* minutes) {
  std::string s = Trim(text);
  *minutes = 0;
  if (s.empty()) return true;
  std::size_t p = 0;
  bool negative = s[0] == '-';
  if (negative) ++p;
  long whole = 0;
  int n = 0;
  // A failure is not final yet, because ".5" has no whole part. With more than six digits the
  // position rests on a digit, so the last branch below refuses the text.
  bool haveWhole = Digits(s, &p, 6, &whole, &n);
  long total = 0;
  if (p < s.size() && s[p] == ':') {
    ++p;
    long mins = 0;
    int nm = 0;
    if (!haveWhole || !Digits(s, &p, 2, &mins, &nm) || nm != 2 || mins > 59) return false;
    total = whole * 60 + mins;
  } else if (p < s.size() && (s[p] == '.' || s[p] == ',')) {
    ++p;
    // The fraction of an hour, to the nearest minute (half away from zero).
    long frac = 0, scale = 1;
    int digits = 0;
    while (p < s.size() && IsDigit(s[p])) {
      // Digits past the sixth are read but not used, which keeps the products below small enough
      // for a 32-bit long.
      if (digits < 6) {
        frac = frac * 10 + (s[p] - '0');
        scale *= 10;
      }
      ++digits;
      ++p;
    }
    if (!haveWhole && digits == 0) return false;
    // Adding half the divisor rounds to the nearest minute: "1.5" gives frac 5 and scale 10, (600
    // + 10) / 20 = 30, so 90 minutes in all.
    total = whole * 60 + (frac * 60 * 2 + scale) / (2 * scale);
  } else {
    if (!haveWhole) return false;
    total = whole * 60;
  }
  // The sign is applied after rounding, so negative values mirror positive ones, and "-0:30" keeps
  // its sign although its whole part is 0.
  if (negative) total = -total;
  if (p != s.size() || total > kCsvMostMinutes || total < kCsvLeastMinutes) return false;
  *minutes = static_cast<std::int32_t>(total);
  return true;
}

bool ParseCsvCount(std::string_view text, std::int32_t* count) {
  std::string s = Trim(text);
  *count = 0;
  if (s.empty()) return true;
  std::size_t p = 0;
  bool negative = s[0] == '-';
  if (negative) ++p;
  long v = 0;
  // At least one digit is needed and nothing may follow, so "-" and "12.0" are refused.
  if (!Digits(s, &p, 5, &v, nullptr) || p != s.size()) return false;
  if (negative) v = -v;
  if (v > kCsvMostCount || v < kCsvLeastCount) return false;
  *count = static_cast<std::int32_t>(v);
  return true;
}

bool ParseCsvTime(std::string_view text, std::int32_t* seconds) {
  std::string s = Trim(text);
  *seconds = -1;
  if (s.empty()) return true;
  // Drops a date in front by keeping what follows the last blank or "T": "2024-05-01T14:30"
  // becomes "14:30".
  std::size_t blank = s.find_last_of(" T");
  if (blank != std::string::npos) s = s.substr(blank + 1);
  std::size_t p = 0;
  long h = 0, m = 0, sec = 0;
  int nh = 0;
  if (!Digits(s, &p, 4, &h, &nh)) return false;
  if (p == s.size()) {
    // Without a colon exactly four digits are needed, because "930" could be split in two ways.
    // "1430" is split into 14 and 30.
    if (nh != 4) return false;  // HHMM
    m = h % 100;
    h /= 100;
  } else {
    if (s[p++] != ':' || nh > 2) return false;
    int nm = 0;
    if (!Digits(s, &p, 2, &m, &nm) || nm != 2) return false;
    if (p < s.size()) {
      int ns = 0;
      if (s[p++] != ':' || !Digits(s, &p, 2, &sec, &ns) || ns != 2 || p != s.size()) return false;
    }
  }
  if (h > 23 || m > 59 || sec > 59) return false;
  *seconds = ui::TimeToSeconds(static_cast<int>(h), static_cast<int>(m), static_cast<int>(sec));
  return true;
}

bool ParseCsvBool(std::string_view text, bool* value) {
  // HeaderKey serves here to ignore case, so "YES" and "Yes" match "yes".
  std::string k = HeaderKey(Trim(text));
  if (k.empty() || k == "no" || k == "false" || k == "0" || k == "n") {
    *value = false;
    return true;
  }
  if (k == "yes" || k == "true" || k == "1" || k == "x" || k == "y") {
    *value = true;
    return true;
  }
  return false;
}

std::string FormatHoursMinutes(std::int32_t minutes) {
  char buf[24];
  bool neg = minutes < 0;
  long v = neg ? -static_cast<long>(minutes) : minutes;
  // The sign is printed apart from the hours, since -30 minutes has 0 hours and would otherwise
  // lose it.
  std::snprintf(buf, sizeof buf, "%s%ld:%02ld", neg ? "-" : "", v / 60, v % 60);
  return buf;
}

// 100 minutes give (20000 + 60) / 120 = 167, written "1.67", which ParseCsvDuration reads back as
// 100. A hundredth of an hour is 0.6 minutes, so the rounding is off by at most 0.3 and the minute
// survives the round trip.
std::string FormatDecimalHours(std::int32_t minutes) {
  if (minutes == 0) return "";
  bool neg = minutes < 0;
  long v = neg ? -static_cast<long>(minutes) : minutes;
  // Hundredths of an hour, rounded half away from zero.
  long hundredths = (v * 100 * 2 + 60) / 120;
  char buf[24];
  std::snprintf(buf, sizeof buf, "%s%ld.%02ld", neg ? "-" : "", hundredths / 100, hundredths % 100);
  return buf;
}

std::string FormatClock(std::int32_t seconds) {
  // Negative means no time, the -1 that ParseCsvTime gives for an empty cell.
  if (seconds < 0) return "";
  int h, m, s;
  ui::SecondsToTime(seconds, &h, &m, &s);
  char buf[16];
  if (s != 0) {
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", h, m, s);
  } else {
    std::snprintf(buf, sizeof buf, "%02d:%02d", h, m);
  }
  return buf;
}

}  // namespace exchange
