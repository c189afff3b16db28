// The record conversion against a plain one: random tables (text, logical and whole-number
// fields of random widths), random record bytes (numbers, blanks, signs, stray characters,
// values past 32 bits), random moves and random writes to the field variables. After every
// step the field variables must equal what a character-by-character conversion of the
// current record gives, and a written record must hold what a plain formatting gives. The
// word-at-a-time number parser and its cache of unchanged fields are what a wrong flight
// time would come from.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "store/core.h"
#include "store/table.h"
#include "tests/store/table_test_support.h"

namespace {

using namespace tabletest;

// The start value is fixed by the test, so each run draws the same tables, records and steps, and
// a failure comes back at the same table and step. One extra draw shifts everything drawn after
// it.
struct Rng {
  std::uint64_t s;
  std::uint32_t Next() {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    // The shift leaves the upper 31 bits, so a result lies between 0 and 2147483647.
    return static_cast<std::uint32_t>(s >> 33);
  }
  // Gives 0 to n - 1. n must be at least 1, since zero would divide by zero.
  int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint32_t>(n)); }
};

// Both sizes start at 1: the variables open with the deleted flag and the record with its deletion
// mark. Fields N(7), C(3) and L get offsets 1, 5 and 9, a varsSize of 10 and a recordLength of 12.
struct Layout {
  std::vector<store::FieldDesc> fields;
  std::vector<int> varsOffset;  // per field
  int varsSize = 1;
  int recordLength = 1;
};

Layout RandomLayout(Rng& r) {
  Layout l;
  int count = 1 + r.Below(14);
  for (int i = 0; i < count; ++i) {
    store::FieldDesc f{};
    std::snprintf(f.Name, sizeof f.Name, "F%d", i);
    // Of ten kinds six are numbers, three texts and one logical. Kinds 0 to 3 are at most 7 wide;
    // kinds 4 and 5 go up to 12, enough for the 11 characters of -2147483648.
    int kind = r.Below(10);
    if (kind < 6) {
      f.Type = 'N';
      f.Length = static_cast<std::uint8_t>(1 + r.Below(kind < 4 ? 7 : 12));
    } else if (kind < 9) {
      f.Type = 'C';
      f.Length = static_cast<std::uint8_t>(1 + r.Below(20));
    } else {
      f.Type = 'L';
      f.Length = 1;
    }
    l.varsOffset.push_back(l.varsSize);
    // A number takes four bytes whatever its width, and a text takes a length byte plus its
    // characters. Nothing is aligned, so numbers are moved in and out with memcpy.
    l.varsSize += f.Type == 'N' ? 4 : f.Type == 'C' ? f.Length + 1 : 1;
    l.recordLength += f.Length;
    l.fields.push_back(f);
  }
  return l;
}

// A field's bytes as a table may hold them.
std::string RandomNumberText(Rng& r, int width) {
  std::string t;
  switch (r.Below(8)) {
    case 0:
      t = std::string(static_cast<std::size_t>(width), ' ');
      break;
    case 1: {  // a plain right-aligned value
      long long v = static_cast<long long>(r.Next() % 100000) - (r.Below(3) == 0 ? 50000 : 0);
      t = std::to_string(v);
      break;
    }
    case 2:
      t = std::to_string(r.Next());
      break;  // may pass 32 bits
    case 3:
      t = "-" + std::to_string(r.Next() % 2147483649u);
      break;
    case 4:
      t = "+" + std::to_string(r.Below(1000));
      break;
    case 5:
      t = std::string(1, "-+ "[r.Below(3)]);
      break;
    default:
      for (int i = 0; i < width; ++i) t += " 0123456789-+.*A\x1A"[r.Below(17)];
  }
  // Keeps the right end, so a sign or leading digits can be lost: "-12345" in width 4 becomes
  // "2345".
  if (static_cast<int>(t.size()) > width) t = t.substr(t.size() - static_cast<std::size_t>(width));
  int pad = width - static_cast<int>(t.size());
  if (r.Below(6) == 0 && pad > 0) {  // leading zeros or a blank inside
    // From here t is exactly width long, which keeps the random index below in range. "123" in
    // width 6 may become "000123" and then "000 23", which must convert to 0.
    t = std::string(static_cast<std::size_t>(pad), r.Below(2) ? '0' : ' ') + t;
    if (!t.empty() && r.Below(2)) t[static_cast<std::size_t>(r.Below(width))] = ' ';
  }
  return std::string(static_cast<std::size_t>(width - static_cast<int>(t.size())), ' ') + t;
}

std::string RandomRecord(Rng& r, const Layout& l) {
  std::string rec(1, r.Below(5) == 0 ? '*' : ' ');
  for (const store::FieldDesc& f : l.fields) {
    if (f.Type == 'N') {
      rec += RandomNumberText(r, f.Length);
    } else if (f.Type == 'L') {
      // The four letters T, t, Y and y mean true; the other five characters must all convert to
      // false.
      rec += "TFtfYyN? "[r.Below(9)];
    } else {
      for (int i = 0; i < f.Length; ++i) rec += static_cast<char>(32 + r.Below(95));
    }
  }
  return rec;
}

// The plain conversions.
std::int32_t PlainParse(const std::string& t) {
  std::size_t i = 0;
  while (i < t.size() && t[i] == ' ') ++i;
  if (i == t.size()) return 0;
  bool negative = false;
  if (t[i] == '-' || t[i] == '+') negative = t[i++] == '-';
  if (i == t.size()) return 0;
  long long v = 0;
  for (; i < t.size(); ++i) {
    // One stray character makes the whole field 0, not the digits before it. A blank after the
    // digits counts as stray too.
    if (t[i] < '0' || t[i] > '9') return 0;
    v = v * 10 + (t[i] - '0');
    // The limit is one past the largest positive value so that -2147483648 still gets through.
    // Testing at each digit also keeps v from overflowing on a long field.
    if (v > 2147483648LL) return 0;
  }
  if (negative) v = -v;
  // Without a minus sign 2147483648 does not fit, and gives 0.
  if (v > 2147483647LL) return 0;
  return static_cast<std::int32_t>(v);
}

// Right-aligned, but a value too wide keeps its left end: -12345 in width 4 is written as "-123".
std::string PlainFormat(std::int32_t v, int width) {
  std::string t = std::to_string(static_cast<long long>(v));
  if (static_cast<int>(t.size()) >= width) return t.substr(0, static_cast<std::size_t>(width));
  return std::string(static_cast<std::size_t>(width) - t.size(), ' ') + t;
}

std::vector<unsigned char> PlainVars(const Layout& l, const std::string& rec) {
  std::vector<unsigned char> vars(static_cast<std::size_t>(l.varsSize), 0);
  vars[0] = rec[0] == '*' ? 1 : 0;
  std::size_t at = 1;
  for (std::size_t i = 0; i < l.fields.size(); ++i) {
    const store::FieldDesc& f = l.fields[i];
    std::string text = rec.substr(at, f.Length);
    unsigned char* dst = &vars[static_cast<std::size_t>(l.varsOffset[i])];
    if (f.Type == 'N') {
      std::int32_t v = PlainParse(text);
      std::memcpy(dst, &v, 4);
    } else if (f.Type == 'L') {
      char c = text[0];
      dst[0] = (c == 'T' || c == 't' || c == 'Y' || c == 'y') ? 1 : 0;
    } else {
      // The length is the full field width, trailing blanks included, however short the text was
      // when written.
      dst[0] = f.Length;
      std::memcpy(dst + 1, text.data(), f.Length);
    }
    at += f.Length;
  }
  return vars;
}

std::string PlainRecord(const Layout& l, const std::vector<unsigned char>& vars) {
  std::string rec(1, vars[0] ? '*' : ' ');
  for (std::size_t i = 0; i < l.fields.size(); ++i) {
    const store::FieldDesc& f = l.fields[i];
    const unsigned char* src = &vars[static_cast<std::size_t>(l.varsOffset[i])];
    if (f.Type == 'N') {
      std::int32_t v;
      std::memcpy(&v, src, 4);
      rec += PlainFormat(v, f.Length);
    } else if (f.Type == 'L') {
      rec += src[0] ? 'T' : 'F';
    } else {
      // Only the bytes the length byte covers are copied and the rest of the field is blanks, so
      // old characters behind a shortened text must not reach the record.
      int n = src[0] < f.Length ? src[0] : f.Length;
      rec += std::string(reinterpret_cast<const char*>(src + 1), static_cast<std::size_t>(n));
      rec += std::string(static_cast<std::size_t>(f.Length - n), ' ');
    }
  }
  return rec;
}

// Many of these are too wide for the narrow fields, so that writes also meet the cut made by
// PlainFormat.
std::int32_t RandomValue(Rng& r) {
  switch (r.Below(5)) {
    case 0:
      return 0;
    case 1:
      return r.Below(1000);
    case 2:
      return -r.Below(100000);
    case 3:
      return static_cast<std::int32_t>(r.Next());
    default:
      return r.Below(2) ? 2147483647 : -2147483647 - 1;
  }
}

// recs is the model of the file: it starts as the random records and changes only on a write. The
// checks at the end of a step compare the store with the model, whichever action ran.
TEST_F(TableTest, RecordConversionAgreesWithAPlainOneAfterEveryStep) {
  Rng r{20260314};
  for (int table = 0; table < 60; ++table) {
    SCOPED_TRACE("table " + std::to_string(table));
    Layout l = RandomLayout(r);
    store::CreateTable("DIFF", l.fields.data(), static_cast<int>(l.fields.size()));
    ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
    int records = 1 + r.Below(30);
    std::string image = ReadBytes("DIFF.DBF");
    // The last byte of the empty table is taken off, the records are added behind the header, and
    // an end mark closes the file again.
    std::size_t header = image.size() - 1;
    image.resize(header);
    std::vector<std::string> recs;
    for (int i = 0; i < records; ++i) {
      recs.push_back(RandomRecord(r, l));
      image += recs.back();
    }
    image += '\x1A';
    // The record count is a four-byte number at offset 4, low byte first: 30 records give 1E 00 00
    // 00.
    for (int i = 0; i < 4; ++i) image[4 + i] = static_cast<char>((records >> (8 * i)) & 0xFF);
    WriteBytes("DIFF.DBF", image);

    // The store fills this buffer on later moves, so it must not be resized while the table is
    // open.
    std::vector<unsigned char> vars(static_cast<std::size_t>(l.varsSize));
    store::USE("DIFF", vars.data(), static_cast<std::uint16_t>(vars.size()));
    ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
    ASSERT_EQ(store::RecordLength(), l.recordLength);
    for (int step = 0; step < 150; ++step) {
      SCOPED_TRACE("step " + std::to_string(step));
      int action = r.Below(10);
      if (action < 3) {
        store::GO(1 + r.Below(records));
      } else if (action < 5) {
        store::SKIP(r.Below(5) - 2);
        // A skip of up to two records may run off either end; going back to a real record keeps
        // RecNo within 1 to records.
        if (store::Eof()) store::GoBottom();
        if (store::Bof()) store::GoTop();
      } else if (action < 7) {
        // The caller changes some variables and moves on: the next record's conversion
        // must not trust its cache of what the variables held.
        for (std::size_t i = 0; i < l.fields.size(); ++i) {
          if (l.fields[i].Type == 'N' && r.Below(3) == 0) {
            std::int32_t v = RandomValue(r);
            std::memcpy(&vars[static_cast<std::size_t>(l.varsOffset[i])], &v, 4);
          }
        }
        // SKIP(0) stays on the same record and must still bring back its values over the changed
        // ones.
        if (r.Below(2))
          store::SKIP(0);
        else
          store::GO(1 + r.Below(records));
      } else {
        // The caller writes: the record on file must be the plain formatting.
        for (std::size_t i = 0; i < l.fields.size(); ++i) {
          unsigned char* dst = &vars[static_cast<std::size_t>(l.varsOffset[i])];
          if (r.Below(2)) continue;
          if (l.fields[i].Type == 'N') {
            std::int32_t v = RandomValue(r);
            std::memcpy(dst, &v, 4);
          } else if (l.fields[i].Type == 'L') {
            dst[0] = static_cast<unsigned char>(r.Below(2));
          } else {
            int n = r.Below(l.fields[i].Length + 1);
            dst[0] = static_cast<unsigned char>(n);
            for (int k = 1; k <= n; ++k) dst[k] = static_cast<unsigned char>('a' + r.Below(26));
          }
        }
        // Taken before Replace, because the variables are expected to change with it: 12345 in a
        // field of width 3 is filed as "123", and the variable must then hold 123.
        std::string expected = PlainRecord(l, vars);
        store::Replace();
        ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
        recs[static_cast<std::size_t>(store::RecNo() - 1)] = expected;
        std::string onFile =
            ReadBytes("DIFF.DBF")
                .substr(header + static_cast<std::size_t>(store::RecNo() - 1) * l.recordLength,
                        l.recordLength);
        ASSERT_EQ(onFile, expected);
      }
      ASSERT_EQ(store::ErrorCode, 0) << store::ErrorText;
      std::int32_t n = store::RecNo();
      // These bounds come first because n indexes recs below.
      ASSERT_GE(n, 1);
      ASSERT_LE(n, records);
      const std::string& rec = recs[static_cast<std::size_t>(n - 1)];
      ASSERT_EQ(std::string(reinterpret_cast<const char*>(store::RecordBuffer()), rec.size()), rec);
      std::vector<unsigned char> plain = PlainVars(l, rec);
      for (std::size_t i = 0; i < l.fields.size(); ++i) {
        std::size_t at = static_cast<std::size_t>(l.varsOffset[i]);
        std::size_t size = l.fields[i].Type == 'N'   ? 4
                           : l.fields[i].Type == 'C' ? l.fields[i].Length + 1u
                                                     : 1u;
        ASSERT_EQ(std::memcmp(&vars[at], &plain[at], size), 0)
            << "field " << i << " " << l.fields[i].Type << "(" << int(l.fields[i].Length)
            << ") of record " << n << ": \"" << rec.substr(1) << "\"";
      }
      // The field loop starts at offset 1, so the deleted flag needs its own check.
      ASSERT_EQ(vars[0], plain[0]);
    }
    store::CloseDatabases();
  }
}

}  // namespace
