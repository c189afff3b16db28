#include "ui/format.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/real48.h"
#include "platform/text.h"
#include "ui/dates.h"

namespace ui {

namespace {

// Copies byte by byte because a field in a packed record may sit at an address that does not suit
// T; reading through a cast pointer would be undefined there.
template <typename T>
T Load(const void* variable) {
  T value;
  std::memcpy(&value, variable, sizeof value);
  return value;
}

// Writes exactly sizeof(T) bytes, so the type of the argument decides how much of the record is
// overwritten. Callers cast to the variable's own width; a wider type would run into the next
// field.
template <typename T>
void Store(void* variable, T value) {
  std::memcpy(variable, &value, sizeof value);
}

// The value of a 6-byte real as the shortest decimal that converts back to the same
// 6-byte real, so that a stored 12.345 is rounded as 12.345 and not as its binary
// neighbour.
double RealValue(const void* variable) {
  platform::Real48 stored;
  std::memcpy(&stored, variable, sizeof stored);
  double value = platform::FromReal48(stored);
  // Zero and non-finite values have no digits to search for and go back unchanged.
  if (!std::isfinite(value) || value == 0) return value;
  // In scientific form the precision counts digits after the first, so the loop tries 1 to 17
  // significant digits and stops at the shortest that fits. A stored 12.345 fails as 1e+01 and the
  // next few, and matches at precision 4 as 1.2345e+01.
  for (int precision = 0; precision < 17; ++precision) {
    char buffer[64];
    auto written = std::to_chars(buffer, buffer + sizeof buffer, value,
                                 std::chars_format::scientific, precision);
    double candidate = 0;
    if (std::from_chars(buffer, written.ptr, candidate).ec != std::errc()) break;
    platform::Real48 back = platform::ToReal48(candidate);
    // The comparison is on the stored six bytes, not on the doubles: the candidate usually differs
    // from value as a double, and what counts is that it would be stored identically.
    if (std::memcmp(back.bytes, stored.bytes, sizeof stored.bytes) == 0) return candidate;
  }
  return value;
}

std::string Stars(int width) { return std::string(width > 0 ? width : 0, '*'); }

bool Contains(std::string_view text, char ch) { return text.find(ch) != std::string_view::npos; }

// The template characters that take a digit. Anything else, such as a comma or a point, is a
// literal that MergeNumeric leaves in place.
bool IsDigitPosition(char ch) { return ch == '#' || ch == '9' || ch == '*' || ch == '$'; }

// Pads to at least two characters but never cuts, so 7 gives "07" and 123 stays "123".
std::string TwoDigits(std::int64_t value) {
  std::string text = std::to_string(value);
  if (text.size() < 2) text.insert(0, 2 - text.size(), '0');
  return text;
}

// Cut from the left or padded with blanks on the left.
std::string RightAlign(std::string text, int width) {
  if (width < 0) width = 0;
  std::size_t w = static_cast<std::size_t>(width);
  if (text.size() > w) return text.substr(text.size() - w);
  text.insert(0, w - text.size(), ' ');
  return text;
}

// The decimal text of a value that is not negative, rounded half away from zero at the
// given number of decimals. The rounding works on the shortest decimal text that reads
// back as the same double, so 0.15 rounds to 0.2 as a user expects, not to the binary
// neighbour's 0.1.
std::string DecimalText(double value, int decimals) {
  if (decimals < 0) decimals = 0;
  // Fixed notation of a double needs at most a little over 300 characters, for the very large as
  // well as the very small, so 400 holds the shortest text of any finite value.
  char buffer[400];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  std::string text = result.ec == std::errc() ? std::string(buffer, result.ptr) : "0";
  std::size_t point = text.find('.');
  std::string whole = text.substr(0, point);
  std::string frac = point == std::string::npos ? "" : text.substr(point + 1);
  std::size_t d = static_cast<std::size_t>(decimals);
  // Only the first dropped digit decides, which is enough for rounding halves up. 0.15 at one
  // decimal has the fraction "15", the dropped digit is '5', and the result is 0.2.
  bool roundUp = frac.size() > d && frac[d] >= '5';
  if (frac.size() < d) frac.append(d - frac.size(), '0');
  frac.resize(d);
  std::string digits = whole + frac;
  // Adds one to the last kept digit and carries to the left across the point, which is why whole
  // and fraction were joined. 9.96 at one decimal keeps "99", turns it into "00" and gains a
  // leading 1, giving "100" and so "10.0".
  if (roundUp) {
    std::size_t i = digits.size();
    while (i > 0) {
      --i;
      if (digits[i] == '9') {
        digits[i] = '0';
      } else {
        ++digits[i];
        break;
      }
      if (i == 0) digits.insert(0, 1, '1');
    }
  }
  // Measured after the carry, since the carry may have made the whole part one digit longer; the
  // fraction still has exactly d digits.
  std::size_t wholeLength = digits.size() - d;
  if (d == 0) return digits;
  return digits.substr(0, wholeLength) + "." + digits.substr(wholeLength);
}

// Digits merged into a numeric template from the right; *unplaced counts the digits that
// found no digit position.
std::string MergeNumeric(std::string_view digits, std::string_view tmpl, int* unplaced) {
  std::string out(tmpl);
  std::size_t next = digits.size();
  for (std::size_t i = tmpl.size(); i > 0; --i) {
    std::size_t at = i - 1;
    char ch = tmpl[at];
    // While digits remain, literals between them keep their template character and use up no
    // digit.
    if (next > 0) {
      if (IsDigitPosition(ch)) out[at] = digits[--next];
      continue;
    }
    // Past the last digit a comma is treated like the character left of the comma run, so no
    // separator stands in front of the number. In "#,##9" the digits "234" fill the last three
    // places, and the comma follows the '#' before it and becomes a blank.
    if (ch == ',') {
      std::size_t left = at;
      while (left > 0 && tmpl[left - 1] == ',') --left;
      if (left > 0) ch = tmpl[left - 1];
    }
    if (ch == '#') {
      out[at] = ' ';
    } else if (ch == '9') {
      // A '9' position shows a leading zero where '#' shows a blank, so "7" in "##9" gives "  7"
      // and in "999" gives "007".
      out[at] = '0';
    } else {
      out[at] = ch;
    }
  }
  *unplaced = static_cast<int>(next);
  return out;
}

// Each '~' takes one character and other template characters are literals. Text beyond the last
// '~' is dropped and spare positions become blanks. "123" in "~~-~~" gives "12-3 " from the left
// and " 1-23" from the right. An empty template returns the text whole.
std::string MergeText(std::string_view text, std::string_view tmpl, bool fromRight) {
  if (tmpl.empty()) return std::string(text);
  std::string out(tmpl);
  std::size_t used = 0;
  for (std::size_t k = 0; k < tmpl.size(); ++k) {
    std::size_t at = fromRight ? tmpl.size() - 1 - k : k;
    if (tmpl[at] != '~') continue;
    if (used < text.size()) {
      out[at] = fromRight ? text[text.size() - 1 - used] : text[used];
      ++used;
    } else {
      out[at] = ' ';
    }
  }
  return out;
}

// For a negative value the DB suffix wins over both the parentheses and the minus sign. CR goes on
// anything not negative, zero included. The dollar sign is put in last and therefore stands
// outermost, as in "$(12.00)".
std::string Decorate(std::string text, bool negative, PictureFunctions functions) {
  std::string prefix, suffix;
  if (negative) {
    prefix = "-";
    if (functions & kFnParens) {
      prefix = "(";
      suffix = ")";
    }
    if (functions & kFnDebit) {
      prefix.clear();
      suffix = "DB";
    }
  } else if (functions & kFnCredit) {
    suffix = "CR";
  }
  if (functions & kFnDollar) prefix.insert(0, "$");
  return prefix + text + suffix;
}

// Leading blanks off, sign decoration, asterisks when too long, right-aligned unless B.
std::string FinishNumber(std::string text, bool negative, int width, PictureFunctions functions) {
  // Blanks left by unused template positions go first, so that the sign touches the number: "
  // 12" becomes "-12" and not "-   12".
  std::size_t first = text.find_first_not_of(' ');
  text.erase(0, first == std::string::npos ? text.size() : first);
  text = Decorate(std::move(text), negative, functions);
  // Callers pass a row of asterisks when the digits did not fit the template. Undecorated it is
  // exactly width long and passes; with a sign or suffix it is too long and is replaced by a clean
  // row here.
  if (static_cast<int>(text.size()) > width) return Stars(width);
  if (functions & kFnLeft) return text;
  return RightAlign(std::move(text), width);
}

// Negates in unsigned arithmetic, because the lowest int64 has no positive counterpart and
// negating it as a signed number would overflow.
std::uint64_t Magnitude(std::int64_t value) {
  return value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
}

std::string DisplayInteger(std::int64_t value, int width, PictureFunctions functions,
                           std::string_view tmpl) {
  // The blank form is an empty string, not width blanks; a caller that needs a full column pads
  // it, as FormatLong does.
  if ((functions & kFnBlankZero) && value == 0) return "";
  std::string digits = std::to_string(Magnitude(value));
  std::string text = digits;
  if (!tmpl.empty()) {
    int unplaced = 0;
    text = MergeNumeric(digits, tmpl, &unplaced);
    if (unplaced > 0) text = Stars(width);
  }
  return FinishNumber(std::move(text), value < 0, width, functions);
}

std::string DisplayReal(double value, int width, int decimals, PictureFunctions functions,
                        std::string_view tmpl) {
  if (!std::isfinite(value)) return Stars(width);
  if ((functions & kFnBlankZero) && value == 0) return "";
  std::string text;
  if (!tmpl.empty()) {
    // With a template the number of decimals comes from its digit positions after the point, and
    // the decimals argument is not used. "##9.99" has two, so 3.5 becomes "3.50", then "350"
    // without its point, and merges to "  3.50" with the template's own point.
    int places = 0;
    std::size_t point = tmpl.find('.');
    if (point != std::string_view::npos) {
      for (std::size_t i = point + 1; i < tmpl.size(); ++i) places += IsDigitPosition(tmpl[i]);
    }
    std::string digits = DecimalText(std::fabs(value), places);
    if (std::size_t dot = digits.find('.'); dot != std::string::npos) digits.erase(dot, 1);
    int unplaced = 0;
    text = MergeNumeric(digits, tmpl, &unplaced);
    if (unplaced > 0) text = Stars(width);
  } else {
    text = DecimalText(std::fabs(value), decimals);
  }
  return FinishNumber(std::move(text), value < 0, width, functions);
}

// Leaves out the template and all decoration except a minus sign, because ReadReal would not
// understand a number shown as "DB" or in parentheses. The result is not padded.
std::string EditReal(double value, int width, int decimals) {
  if (!std::isfinite(value)) return Stars(width);
  std::string text = DecimalText(std::fabs(value), decimals);
  if (value < 0) text.insert(0, "-");
  if (static_cast<int>(text.size()) > width) return Stars(width);
  return text;
}

// Gives the size only; the sign is dropped and must be added by the caller. Both 90 and -90 give
// "1:30".
std::string HoursMinutes(std::int32_t minutes) {
  std::uint64_t magnitude = Magnitude(minutes);
  return std::to_string(magnitude / 60) + ":" +
         TwoDigits(static_cast<std::int64_t>(magnitude % 60));
}

std::string DisplayDuration(std::int32_t minutes, int width, int decimals,
                            PictureFunctions functions, std::string_view tmpl) {
  // Without an M in the template the duration is shown as decimal hours: 90 minutes at two
  // decimals is "1.50". The template is not handed on, so the decimals argument sets the places.
  if (!Contains(tmpl, 'M')) return DisplayReal(minutes / 60.0, width, decimals, functions, "");
  // In the hours and minutes form zero is blank whether or not the Z function is set.
  if (minutes == 0) return "";
  std::string text = Decorate(HoursMinutes(minutes), minutes < 0, functions);
  if (static_cast<int>(text.size()) > width) return Stars(width);
  if (functions & kFnLeft) return text;
  return RightAlign(std::move(text), width);
}

std::string DisplayDate(std::int32_t days, bool century) {
  if (days < 0) return "";
  int month = 0, day = 0, year = 0;
  DaysToDate(days, &month, &day, &year);
  // The second modulo keeps the result in 0 to 99 for a negative year too, since % in C++ takes
  // the sign of the left operand.
  if (!century) year = (year % 100 + 100) % 100;
  std::string yearText = std::to_string(year);
  std::size_t digits = year > 100 ? 4 : 2;
  if (yearText.size() < digits) yearText.insert(0, digits - yearText.size(), '0');
  return TwoDigits(month) + "/" + TwoDigits(day) + "/" + yearText;
}

// The edit form of a date: as shown, unless its two-digit year would read back in another
// century; then with all four digits, so that editing the day keeps the year.
std::string EditDate(std::int32_t days, bool century) {
  if (days < 0 || century) return DisplayDate(days, century);
  int month = 0, day = 0, year = 0;
  DaysToDate(days, &month, &day, &year);
  // The century is shown when expanding the two digits does not lead back to the stored year. If
  // the window turns 35 into 2035, a stored 1935 is offered with four digits and a stored 2035
  // with two.
  return DisplayDate(days, ExpandTwoDigitYear((year % 100 + 100) % 100) != year);
}

std::string DisplayTime(std::int32_t seconds, std::string_view tmpl) {
  if (seconds < 0) return "";
  int hours = 0, minutes = 0, secs = 0;
  SecondsToTime(seconds, &hours, &minutes, &secs);
  std::string suffix;
  if (!Contains(tmpl, 'M')) {
    // The suffix must be chosen before the hour is folded, as 13 becomes 1 just below. Hour 0
    // reads 12 AM, hour 12 stays 12 PM, and 13 reads 1 PM.
    suffix = hours >= 12 ? " PM" : " AM";
    if (hours > 12) hours -= 12;
    if (hours == 0) hours = 12;
  }
  std::string text = TwoDigits(hours) + ":" + TwoDigits(minutes);
  if (Contains(tmpl, 'S')) text += ":" + TwoDigits(secs);
  return text + suffix;
}

// A byte that is neither 0 nor 1 shows as nothing. The words have no separate edit form:
// ParseValue looks for a Y or a T, which "Yes" and "True" contain and "No" and "False" do not.
std::string DisplayLogical(std::uint8_t flag, std::string_view tmpl) {
  bool yesNo = Contains(tmpl, 'Y');
  if (flag == 1) return yesNo ? "Yes" : "True";
  if (flag == 0) return yesNo ? "No" : "False";
  return "";
}

std::string TextOf(const void* variable, int capacity) {
  const unsigned char* bytes = static_cast<const unsigned char*>(variable);
  int length = bytes[0];
  if (capacity < 0) capacity = 0;
  // The length byte comes from the record itself, so it is capped at the capacity before that many
  // characters are read.
  if (length > capacity) length = capacity;
  return std::string(reinterpret_cast<const char*>(bytes + 1), static_cast<std::size_t>(length));
}

// Drops everything except digits and the allowed characters, which lets the readers accept grouped
// or decorated input: "1,234" becomes "1234".
std::string Collect(std::string_view text, std::string_view allowed) {
  std::string out;
  for (char ch : text) {
    if ((ch >= '0' && ch <= '9') || Contains(allowed, ch)) out += ch;
  }
  return out;
}

// A decimal integer, optionally negative, and nothing else; anything else reads as 0.
std::int64_t ReadInteger(std::string_view text) {
  std::int64_t value = 0;
  const char* first = text.data();
  const char* last = first + text.size();
  auto result = std::from_chars(first, last, value);
  // Leftover characters count as a failure, so "12-3" is 0 and not 12. Empty text and numbers
  // beyond 64 bits end here as well.
  if (result.ec != std::errc() || result.ptr != last) return 0;
  return value;
}

// The number in a part of a typed text, from its "-" and digit characters.
std::int64_t NumberIn(std::string_view part) { return ReadInteger(Collect(part, "-")); }

// A value out of range becomes 0, not the nearest limit.
std::int32_t ClampToLong(std::int64_t value) {
  if (value > std::numeric_limits<std::int32_t>::max() ||
      value < std::numeric_limits<std::int32_t>::min()) {
    return 0;
  }
  return static_cast<std::int32_t>(value);
}

double ReadReal(std::string_view text) {
  std::string number = Collect(text, "-.");
  if (!number.empty() && number[0] == '-') {
    // The extra zero gives text without digits something to parse: an empty string becomes "0" and
    // a lone "-" becomes "-0". It goes behind a leading minus so that the sign stays first, as in
    // "-0.5" for "-.5".
    number.insert(1, "0");
  } else {
    number.insert(0, "0");
  }
  double value = 0;
  const char* first = number.data();
  const char* last = first + number.size();
  auto result = std::from_chars(first, last, value, std::chars_format::fixed);
  if (result.ec != std::errc() || result.ptr != last) return 0;
  return value;
}

int DigitCount(std::string_view text) {
  int count = 0;
  for (char ch : text) count += ch >= '0' && ch <= '9';
  return count;
}

// A year as typed: one or two digits take the century of the window, more are kept.
int FullYear(std::int64_t year, std::string_view typed) {
  // The typed digits are counted as well as the value checked, so "85" is expanded through the
  // window while "0085" stays the year 85.
  if (year >= 0 && year < 100 && DigitCount(typed) <= 2) {
    return ExpandTwoDigitYear(static_cast<int>(year));
  }
  return static_cast<int>(year);
}

// A typed date cut into its numbers, without touching the default year.
struct TypedDate {
  bool empty = false;  // no date: blank, or numbers adding up to 0 or less
  bool today = false;
  std::int64_t month = 0;
  std::int64_t day = 0;
  int year = 0;
  int yearDigits = 0;  // as typed; 0 when the default year was taken
};

TypedDate CutDate(std::string_view text) {
  TypedDate date;
  if (text.empty()) {
    date.empty = true;
    return date;
  }
  // A T anywhere in the text means today and is tested before any number is read.
  if (Contains(text, 'T') || Contains(text, 't')) {
    date.today = true;
    return date;
  }
  std::size_t slash1 = text.find('/');
  std::size_t slash2 = slash1 == std::string_view::npos ? slash1 : text.find('/', slash1 + 1);
  std::string_view monthPart = text.substr(0, slash1);
  std::string_view dayPart, yearPart;
  // Without a second slash the count computed here is a huge number, and substr then simply takes
  // the rest of the text.
  if (slash1 != std::string_view::npos) dayPart = text.substr(slash1 + 1, slash2 - slash1 - 1);
  if (slash2 != std::string_view::npos) yearPart = text.substr(slash2 + 1);
  // Numbers past the size of any calendar value are garbage: they read as 0.
  auto part = [](std::string_view p) {
    std::int64_t n = NumberIn(p);
    // Cutting off at six digits also keeps the sum below and the later casts to int within range.
    return n > 999999 || n < -999999 ? 0 : n;
  };
  date.month = part(monthPart);
  date.day = part(dayPart);
  // A second slash with nothing usable after it counts as no year, so "3/15/" takes the default
  // year just like a text without slashes.
  bool yearTyped = !Collect(yearPart, "-").empty();
  std::int64_t year = yearTyped ? part(yearPart) : 0;
  if (date.month + date.day + year <= 0) {
    date.empty = true;
    return date;
  }
  if (yearTyped) {
    date.year = FullYear(year, yearPart);
    date.yearDigits = DigitCount(yearPart);
  } else if (slash1 != std::string_view::npos && slash2 == std::string_view::npos) {
    // With a single slash the second number is the year and the day becomes the first: "3/98" is 1
    // March of the year that 98 expands to.
    date.year = FullYear(date.day, dayPart);
    date.yearDigits = DigitCount(dayPart);
    date.day = 1;
  } else {
    date.year = DefaultYear();
  }
  return date;
}

std::int32_t ReadDate(std::string_view text) {
  TypedDate date = CutDate(text);
  if (date.empty) return -1;
  if (date.today) return Today();
  // The year is remembered before the conversion and whatever its outcome, so the next date typed
  // without a year uses it. Blank and today return earlier and leave the default alone.
  SetDefaultYear(date.year);
  return DateToDays(static_cast<int>(date.month), static_cast<int>(date.day), date.year);
}

}  // namespace

const char* DateTextFault(std::string_view text) {
  std::size_t end = text.find_last_not_of(' ');
  text = end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
  TypedDate date = CutDate(text);
  if (date.empty || date.today) return nullptr;
  return CalendarDateFault(date.month, date.day, date.year, date.yearDigits);
}

bool IsCalendarDateText(std::string_view text) { return DateTextFault(text) == nullptr; }

namespace {

std::int32_t ReadTime(std::string_view text) {
  if (text.empty()) return -1;
  // When both letters occur, A wins. They are looked for anywhere in the text, so the suffix needs
  // no blank in front.
  bool am = Contains(text, 'A') || Contains(text, 'a');
  bool pm = !am && (Contains(text, 'P') || Contains(text, 'p'));
  std::int64_t parts[3] = {0, 0, 0};
  std::size_t start = 0;
  // A text ending in a colon leaves start equal to the size; substr allows that and gives an empty
  // part, which reads as 0.
  for (int i = 0; i < 3 && start <= text.size(); ++i) {
    std::size_t colon = text.find(':', start);
    std::int64_t n =
        NumberIn(text.substr(start, colon == std::string_view::npos ? colon : colon - start));
    parts[i] = n < 0 ? -n : n;
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  std::int64_t hours = parts[0], minutes = parts[1], seconds = parts[2];
  // Too large parts are cut to their limit and not refused: "25:70" becomes 23:59. With a suffix
  // the hour stops at 12, and the two lines further down then make 12 AM hour 0 and add 12 to 1
  // through 11 PM.
  std::int64_t maxHours = am || pm ? 12 : 23;
  if (hours > maxHours) hours = maxHours;
  if (minutes > 59) minutes = 59;
  if (seconds > 59) seconds = 59;
  if (am && hours == 12) hours = 0;
  if (pm && hours >= 1 && hours <= 11) hours += 12;
  return TimeToSeconds(static_cast<int>(hours), static_cast<int>(minutes),
                       static_cast<int>(seconds));
}

std::int32_t ReadDuration(std::string_view text) {
  if (text.empty()) return 0;
  std::size_t colon = text.find(':');
  if (colon != std::string_view::npos) {
    // The sign is taken from the whole text and left out of the parts. Had it stayed with the
    // hours, "-0:30" would lose it, because minus zero hours is just zero; here it gives -30.
    bool negative = Contains(text, '-');
    std::int64_t hours = ReadInteger(Collect(text.substr(0, colon), ""));
    std::string_view rest = text.substr(colon + 1);
    std::int64_t minutes = ReadInteger(Collect(rest.substr(0, rest.find(':')), ""));
    if (minutes > 59) minutes = 59;
    // Keeps the multiplication from overflowing. The largest hour count let through is 35791394,
    // which with 59 minutes is 2147483699, still just over the 32-bit range, so ClampToLong is
    // needed as well.
    if (hours > std::numeric_limits<std::int32_t>::max() / 60) return 0;
    std::int64_t total = hours * 60 + minutes;
    return ClampToLong(negative ? -total : total);
  }
  // Decimal hours are rounded to the nearest minute: "1.5" gives 90 and "1.33", which is 79.8
  // minutes, gives 80.
  double minutes = std::round(ReadReal(text) * 60.0);
  if (!std::isfinite(minutes) || minutes > std::numeric_limits<std::int32_t>::max() ||
      minutes < std::numeric_limits<std::int32_t>::min()) {
    return 0;
  }
  return static_cast<std::int32_t>(minutes);
}

}  // namespace

// Splits at the first blank: "@Z$ ##9.99" gives the blank-zero and dollar flags and the template
// "##9.99". Without a blank the template is empty, and letters that have no flag are passed over.
// A text that does not begin with "@" stays whole as the template, with no flags set.
void SplitPicture(std::string* picture, PictureFunctions* functions) {
  *functions = 0;
  const std::string& pic = *picture;
  if (pic.size() < 2 || pic[0] != '@') return;
  std::size_t i = 1;
  for (; i < pic.size() && pic[i] != ' '; ++i) {
    char ch = pic[i];
    ch = platform::AsciiUpper(ch);
    switch (ch) {
      case 'C':
        *functions |= kFnCredit;
        break;
      case 'X':
        *functions |= kFnDebit;
        break;
      case '(':
        *functions |= kFnParens;
        break;
      case 'B':
        *functions |= kFnLeft;
        break;
      case 'Z':
        *functions |= kFnBlankZero;
        break;
      case '$':
        *functions |= kFnDollar;
        break;
      case 'R':
        *functions |= kFnRightFill;
        break;
      case '!':
        *functions |= kFnUpper;
        break;
      case 'A':
        *functions |= kFnAlpha;
        break;
      case '9':
        *functions |= kFnDigits;
        break;
      case '#':
        *functions |= kFnNumeric;
        break;
      case 'N':
        *functions |= kFnAlnum;
        break;
      default:
        break;
    }
  }
  *picture = i < pic.size() ? pic.substr(i + 1) : std::string();
}

std::string FormatValue(const void* variable, int kind, int width, int decimals,
                        PictureFunctions functions, std::string_view tmpl, bool editing,
                        int capacity) {
  if (variable == nullptr) return "";
  switch (kind) {
    case kKindByte:
    case kKindShort:
    case kKindLong: {
      std::int64_t value = kind == kKindByte    ? Load<std::int8_t>(variable)
                           : kind == kKindShort ? Load<std::int16_t>(variable)
                                                : Load<std::int32_t>(variable);
      if (!editing) return DisplayInteger(value, width, functions, tmpl);
      // The edit form of an integer ignores template and functions, so what the user edits is only
      // digits and a minus sign.
      std::string text = std::to_string(value);
      return static_cast<int>(text.size()) > width ? Stars(width) : text;
    }
    case kKindLogical:
      return DisplayLogical(Load<std::uint8_t>(variable), tmpl);
    case kKindReal: {
      double value = RealValue(variable);
      if (editing) return EditReal(value, width, decimals);
      return DisplayReal(value, width, decimals, functions, tmpl);
    }
    case kKindText: {
      std::string text = TextOf(variable, capacity);
      if (editing) return text;
      return MergeText(text, tmpl, (functions & kFnRightFill) != 0);
    }
    case kKindDate:
      // A C in the template of a date asks for the year with its century.
      if (editing) return EditDate(Load<std::int32_t>(variable), Contains(tmpl, 'C'));
      return DisplayDate(Load<std::int32_t>(variable), Contains(tmpl, 'C'));
    case kKindTime:
      return DisplayTime(Load<std::int32_t>(variable), tmpl);
    case kKindDuration: {
      std::int32_t minutes = Load<std::int32_t>(variable);
      if (!editing) return DisplayDuration(minutes, width, decimals, functions, tmpl);
      if (!Contains(tmpl, 'M')) return EditReal(minutes / 60.0, width, decimals);
      if (minutes == 0) return "";
      // The edit text must read back: a plain minus sign, no other decoration.
      std::string text = (minutes < 0 ? "-" : "") + HoursMinutes(minutes);
      return static_cast<int>(text.size()) > width ? Stars(width) : text;
    }
    default:
      return "";
  }
}

void ParseValue(std::string_view text, void* variable, int kind, int capacity) {
  if (variable == nullptr) return;
  std::size_t end = text.find_last_not_of(' ');
  text = end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
  switch (kind) {
    case kKindByte:
    case kKindShort:
    case kKindLong: {
      std::int32_t value = ClampToLong(ReadInteger(Collect(text, "-")));
      if (kind == kKindByte) {
        Store(variable, static_cast<std::int8_t>(value));
      } else if (kind == kKindShort) {
        Store(variable, static_cast<std::int16_t>(value));
      } else {
        Store(variable, value);
      }
      break;
    }
    case kKindLogical: {
      bool yes =
          Contains(text, 'Y') || Contains(text, 'y') || Contains(text, 'T') || Contains(text, 't');
      Store(variable, static_cast<std::uint8_t>(yes ? 1 : 0));
      break;
    }
    case kKindReal:
      Store(variable, platform::ToReal48(ReadReal(text)));
      break;
    case kKindText: {
      // The count has to fit the single length byte, hence 255 at most whatever the caller allows.
      if (capacity > 255) capacity = 255;
      if (capacity < 0) capacity = 0;
      std::size_t n = text.size() < static_cast<std::size_t>(capacity) ? text.size() : capacity;
      unsigned char* bytes = static_cast<unsigned char*>(variable);
      // Blank input leaves a view with a null pointer, which memcpy may not be given even for zero
      // bytes. Bytes behind the new text keep their old content; the length byte alone marks the
      // end.
      if (n > 0) std::memcpy(bytes + 1, text.data(), n);
      bytes[0] = static_cast<unsigned char>(n);
      break;
    }
    case kKindDate:
      Store(variable, ReadDate(text));
      break;
    case kKindTime:
      Store(variable, ReadTime(text));
      break;
    case kKindDuration:
      Store(variable, ReadDuration(text));
      break;
    // An unknown kind leaves the variable as it was.
    default:
      break;
  }
}

std::string FormatDate(std::int32_t days, int width) {
  if (width < 0) width = 0;
  std::string text = DisplayDate(days, false);
  // Takes out the day together with its slash: "03/15/98" becomes "03" plus "/98". The empty text
  // of a missing date must skip this, as it has no position 5.
  if (width < 8 && !text.empty()) text = text.substr(0, 2) + text.substr(5);
  text.resize(static_cast<std::size_t>(width), ' ');
  return text;
}

std::string FormatLong(std::int32_t value, int width, bool blankZero) {
  if (width > 10) width = 10;
  if (width < 0) width = 0;
  // The ten columns allowed hold every non-negative 32-bit value. -2147483648 needs eleven and
  // comes out as asterisks.
  std::string text = DisplayInteger(value, width, blankZero ? kFnBlankZero : 0, "");
  return RightAlign(std::move(text), width);
}

std::string FormatDuration(std::int32_t minutes, int width, int decimals, bool blankZero,
                           std::string_view tmpl) {
  if (width > 20) width = 20;
  if (width < 0) width = 0;
  std::string text = DisplayDuration(minutes, width, decimals, blankZero ? kFnBlankZero : 0, tmpl);
  // Pads the empty text of a zero duration to the full width, so that columns in a list stay
  // aligned.
  return RightAlign(std::move(text), width);
}

std::string FormatYesNo(bool flag) { return flag ? "Yes" : "No "; }

}  // namespace ui
