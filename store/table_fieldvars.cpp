// Conversion between the stored record (text fields) and the caller's field variables.
// Numbers are parsed and formatted by hand: no locale, no streams, and a scan converts
// tens of fields per record.
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/clock.h"
#include "store/core.h"
#include "store/table.h"
#include "store/table_internal.h"

namespace store {

namespace {

constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

inline bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// Leading blanks skipped, then an optional sign and digits to the end of the field;
// anything else, or a value outside 32 bits, gives 0.
std::int32_t ParseInt(const unsigned char* s, int len) {
  int i = 0;
  for (std::uint64_t w; i + 8 <= len; i += 8) {
    std::memcpy(&w, s + i, 8);
    if (w != 0x2020202020202020ull) break;
  }
  while (i < len && s[i] == ' ') ++i;
  if (i == len) return 0;
  bool negative = false;
  if (s[i] == '-' || s[i] == '+') {
    negative = s[i] == '-';
    ++i;
  }
  if (i == len) return 0;
  std::int64_t value = 0;
  if (len - i <= 9) {  // nine digits cannot leave 32 bits
    for (; i < len; ++i) {
      unsigned char c = s[i];
      if (!IsDigit(c)) return 0;
      value = value * 10 + (c - '0');
    }
  } else {
    for (; i < len; ++i) {
      unsigned char c = s[i];
      if (!IsDigit(c)) return 0;
      value = value * 10 + (c - '0');
      if (value > 2147483648LL) return 0;
    }
  }
  if (negative) value = -value;
  if (value > 2147483647LL) return 0;
  return static_cast<std::int32_t>(value);
}

constexpr std::uint64_t kEachByte = 0x0101010101010101ull;
constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

// The byte just before the digits, XORed with a blank: a blank (or no byte) keeps the
// value, "+" keeps it, "-" negates it, anything else makes it 0.
constexpr auto kSignFactor = [] {
  std::array<std::int8_t, 256> t{};
  t[0] = 1;
  t['+' ^ ' '] = 1;
  t['-' ^ ' '] = -1;
  return t;
}();

// The field's bytes in the high end of the word, the bytes before it cleared.
constexpr std::uint64_t kFieldBytes[8] = {0,
                                          0xFF00000000000000ull,
                                          0xFFFF000000000000ull,
                                          0xFFFFFF0000000000ull,
                                          0xFFFFFFFF00000000ull,
                                          0xFFFFFFFFFF000000ull,
                                          0xFFFFFFFFFFFF0000ull,
                                          0xFFFFFFFFFFFFFF00ull};

// The 8 bytes that end at `end`, little-endian.
inline std::uint64_t LoadWord(const unsigned char* end) {
  std::uint64_t w;
  std::memcpy(&w, end - 8, 8);
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  return w;
}

// ParseInt for a field of 1 to 7 characters whose last 8 bytes, counted back from the
// field's end, lie in the record: `w` is their LoadWord, `field` the kFieldBytes of the
// field's length, and w & field must be w. The 8 bytes are read as
// one word and judged without branches, so a scan over random values does not stall on
// mispredictions. The field has the form blanks [sign] digits exactly when, reading from
// its end, a run of at least one digit is followed by at most one sign or blank and then
// blanks only.
inline std::int32_t ParseShortInt(std::uint64_t w, std::uint64_t field) {
  // Digits become the bytes 0 to 9; bytes from 0x80 up keep their high bit.
  std::uint64_t x = w ^ (0x30 * kEachByte);
  std::uint64_t above9 = (x & ~kHighBits) + 0x76 * kEachByte;  // high bit: low 7 bits > 9
  // The byte before the field (there is one, the field being shorter than the word)
  // stops the run of digits.
  std::uint64_t nonDigit = (above9 | x | ~field) & kHighBits;
  // nonDigit is never 0: the byte before the field is in it.
  int lz = __builtin_clzll(nonDigit);  // 8 x the digits that end the field
  std::uint64_t digitBytes = ~(~std::uint64_t{0} >> lz);
  // What comes before the digits, XORed with blanks: zero bytes are blanks. Only its top
  // byte, the one just before the digits, may be a sign instead. A field without digits
  // converts to 0 whatever it holds, so it needs no test of its own.
  std::uint64_t lead = (w ^ (0x20 * kEachByte)) & field & ~digitBytes;
  int signShift = 56 - lz;
  unsigned sign = static_cast<unsigned>(lead >> signShift) & 0xFF;
  std::uint64_t rest = lead & ~(std::uint64_t{0xFF} << signShift);
  // Digits in string order, most significant in the lowest byte; the bytes below them
  // become leading zeros.
  std::uint64_t d = x & digitBytes;
  d = (d * 2561) >> 8;
  d = ((d & 0x00FF00FF00FF00FFull) * 6553601) >> 16;
  d = ((d & 0x0000FFFF0000FFFFull) * 42949672960001ull) >> 32;
  std::int32_t keep = -static_cast<std::int32_t>(rest == 0);  // all ones or 0
  return static_cast<std::int32_t>(d) * kSignFactor[sign] & keep;
}

// Copies n bytes with 8-byte moves; the last move overlaps the one before.
inline void CopyText(unsigned char* dst, const unsigned char* src, int n) {
  if (n >= 8) {
    std::uint64_t w;
    int i = 0;
    for (; i + 8 < n; i += 8) {
      std::memcpy(&w, src + i, 8);
      std::memcpy(dst + i, &w, 8);
    }
    std::memcpy(&w, src + n - 8, 8);
    std::memcpy(dst + n - 8, &w, 8);
  } else if (n >= 4) {
    std::uint32_t head, tail;
    std::memcpy(&head, src, 4);
    std::memcpy(&tail, src + n - 4, 4);
    std::memcpy(dst, &head, 4);
    std::memcpy(dst + n - 4, &tail, 4);
  } else {
    for (int i = 0; i < n; ++i) dst[i] = src[i];
  }
}

double ScaleByPow10(double m, int e) {
  if (e == 0) return m;
  if (e > 0 && e <= 22) return m * kPow10[e];
  if (e < 0 && e >= -22) return m / kPow10[-e];
  return static_cast<double>(static_cast<long double>(m) * std::pow(10.0L, e));
}

// Leading blanks skipped; then [sign] digits [. digits] [E [sign] digits] filling the
// rest of the field; anything else gives 0.
double ParseReal(const unsigned char* s, int len) {
  int i = 0;
  while (i < len && s[i] == ' ') ++i;
  if (i == len) return 0;
  bool negative = false;
  if (s[i] == '-' || s[i] == '+') {
    negative = s[i] == '-';
    ++i;
  }
  std::uint64_t mantissa = 0;
  int digits = 0, significant = 0, exponent = 0;
  for (; i < len && IsDigit(s[i]); ++i, ++digits) {
    if (significant < 19) {
      mantissa = mantissa * 10 + (s[i] - '0');
      if (mantissa != 0) ++significant;
    } else {
      ++exponent;
    }
  }
  if (i < len && s[i] == '.') {
    for (++i; i < len && IsDigit(s[i]); ++i, ++digits) {
      if (significant < 19) {
        mantissa = mantissa * 10 + (s[i] - '0');
        if (mantissa != 0) ++significant;
        --exponent;
      }
    }
  }
  if (digits == 0) return 0;
  if (i < len && (s[i] == 'E' || s[i] == 'e')) {
    ++i;
    bool expNegative = false;
    if (i < len && (s[i] == '-' || s[i] == '+')) {
      expNegative = s[i] == '-';
      ++i;
    }
    if (i == len) return 0;
    int e = 0;
    for (; i < len && IsDigit(s[i]); ++i)
      if (e < 10000) e = e * 10 + (s[i] - '0');
    exponent += expNegative ? -e : e;
  }
  if (i != len) return 0;
  double value = ScaleByPow10(static_cast<double>(mantissa), exponent);
  if (!std::isfinite(value)) return 0;
  return negative ? -value : value;
}

// Decimal digits of v into the end of buf; returns the start.
inline char* FormatUnsigned(std::uint64_t v, char* end) {
  do {
    *--end = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  return end;
}

// Right-aligned in the field; a text wider than the field keeps its first `len` characters.
void StoreRightAligned(const char* text, int textLen, unsigned char* field, int len) {
  if (textLen >= len) {
    std::memcpy(field, text, static_cast<std::size_t>(len));
    return;
  }
  std::memset(field, ' ', static_cast<std::size_t>(len - textLen));
  std::memcpy(field + (len - textLen), text, static_cast<std::size_t>(textLen));
}

void FormatInt(std::int32_t value, unsigned char* field, int len) {
  char buf[16];
  char* end = buf + sizeof buf;
  std::int64_t v = value;
  bool negative = v < 0;
  char* start = FormatUnsigned(static_cast<std::uint64_t>(negative ? -v : v), end);
  if (negative) *--start = '-';
  StoreRightAligned(start, static_cast<int>(end - start), field, len);
}

// Fixed point with `decimals` digits after the point, halves rounded away from zero.
void FormatReal(double value, int decimals, unsigned char* field, int len) {
  if (!std::isfinite(value)) value = 0;
  bool negative = value < 0;
  double magnitude = negative ? -value : value;
  char buf[400];
  char* end = buf + sizeof buf;
  char* start = end;
  double scale = decimals <= 22 ? kPow10[decimals] : std::pow(10.0, decimals);
  double scaled = magnitude * scale;
  if (scaled < 9.0e18) {
    // The nudge lets a value one real-slot step under an exact half still round up.
    std::uint64_t units = static_cast<std::uint64_t>(scaled + 0.5 + scaled * 4e-12);
    std::uint64_t whole = units;
    for (int d = 0; d < decimals; ++d) {
      *--start = static_cast<char>('0' + whole % 10);
      whole /= 10;
    }
    if (decimals > 0) *--start = '.';
    start = FormatUnsigned(whole, start);
  } else {
    for (int d = 0; d < decimals && start > buf + 320; ++d) *--start = '0';
    if (decimals > 0) *--start = '.';
    long double whole = std::floor(static_cast<long double>(magnitude));
    do {
      long double digit = std::fmod(whole, 10.0L);
      *--start = static_cast<char>('0' + static_cast<int>(digit));
      whole = std::floor(whole / 10.0L);
    } while (whole >= 1.0L && start > buf + 1);
  }
  if (negative && start > buf) {
    bool zero = true;
    for (char* p = start; p < end; ++p)
      if (*p >= '1' && *p <= '9') zero = false;
    if (!zero) *--start = '-';
  }
  StoreRightAligned(start, static_cast<int>(end - start), field, len);
}

int Format() { return DateFormat >= 0 && DateFormat <= 6 ? DateFormat : 0; }

const char* BlankDate(int format) {
  switch (format) {
    case 1:
    case 4:
    case 5:
    case 6:
      return "  .  .  ";
    case 3:
      return "  -  -  ";
    default:
      return "  /  /  ";
  }
}

// A PStr of capacity `capacity` at dst.
inline void SetPStr(unsigned char* dst, int capacity, const char* text, int len) {
  if (len > capacity) len = capacity;
  dst[0] = static_cast<unsigned char>(len);
  std::memcpy(dst + 1, text, static_cast<std::size_t>(len));
}

void StoredDateToVar(const unsigned char* src, int len, unsigned char* dst) {
  int capacity = len + 2;
  int format = Format();
  bool blank = len < 8;
  if (!blank) {
    blank = true;
    for (int i = 0; i < 8; ++i)
      if (src[i] != ' ') blank = false;
  }
  if (blank) {
    SetPStr(dst, capacity, BlankDate(format), 8);
    return;
  }
  const unsigned char* y = src + 2;
  const unsigned char* m = src + 4;
  const unsigned char* d = src + 6;
  char out[8];
  auto put = [&](const unsigned char* a, char sep1, const unsigned char* b, char sep2,
                 const unsigned char* c) {
    out[0] = static_cast<char>(a[0]);
    out[1] = static_cast<char>(a[1]);
    out[2] = sep1;
    out[3] = static_cast<char>(b[0]);
    out[4] = static_cast<char>(b[1]);
    out[5] = sep2;
    out[6] = static_cast<char>(c[0]);
    out[7] = static_cast<char>(c[1]);
  };
  switch (format) {
    case 0:
      put(m, '/', d, '/', y);
      break;
    case 1:
      put(y, '.', m, '.', d);
      break;
    case 2:
      put(d, '/', m, '/', y);
      break;
    case 3:
      put(d, '-', m, '-', y);
      break;
    default:
      put(d, '.', m, '.', y);
      break;
  }
  SetPStr(dst, capacity, out, 8);
}

bool IsBlankDateText(const char* s, int len) {
  static const char* const kForms[] = {"        ", "          ", "  /  /  ", "  /  /    ",
                                       "  -  -  ", "  -  -    ", "  .  .  ", "  .  .    "};
  if (len == 0) return true;
  for (const char* form : kForms)
    if (static_cast<int>(std::strlen(form)) == len && std::memcmp(form, s, len) == 0) return true;
  return false;
}

// A two-digit year goes to the century that puts it between 80 years before and 19 years
// after the clock's year, so old log entries keep their century.
int FullYear(int yy, int clockYear) {
  int year = clockYear / 100 * 100 + yy;
  if (year > clockYear + 19) year -= 100;
  if (year < clockYear - 80) year += 100;
  return year;
}

void VarToStoredDate(const unsigned char* var, int len, unsigned char* field, int* clockYear) {
  int capacity = len + 2;
  int vlen = var[0] <= capacity ? var[0] : capacity;
  const char* s = reinterpret_cast<const char*>(var + 1);
  if (len < 8 || IsBlankDateText(s, vlen)) {
    std::memset(field, ' ', static_cast<std::size_t>(len));
    return;
  }
  auto at = [&](int pos) { return pos <= vlen ? s[pos - 1] : ' '; };
  int mPos, dPos, yPos;
  switch (Format()) {
    case 0:
      mPos = 1;
      dPos = 4;
      yPos = 7;
      break;
    case 1:
      yPos = 1;
      mPos = 4;
      dPos = 7;
      break;
    default:
      dPos = 1;
      mPos = 4;
      yPos = 7;
      break;
  }
  char y1 = at(yPos), y2 = at(yPos + 1);
  if (*clockYear == 0) *clockYear = platform::SystemDate().year;
  int century;
  if (IsDigit(static_cast<unsigned char>(y1)) && IsDigit(static_cast<unsigned char>(y2)))
    century = FullYear((y1 - '0') * 10 + (y2 - '0'), *clockYear) / 100;
  else
    century = *clockYear / 100;
  century %= 100;
  field[0] = static_cast<unsigned char>('0' + century / 10);
  field[1] = static_cast<unsigned char>('0' + century % 10);
  field[2] = static_cast<unsigned char>(y1);
  field[3] = static_cast<unsigned char>(y2);
  field[4] = static_cast<unsigned char>(at(mPos));
  field[5] = static_cast<unsigned char>(at(mPos + 1));
  field[6] = static_cast<unsigned char>(at(dPos));
  field[7] = static_cast<unsigned char>(at(dPos + 1));
  if (len > 8) std::memset(field + 8, ' ', static_cast<std::size_t>(len - 8));
}

}  // namespace

namespace detail {

bool BuildPlan(WorkArea& a) {
  a.plan.clear();
  a.plan.reserve(a.fields.size());
  std::uint32_t vars = 1;
  for (const FieldDesc& f : a.fields) {
    FieldPlan p{};
    p.type = f.Type == 'N' && f.Decimals > 0 ? 'R' : f.Type;
    if ((p.type == 'N' || p.type == 'M') && f.Length >= 1 && f.Length <= 7 &&
        f.Offset + f.Length >= 8)
      p.type = 'S';
    p.length = f.Length;
    p.decimals = f.Decimals;
    p.recordOffset = f.Offset;
    p.varsOffset = static_cast<std::uint16_t>(vars);
    switch (p.type) {
      case 'C':
        vars += f.Length + 1u;
        break;
      case 'D':
        vars += f.Length + 3u;
        break;
      case 'L':
        vars += 1;
        break;
      case 'R':
        vars += 6;
        break;
      default:
        vars += 4;
        break;
    }
    if (vars > 0xFFFF) return false;
    a.plan.push_back(p);
  }
  a.shortFields.clear();
  a.textFields.clear();
  a.otherFields.clear();
  for (const FieldPlan& p : a.plan) {
    if (p.type == 'S')
      a.shortFields.push_back({0, kFieldBytes[p.length], 0,
                               static_cast<std::uint16_t>(p.recordOffset + p.length),
                               p.varsOffset});
    else if (p.type == 'C')
      a.textFields.push_back(p);
    else
      a.otherFields.push_back(p);
  }
  a.shortsChanged.assign(a.shortFields.size(), 0);
  a.shortsConverted = false;
  a.varsSizeNeeded = static_cast<std::uint16_t>(vars);
  a.varsLeft.assign(a.shortFields.empty() ? 0 : a.varsSizeNeeded, 0);
  a.varsLeftValid = false;
  return true;
}

namespace {

// The short number fields: a logbook row is mostly times and counts, and most of them
// repeat from one record to the next (zeros mostly). The fields whose bytes or variable
// changed are found without a branch per field, then converted.
void ShortsToVars(WorkArea& a, const unsigned char* rec, unsigned char* vars, bool varsAsLeft) {
  ShortField* f = a.shortFields.data();
  std::size_t total = a.shortFields.size();
  std::uint16_t* changed = a.shortsChanged.data();
  std::size_t count = 0;
  if (!a.shortsConverted) {
    for (std::size_t i = 0; i < total; ++i) changed[i] = static_cast<std::uint16_t>(i);
    count = total;
    a.shortsConverted = true;
  } else if (varsAsLeft) {
    for (std::size_t i = 0; i < total; ++i) {
      std::uint64_t w = LoadWord(rec + f[i].recordEnd) & f[i].mask;
      changed[count] = static_cast<std::uint16_t>(i);
      count += w != f[i].word;
    }
  } else {
    for (std::size_t i = 0; i < total; ++i) {
      std::uint64_t w = LoadWord(rec + f[i].recordEnd) & f[i].mask;
      std::int32_t v;
      std::memcpy(&v, vars + f[i].varsOffset, 4);
      changed[count] = static_cast<std::uint16_t>(i);
      count += (w != f[i].word) | (v != f[i].value);
    }
  }
  for (std::size_t j = 0; j < count; ++j) {
    ShortField& s = f[changed[j]];
    std::uint64_t w = LoadWord(rec + s.recordEnd) & s.mask;
    std::int32_t v = ParseShortInt(w, s.mask);
    std::memcpy(vars + s.varsOffset, &v, 4);
    s.word = w;
    s.value = v;
  }
}

// One number, logical or date field from its record bytes into its variable.
void ValueToVar(const FieldPlan& p, const unsigned char* src, unsigned char* dst) {
  switch (p.type) {
    case 'S':
    case 'N':
    case 'M': {
      std::int32_t v = ParseInt(src, p.length);
      std::memcpy(dst, &v, 4);
      break;
    }
    case 'R': {
      Real48 r = ToReal48(ParseReal(src, p.length));
      std::memcpy(dst, r.bytes, 6);
      break;
    }
    case 'L': {
      unsigned char c = p.length > 0 ? src[0] : 'F';
      dst[0] = (c == 'T' || c == 't' || c == 'Y' || c == 'y') ? 1 : 0;
      break;
    }
    case 'D':
      StoredDateToVar(src, p.length, dst);
      break;
  }
}

}  // namespace

void RecordToVars(WorkArea& a) {
  if (a.fieldVars == nullptr) return;
  unsigned char* vars = a.fieldVars;
  const unsigned char* rec = a.recordBuffer.data();
  std::size_t size = a.varsSizeNeeded;
  bool varsAsLeft = a.varsLeftValid && std::memcmp(vars, a.varsLeft.data(), size) == 0;
  vars[0] = rec[0] == '*' ? 1 : 0;
  for (const FieldPlan& p : a.textFields) {
    unsigned char* dst = vars + p.varsOffset;
    dst[0] = p.length;
    CopyText(dst + 1, rec + p.recordOffset, p.length);
  }
  for (const FieldPlan& p : a.otherFields) ValueToVar(p, rec + p.recordOffset, vars + p.varsOffset);
  if (a.shortFields.empty()) return;
  ShortsToVars(a, rec, vars, varsAsLeft);
  std::memcpy(a.varsLeft.data(), vars, size);
  a.varsLeftValid = true;
}

void FieldsToVars(WorkArea& a, const unsigned char* rec, const int* fields, int count) {
  if (a.fieldVars == nullptr) return;
  unsigned char* vars = a.fieldVars;
  vars[0] = rec[0] == '*' ? 1 : 0;
  for (int i = 0; i < count; ++i) {
    const FieldPlan& p = a.plan[static_cast<std::size_t>(fields[i])];
    unsigned char* dst = vars + p.varsOffset;
    const unsigned char* src = rec + p.recordOffset;
    if (p.type == 'C') {
      dst[0] = p.length;
      std::memcpy(dst + 1, src, p.length);
    } else {
      ValueToVar(p, src, dst);
    }
  }
  // The variables no longer match what the short-field conversion remembers of them.
  a.shortsConverted = false;
  a.varsLeftValid = false;
}

void PartialRecordToVars(WorkArea& a) {
  if (a.fieldVars == nullptr) return;
  unsigned char* vars = a.fieldVars;
  const unsigned char* rec = a.recordBuffer.data();
  vars[0] = rec[0] == '*' ? 1 : 0;
  for (const FieldPlan& p : a.partTexts) {
    unsigned char* dst = vars + p.varsOffset;
    dst[0] = p.length;
    CopyText(dst + 1, rec + p.recordOffset, p.length);
  }
  for (const FieldPlan& p : a.partOthers) ValueToVar(p, rec + p.recordOffset, vars + p.varsOffset);
  // As ShortsToVars: a field whose bytes and variable are those of its last conversion
  // would convert to the same.
  for (ShortField& f : a.partShorts) {
    std::uint64_t w = LoadWord(rec + f.recordEnd) & f.mask;
    std::int32_t v;
    std::memcpy(&v, vars + f.varsOffset, 4);
    if (a.partPrimed && w == f.word && v == f.value) continue;
    v = ParseShortInt(w, f.mask);
    std::memcpy(vars + f.varsOffset, &v, 4);
    f.word = w;
    f.value = v;
  }
  a.partPrimed = true;
  a.shortsConverted = false;
  a.varsLeftValid = false;
}

NumberSum::NumberSum(const FieldPlan& p) {
  recordOffset = p.recordOffset;
  length = p.length;
  recordEnd = static_cast<std::uint16_t>(p.recordOffset + p.length);
  mask = p.type == 'S' ? kFieldBytes[p.length] : 0;
}

namespace {

constexpr std::uint64_t kEvenBytes = 0x00FF00FF00FF00FFull;

// The sum of an 'S' field over the records at end - recordEnd + at[0..seen), for a field
// whose bytes change from record to record: without a branch per record. A field of the form
// blanks digits (no sign) adds its digits into one 16-bit lane per byte place, weighed by
// their places at the end; any other form (a sign, damage) is converted by ParseShortInt.
std::int64_t SumChangingShorts(const unsigned char* end, const std::uint32_t* at, int seen,
                               NumberSum* f) {
  const std::uint64_t mask = f->mask;
  std::uint64_t even = 0, odd = 0, word = f->word;
  std::int64_t other = 0;
  int changes = 0;
  for (int r = 0; r < seen; ++r) {
    std::uint64_t w = LoadWord(end + at[r]) & mask;
    changes += w != word;
    word = w;
    // As ParseShortInt finds the digits that end the field and what stands before them.
    std::uint64_t x = w ^ (0x30 * kEachByte);
    std::uint64_t above9 = (x & ~kHighBits) + 0x76 * kEachByte;
    std::uint64_t nonDigit = (above9 | x | ~mask) & kHighBits;
    std::uint64_t digitBytes = ~(~std::uint64_t{0} >> __builtin_clzll(nonDigit));
    std::uint64_t lead = (w ^ (0x20 * kEachByte)) & mask & ~digitBytes;
    if (lead != 0) {
      other += ParseShortInt(w, mask);
      continue;
    }
    std::uint64_t d = x & digitBytes;
    even += d & kEvenBytes;
    odd += (d >> 8) & kEvenBytes;
  }
  // Byte b of the word holds the digit of 10^(7 - b); a lane gathers at most 9 x 512.
  std::int64_t sum = other;
  std::int64_t place = 1;
  for (int k = 3; k >= 0; --k) {
    sum += static_cast<std::int64_t>((odd >> (16 * k)) & 0xFFFF) * place;
    place *= 10;
    sum += static_cast<std::int64_t>((even >> (16 * k)) & 0xFFFF) * place;
    place *= 10;
  }
  if (word != f->word) {
    f->word = word;
    f->value = ParseShortInt(word, mask);
  }
  f->busy = changes * 8 > seen;
  return sum;
}

}  // namespace

void SumNumbers(const unsigned char* records, std::int32_t n, std::size_t recordLength,
                bool skipDeleted, NumberSum* sums, int count, std::int64_t* counted) {
  // The records to add, then field by field over them: a field's last bytes, value and sum
  // stay in registers while its column of records goes by.
  constexpr std::int32_t kRun = 512;
  std::uint32_t at[kRun];
  for (std::int32_t base = 0; base < n; base += kRun) {
    std::int32_t m = n - base < kRun ? n - base : kRun;
    const unsigned char* first = records + static_cast<std::size_t>(base) * recordLength;
    int seen = 0;
    for (std::int32_t r = 0; r < m; ++r) {
      std::uint32_t offset = static_cast<std::uint32_t>(static_cast<std::size_t>(r) * recordLength);
      at[seen] = offset;
      seen += !(skipDeleted && first[offset] == '*');
    }
    *counted += seen;
    for (int i = 0; i < count; ++i) {
      NumberSum& f = sums[i];
      std::int64_t sum = 0;
      if (f.mask == 0) {
        const unsigned char* field = first + f.recordOffset;
        for (int r = 0; r < seen; ++r) sum += ParseInt(field + at[r], f.length);
      } else if (f.busy) {
        sum = SumChangingShorts(first + f.recordEnd, at, seen, &f);
      } else {
        // Mostly the bytes of the record before (zeros, blanks, the same time again).
        const unsigned char* end = first + f.recordEnd;
        const std::uint64_t mask = f.mask;
        std::uint64_t word = f.word;
        std::int32_t value = f.value;
        int changes = 0;
        for (int r = 0; r < seen; ++r) {
          std::uint64_t w = LoadWord(end + at[r]) & mask;
          if (w != word) {
            word = w;
            value = ParseShortInt(w, mask);
            ++changes;
          }
          sum += value;
        }
        f.word = word;
        f.value = value;
        f.busy = changes * 8 > seen;
      }
      f.sum += sum;
    }
  }
}

void VarsToRecord(WorkArea& a) {
  if (a.fieldVars == nullptr) return;
  const unsigned char* vars = a.fieldVars;
  unsigned char* rec = a.recordBuffer.data();
  rec[0] = vars[0] ? '*' : ' ';
  int clockYear = 0;
  for (const FieldPlan& p : a.plan) {
    const unsigned char* src = vars + p.varsOffset;
    unsigned char* dst = rec + p.recordOffset;
    switch (p.type) {
      case 'C': {
        int n = src[0] < p.length ? src[0] : p.length;
        std::memcpy(dst, src + 1, static_cast<std::size_t>(n));
        std::memset(dst + n, ' ', static_cast<std::size_t>(p.length - n));
        break;
      }
      case 'S':
      case 'N':
      case 'M': {
        std::int32_t v;
        std::memcpy(&v, src, 4);
        FormatInt(v, dst, p.length);
        break;
      }
      case 'R': {
        Real48 r;
        std::memcpy(r.bytes, src, 6);
        FormatReal(FromReal48(r), p.decimals, dst, p.length);
        break;
      }
      case 'L':
        if (p.length > 0) {
          dst[0] = src[0] ? 'T' : 'F';
          std::memset(dst + 1, ' ', static_cast<std::size_t>(p.length - 1));
        }
        break;
      case 'D':
        VarToStoredDate(src, p.length, dst, &clockYear);
        break;
    }
  }
}

void BlankVars(WorkArea& a) {
  if (a.fieldVars == nullptr) return;
  unsigned char* vars = a.fieldVars;
  vars[0] = 0;
  for (const FieldPlan& p : a.plan) {
    unsigned char* dst = vars + p.varsOffset;
    switch (p.type) {
      case 'C':
        dst[0] = p.length;
        std::memset(dst + 1, ' ', p.length);
        break;
      case 'D':
        SetPStr(dst, p.length + 2, BlankDate(Format()), 8);
        break;
      case 'L':
        dst[0] = 0;
        break;
      case 'R':
        std::memset(dst, 0, 6);
        break;
      default:
        std::memset(dst, 0, 4);
        break;
    }
  }
}

}  // namespace detail

void RecordToFieldVars() {
  detail::EnsureInit();
  detail::WorkArea& a = detail::Current();
  if (a.inUse) detail::RecordToVars(a);
}

void FieldVarsToRecord() {
  detail::EnsureInit();
  detail::WorkArea& a = detail::Current();
  if (a.inUse) detail::VarsToRecord(a);
}

}  // namespace store
