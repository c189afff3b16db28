// scrpack: builds screen libraries from the screen sources in screens/ (format in
// screens/README.md, library layout in docs/screen_library.md).
//
//   scrpack disk --colour FNSCRN.COL --mono FNSCRN.BW [--date TEXT] SOURCE...
//   scrpack linked --cpp linked_screens.cpp [--date TEXT] SOURCE...
//   scrpack list LIBRARY
//
// Records are written in the order the sources are given; the directory is sorted by name.
// The encoding is a pure function of the picture and the screen's encoding rule, so the
// same sources always give the same bytes (only the build date varies, and --date or
// SOURCE_DATE_EPOCH fixes it).
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Sizes in bytes: a library is this header, then a fixed directory area, then the records end to
// end.
constexpr int kHeaderSize = 46;
constexpr int kDirectoryRoom = 1500;
constexpr int kEntrySize = 15;
// 1500 / 15 gives 100 entries, which fill the area exactly; the error text in BuildLibrary repeats
// the 100 and must change with it.
constexpr int kMaxEntries = kDirectoryRoom / kEntrySize;
// 46 + 1500 = 1546, the same however many entries are used, so record offsets are known before the
// directory is filled in.
constexpr int kFirstRecord = kHeaderSize + kDirectoryRoom;
// A full 80 x 25 picture written cell by cell takes 4000 bytes plus the 12-byte record header, so
// it fits only when runs save space. The error text in EncodeRecord repeats the figure.
constexpr int kMaxRecord = 4000;
constexpr std::uint8_t kLibraryVersion = 2;

// Unicode code points of code page 437.
constexpr char32_t kCp437[256] = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642,
    0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC, 0x0020, 0x0021, 0x0022, 0x0023,
    0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B,
    0x003C, 0x003D, 0x003E, 0x003F, 0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053,
    0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x006A, 0x006B,
    0x006C, 0x006D, 0x006E, 0x006F, 0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302, 0x00C7, 0x00FC, 0x00E9, 0x00E2,
    0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2,
    0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566,
    0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0,
    0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A,
    0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Equality covers character and attribute together, so blanks in two different colours do not form
// one run.
struct Cell {
  std::uint8_t ch;
  std::uint8_t attr;
  bool operator==(const Cell&) const = default;
};

// One parsed source. The rectangle and the light bar are 1-based with both ends included, and the
// initial values stand when the source leaves a setting out.
struct Screen {
  std::string source;
  std::string name;
  int top = 0, left = 0, bottom = 0, right = 0;
  int border = 0;
  int highlight = 0x70;
  int mode = 0x29;
  bool lightBar = false;
  int barTop = 0, barLeft = 0, barBottom = 0, barRight = 0;
  // A run item takes four bytes and a single cell two, so three equal cells (4 bytes against 6)
  // are the shortest run that saves space.
  int runMin = 3;      // equal cells that become a run item; 0: never
  int literalMin = 0;  // other cells in a row that become a literal block; 0: only when needed
  int runMax = 255;    // longest run item; longer runs take several
  // Zero is a real setting for runMin and literalMin, so an unset field has to be marked with -1.
  struct RowRule {
    int runMin = -1, literalMin = -1, runMax = -1;  // -1: the screen's rule
  };
  std::map<int, RowRule> rowRules;             // by row of the picture, from 1
  std::map<char, std::pair<int, int>> legend;  // letter -> colour and monochrome attribute
  // Already converted to code page bytes; a row may be shorter than the rectangle, and Cells fills
  // it up.
  std::vector<std::vector<std::uint8_t>> text;
  std::vector<std::string> colours;
};

// Ends the whole program with status 1, so callers have no error results to pass on and control
// does not come back.
[[noreturn]] void Fail(const std::string& where, const std::string& message) {
  std::cerr << "scrpack: " << where << ": " << message << "\n";
  std::exit(1);
}

// One source line's characters in code page 437.
std::vector<std::uint8_t> ToCp437(const std::string& line, const std::string& where) {
  // The reverse table is built on the first call and kept for all later lines.
  static std::map<char32_t, std::uint8_t> reverse = [] {
    std::map<char32_t, std::uint8_t> m;
    // Position 0 is left out, so a NUL character is refused. Positions 1 to 31 hold symbols, so a
    // tab finds no match either. Counting down would let the lowest byte win if a code point
    // occurred twice.
    for (int i = 255; i >= 1; --i) m[kCp437[i]] = static_cast<std::uint8_t>(i);
    return m;
  }();
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < line.size();) {
    // The lead byte gives the top bits and the number of bytes to follow. E2 95 90 starts with 2
    // and two more bytes: 2 becomes 95h, then 2550h, which the table holds at position CDh.
    unsigned char b = static_cast<unsigned char>(line[i]);
    char32_t cp;
    int extra;
    if (b < 0x80) {
      cp = b;
      extra = 0;
    } else if ((b & 0xE0) == 0xC0) {
      cp = b & 0x1F;
      extra = 1;
    } else if ((b & 0xF0) == 0xE0) {
      cp = b & 0x0F;
      extra = 2;
    } else if ((b & 0xF8) == 0xF0) {
      cp = b & 0x07;
      extra = 3;
    } else {
      Fail(where, "bad UTF-8");
    }
    // The last continuation byte sits at i + extra, so this one test keeps the loop below inside
    // the line.
    if (extra > 0 && i + extra >= line.size()) Fail(where, "bad UTF-8");
    for (int k = 1; k <= extra; ++k) {
      unsigned char c = static_cast<unsigned char>(line[i + k]);
      if ((c & 0xC0) != 0x80) Fail(where, "bad UTF-8");
      cp = (cp << 6) | (c & 0x3F);
    }
    i += 1 + extra;
    auto found = reverse.find(cp);
    if (found == reverse.end()) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(cp));
      Fail(where, std::string("character ") + buf + " is not in code page 437");
    }
    out.push_back(found->second);
  }
  return out;
}

// Accepts a whole word with a value from 0 to 255, which is why the settings can later be stored
// as single bytes without a check. Trailing characters fail, and a number too big for long comes
// back from strtol as its limit and fails the range test.
int Number(const std::string& word, const std::string& where, int base = 10) {
  char* end = nullptr;
  long v = std::strtol(word.c_str(), &end, base);
  if (word.empty() || *end != '\0' || v < 0 || v > 255) Fail(where, "bad number \"" + word + "\"");
  return static_cast<int>(v);
}

// Reads line by line, switching section at the markers, and checks the rectangle against the
// picture only after the last line, so the settings may come in any order.
Screen ReadSource(const std::string& path) {
  std::ifstream in(path);
  if (!in) Fail(path, "cannot be read");
  Screen s;
  s.source = path;
  bool haveRect = false;
  enum class Section { Header, Text, Colours } section = Section::Header;
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    // Sources with CR LF line ends work too; a CR left in place would be refused in a text row and
    // count as a column in a colour row.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string where = path + ":" + std::to_string(lineNo);
    // Markers are tested before the section and must be the entire line, so a picture row cannot
    // consist of exactly this text.
    if (line == "[text]") {
      section = Section::Text;
      continue;
    }
    if (line == "[colours]") {
      section = Section::Colours;
      continue;
    }
    if (section == Section::Text) {
      // Inside the picture every line counts: a blank line is a blank row and # is an ordinary
      // character.
      s.text.push_back(ToCp437(line, where));
      continue;
    }
    if (section == Section::Colours) {
      s.colours.push_back(line);
      continue;
    }
    std::istringstream words(line);
    std::string key;
    if (!(words >> key) || key[0] == '#') continue;
    std::vector<std::string> args;
    for (std::string w; words >> w;) {
      // A word that begins with # starts a comment, so # cannot serve as a colour letter; a #
      // later in a word is kept.
      if (w[0] == '#') break;
      args.push_back(w);
    }
    auto need = [&](std::size_t n) {
      if (args.size() != n) Fail(where, key + " takes " + std::to_string(n) + " values");
    };
    if (key == "screen") {
      need(1);
      s.name = args[0];
      // Upper case here makes the duplicate test and the sorting in BuildLibrary independent of
      // how the source spells the name.
      for (char& c : s.name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      // The directory entry has eight bytes for the name.
      if (s.name.size() > 8) Fail(where, "a screen name has at most 8 characters");
    } else if (key == "rect") {
      need(4);
      s.top = Number(args[0], where);
      s.left = Number(args[1], where);
      s.bottom = Number(args[2], where);
      s.right = Number(args[3], where);
      haveRect = true;
    } else if (key == "lightbar") {
      need(4);
      s.lightBar = true;
      s.barTop = Number(args[0], where);
      s.barLeft = Number(args[1], where);
      s.barBottom = Number(args[2], where);
      s.barRight = Number(args[3], where);
    } else if (key == "highlight") {
      need(1);
      s.highlight = Number(args[0], where, 16);
    } else if (key == "mode") {
      need(1);
      s.mode = Number(args[0], where, 16);
    } else if (key == "border") {
      need(1);
      s.border = Number(args[0], where);
    } else if (key == "runs") {
      need(1);
      s.runMin = Number(args[0], where);
    } else if (key == "runmax") {
      need(1);
      // With 0 the loop in EncodeRow that splits a run would take nothing off and never end; the
      // row rule below keeps the same limit.
      s.runMax = Number(args[0], where);
      if (s.runMax < 1) Fail(where, "runmax is at least 1");
    } else if (key == "literals") {
      need(1);
      s.literalMin = Number(args[0], where);
    } else if (key == "row") {
      if (args.size() != 3) Fail(where, "row takes a row number, a rule name and a value");
      int row = Number(args[0], where);
      int value = Number(args[2], where);
      // Creates the rule with all fields unset on first use, so several row lines for one row add
      // up.
      Screen::RowRule& rule = s.rowRules[row];
      if (args[1] == "runs")
        rule.runMin = value;
      else if (args[1] == "literals")
        rule.literalMin = value;
      else if (args[1] == "runmax" && value >= 1)
        rule.runMax = value;
      else
        Fail(where, "a row rule is runs, literals or runmax");
    } else if (key == "colour") {
      if (args.size() != 2 && args.size() != 3)
        Fail(where, "colour takes a letter and one or two attributes");
      if (args[0].size() != 1) Fail(where, "a colour is named by one character");
      int colour = Number(args[1], where, 16);
      // With one attribute given, the monochrome library uses the colour attribute as well.
      int mono = args.size() == 3 ? Number(args[2], where, 16) : colour;
      // A later line for the same letter replaces the earlier one.
      s.legend[args[0][0]] = {colour, mono};
    } else {
      Fail(where, "unknown setting \"" + key + "\"");
    }
  }
  if (s.name.empty()) Fail(path, "no screen name");
  // A missing rect is caught by its own flag; the other tests keep rows within 1 to 25 and columns
  // within 1 to 80.
  if (!haveRect || s.top < 1 || s.left < 1 || s.bottom < s.top || s.right < s.left ||
      s.bottom > 25 || s.right > 80)
    Fail(path, "rect must lie on the 80 x 25 screen");
  // Both ends count: rows 5 to 7 make a height of 3.
  int height = s.bottom - s.top + 1;
  int width = s.right - s.left + 1;
  // The count must match exactly, so a blank line left between the last text row and the next
  // marker is one row too many.
  if (static_cast<int>(s.text.size()) != height)
    Fail(path, "[text] has " + std::to_string(s.text.size()) + " rows, rect has " +
                   std::to_string(height));
  if (static_cast<int>(s.colours.size()) != height)
    Fail(path, "[colours] has " + std::to_string(s.colours.size()) + " rows, rect has " +
                   std::to_string(height));
  for (int r = 0; r < height; ++r) {
    if (static_cast<int>(s.text[r].size()) > width)
      Fail(path, "text row " + std::to_string(r + 1) + " is too long");
    if (static_cast<int>(s.colours[r].size()) > width)
      Fail(path, "colour row " + std::to_string(r + 1) + " is too long");
    // Cells repeats the last letter of a short row, which needs at least one letter to be there.
    if (s.colours[r].empty()) Fail(path, "colour row " + std::to_string(r + 1) + " is empty");
  }
  if (s.lightBar && (s.barTop < 1 || s.barLeft < 1 || s.barBottom < s.barTop ||
                     s.barRight < s.barLeft || s.barBottom > 25 || s.barRight > 80))
    Fail(path, "lightbar must lie on the screen");
  return s;
}

// The picture's cells; short text rows are padded with blanks, short colour rows repeat
// their last letter.
std::vector<Cell> Cells(const Screen& s, bool mono) {
  // The result runs row by row without separators, exactly width cells per row; EncodeRecord finds
  // each row again by multiplying with the width.
  int width = s.right - s.left + 1;
  std::vector<Cell> cells;
  for (std::size_t r = 0; r < s.text.size(); ++r) {
    for (int c = 0; c < width; ++c) {
      std::uint8_t ch = c < static_cast<int>(s.text[r].size()) ? s.text[r][c] : ' ';
      const std::string& row = s.colours[r];
      char letter = c < static_cast<int>(row.size()) ? row[c] : row.back();
      auto found = s.legend.find(letter);
      // Letters are looked up only here, so a missing colour line shows up when the screen is
      // encoded, not when it is read.
      if (found == s.legend.end())
        Fail(s.source, std::string("colour letter '") + letter + "' has no colour line (row " +
                           std::to_string(r + 1) + ")");
      int attr = mono ? found->second.second : found->second.first;
      cells.push_back(Cell{ch, static_cast<std::uint8_t>(attr)});
    }
  }
  return cells;
}

// A block is a count, 00h and then the cells as character and attribute. The count is one byte, so
// 300 cells would become blocks of 255 and 45.
void PutLiteral(Bytes* out, const Cell* cells, int count) {
  while (count > 0) {
    int n = std::min(count, 255);
    out->push_back(static_cast<std::uint8_t>(n));
    out->push_back(0x00);
    for (int i = 0; i < n; ++i) {
      out->push_back(cells[i].ch);
      out->push_back(cells[i].attr);
    }
    cells += n;
    count -= n;
  }
}

// Cells that are not part of a run item: single items, or a literal block when the stretch
// is long enough or holds an attribute (00h, FFh) that a single item cannot carry.
void PutStretch(Bytes* out, const Cell* cells, int count, int literalMin) {
  // The stretch is empty when a row starts or ends with a run, or when two runs adjoin.
  if (count == 0) return;
  // The second byte of an item tells its kind: 00h a literal block, FFh a run, otherwise the
  // attribute of a single cell. One such cell therefore puts the whole stretch into a literal
  // block.
  bool special = std::any_of(cells, cells + count,
                             [](const Cell& c) { return c.attr == 0x00 || c.attr == 0xFF; });
  // A block costs two bytes more than single items (5 cells: 12 against 10), so literalMin changes
  // the form but does not save space.
  if (special || (literalMin > 0 && count >= literalMin)) {
    PutLiteral(out, cells, count);
    return;
  }
  for (int i = 0; i < count; ++i) {
    out->push_back(cells[i].ch);
    out->push_back(cells[i].attr);
  }
}

// Encodes one row on its own, so no item crosses a row end. With runMin 3 and one attribute, A, B,
// six blanks, C, D gives two single items, one run item and two single items: 12 bytes instead of
// 20.
Bytes EncodeRow(const Cell* row, int width, int runMin, int runMax, int literalMin) {
  Bytes out;
  int stretch = 0;  // start of the cells not yet written
  int i = 0;
  while (i < width) {
    // The cell at i equals itself, so j ends at least one past i and the outer loop always moves
    // on.
    int j = i;
    while (j < width && row[j] == row[i]) ++j;
    int length = j - i;
    // Groups shorter than runMin are not written here; they stay in the stretch, which goes out in
    // one piece before the next run or at the row end.
    if (runMin > 0 && length >= runMin) {
      PutStretch(&out, row + stretch, i - stretch, literalMin);
      // With runMax 30, a run of 80 becomes 30, 30 and 20. The last piece is written as a run item
      // even when it is shorter than runMin.
      for (int left = length; left > 0;) {
        int n = std::min(left, runMax);
        out.push_back(static_cast<std::uint8_t>(n));
        out.push_back(0xFF);
        out.push_back(row[i].ch);
        // The attribute comes after the FFh mark, so a run can carry 00h or FFh itself and needs
        // no literal block.
        out.push_back(row[i].attr);
        left -= n;
      }
      stretch = j;
    }
    i = j;
  }
  PutStretch(&out, row + stretch, width - stretch, literalMin);
  return out;
}

// A record is a 12-byte header, the encoded rows from top to bottom and, with a light bar, four
// more bytes. The colour and monochrome forms can differ in length, because attributes decide
// where runs end.
Bytes EncodeRecord(const Screen& s, bool mono) {
  std::vector<Cell> cells = Cells(s, mono);
  int width = s.right - s.left + 1;
  Bytes rec = {'S',
               3,
               static_cast<std::uint8_t>(s.top),
               static_cast<std::uint8_t>(s.left),
               static_cast<std::uint8_t>(s.bottom),
               static_cast<std::uint8_t>(s.right),
               static_cast<std::uint8_t>(s.border),
               static_cast<std::uint8_t>(s.highlight),
               static_cast<std::uint8_t>(s.mode),
               0,
               0,
               static_cast<std::uint8_t>(s.lightBar ? 1 : 0)};
  // There is no row count or row mark in the record; the rectangle in the header gives the number
  // of cells.
  for (std::size_t r = 0; r * width < cells.size(); ++r) {
    int runMin = s.runMin, runMax = s.runMax, literalMin = s.literalMin;
    // Rules count rows from 1 within the picture, not from the top of the screen.
    auto rule = s.rowRules.find(static_cast<int>(r) + 1);
    if (rule != s.rowRules.end()) {
      // Testing for >= 0 lets a row rule of 0 switch runs off although the screen uses them.
      if (rule->second.runMin >= 0) runMin = rule->second.runMin;
      if (rule->second.runMax >= 0) runMax = rule->second.runMax;
      if (rule->second.literalMin >= 0) literalMin = rule->second.literalMin;
    }
    Bytes row = EncodeRow(cells.data() + r * width, width, runMin, runMax, literalMin);
    rec.insert(rec.end(), row.begin(), row.end());
  }
  // These bytes are present only when the last header byte is 1.
  if (s.lightBar) {
    rec.push_back(static_cast<std::uint8_t>(s.barTop));
    rec.push_back(static_cast<std::uint8_t>(s.barLeft));
    rec.push_back(static_cast<std::uint8_t>(s.barBottom));
    rec.push_back(static_cast<std::uint8_t>(s.barRight));
  }
  if (rec.size() > kMaxRecord) Fail(s.source, "the screen record is longer than 4000 bytes");
  return rec;
}

// Stores six decimal digits, two per byte, highest first: 12345 becomes 01h 23h 45h. Higher digits
// would be lost, so the value must lie between 0 and 999999.
void PutPacked(Bytes* out, std::size_t at, long value) {
  for (int i = 2; i >= 0; --i) {
    int two = static_cast<int>(value % 100);
    value /= 100;
    (*out)[at + i] = static_cast<std::uint8_t>(((two / 10) << 4) | (two % 10));
  }
}

struct Record {
  std::string name;
  Bytes bytes;
};

// Appends the records first, noting where each one starts, and then writes the sorted directory
// into the space kept for it at the front.
Bytes BuildLibrary(const std::vector<Record>& records, const std::string& date) {
  if (records.size() > static_cast<std::size_t>(kMaxEntries))
    Fail("library", "more than 100 screens");
  // Everything not set below stays zero, including unused directory entries.
  Bytes lib(kFirstRecord, 0);
  lib[0] = 2;
  lib[1] = 'S';
  lib[2] = 'L';
  lib[3] = kLibraryVersion;
  // The length byte is followed by at most 17 characters, bytes 5 to 21; longer text is cut so
  // that it cannot run into the count at byte 22.
  lib[4] = static_cast<std::uint8_t>(std::min<std::size_t>(date.size(), 17));
  for (std::size_t i = 0; i < lib[4]; ++i) lib[5 + i] = static_cast<std::uint8_t>(date[i]);
  // Two-byte numbers are stored low byte first, unlike the packed decimal ones.
  lib[22] = static_cast<std::uint8_t>(records.size() & 0xFF);
  lib[23] = static_cast<std::uint8_t>(records.size() >> 8);
  lib[27] = kHeaderSize;
  lib[28] = kDirectoryRoom & 0xFF;
  lib[29] = kDirectoryRoom >> 8;
  struct Entry {
    std::string key;
    long offset;
    std::size_t length;
  };
  std::vector<Entry> entries;
  for (const Record& r : records) {
    std::string key = r.name;
    // Padding with blanks gives the key the same eight bytes that are stored, for the comparison,
    // the sort and the copy below.
    key.resize(8, ' ');
    for (const Entry& e : entries)
      if (e.key == key) Fail("library", "two screens are named " + r.name);
    // The size before the append is the offset of this record from the start of the library; the
    // first one gets 1546.
    entries.push_back(Entry{key, static_cast<long>(lib.size()), r.bytes.size()});
    lib.insert(lib.end(), r.bytes.begin(), r.bytes.end());
  }
  // Six packed digits hold no more. The test has to come before the first PutPacked, and the
  // offsets are then below the limit as well.
  if (lib.size() > 999999) Fail("library", "larger than 999,999 bytes");
  PutPacked(&lib, 24, static_cast<long>(lib.size()));
  // Only the entries move; each takes its offset along, so the records stay in source order. Keys
  // are unique, which leaves one possible order.
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.key < b.key; });
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // An entry is eight name bytes, three of packed offset and two of length; its last two bytes
    // stay zero.
    std::size_t at = kHeaderSize + i * kEntrySize;
    for (int k = 0; k < 8; ++k) lib[at + k] = static_cast<std::uint8_t>(entries[i].key[k]);
    PutPacked(&lib, at + 8, entries[i].offset);
    lib[at + 11] = static_cast<std::uint8_t>(entries[i].length & 0xFF);
    lib[at + 12] = static_cast<std::uint8_t>(entries[i].length >> 8);
  }
  return lib;
}

// Eight characters of date, a blank, five of time, a blank and am or pm make 17, just what the
// library header holds.
std::string BuildDate() {
  std::time_t t = std::time(nullptr);
  if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"))
    t = static_cast<std::time_t>(std::atoll(epoch));
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%m/%d/%y %I:%M ", &tm);
  return std::string(buf) + (tm.tm_hour < 12 ? "am" : "pm");
}

void WriteFile(const std::string& path, const std::string& data) {
  // The data goes to a temporary file beside the target, and the rename then puts it in the
  // target's place.
  std::string temp = path + ".tmp";
  {
    // The inner block ends the life of the stream, so the file is closed before it is renamed.
    // Binary mode keeps line ends as they are.
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    if (!out) Fail(path, "cannot be written");
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) Fail(path, "cannot be written");
}

void WriteBinary(const std::string& path, const Bytes& bytes) {
  WriteFile(path, std::string(bytes.begin(), bytes.end()));
}

// Writes the library as a C++ array, 16 bytes to a line. The array is never empty, since even a
// library without screens has its header and directory area.
void WriteCpp(const std::string& path, const Bytes& bytes) {
  std::ostringstream out;
  out << "// Written by scrpack from screens/linked/; edit the sources, not this file.\n"
      << "#include \"ui/linked_screens.h\"\n\nnamespace ui {\n\n"
      << "const std::uint8_t kLinkedScreenBytes[] = {";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i % 16 == 0) out << "\n   ";
    char buf[8];
    std::snprintf(buf, sizeof buf, " 0x%02X,", bytes[i]);
    out << buf;
  }
  out << "\n};\nconst std::size_t kLinkedScreenSize = " << bytes.size()
      << ";\n\n}  // namespace ui\n";
  WriteFile(path, out.str());
}

int List(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  Bytes lib((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A file that could not be opened leaves no bytes and ends here too.
  if (lib.size() < kHeaderSize) Fail(path, "not a screen library");
  int count = lib[22] | (lib[23] << 8);
  // The date length comes from the file, so it is held to the 17 bytes that belong to the date.
  std::printf("%s: %zu bytes, version %d, built %.*s, %d screens\n", path.c_str(), lib.size(),
              lib[3], lib[4] <= 17 ? lib[4] : 17, reinterpret_cast<const char*>(&lib[5]), count);
  // The count also comes from the file; the second condition stops at the last entry that lies
  // completely inside it.
  for (int i = 0; i < count && kHeaderSize + (i + 1) * kEntrySize <= static_cast<int>(lib.size());
       ++i) {
    const std::uint8_t* e = &lib[kHeaderSize + i * kEntrySize];
    long offset = 0;
    // Reverses PutPacked: 01h 23h 45h gives 1, then 123, then 12345.
    for (int k = 8; k < 11; ++k) offset = offset * 100 + (e[k] >> 4) * 10 + (e[k] & 15);
    // Names have no terminating NUL, so the precision of 8 is what ends them.
    std::printf("  %.8s  offset %6ld  length %5d\n", reinterpret_cast<const char*>(e), offset,
                e[11] | (e[12] << 8));
  }
  return 0;
}

void Usage() {
  std::cerr << "usage: scrpack disk --colour FILE --mono FILE [--date TEXT] SOURCE...\n"
               "       scrpack linked --cpp FILE [--date TEXT] SOURCE...\n"
               "       scrpack list LIBRARY\n";
  // Status 2 marks a wrong command line, as against 1 from Fail.
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) Usage();
  std::string command = argv[1];
  if (command == "list") {
    if (argc != 3) Usage();
    return List(argv[2]);
  }
  std::string colourOut, monoOut, cppOut, date;
  std::vector<std::string> sources;
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    // Takes the word after the option and moves i past it, so that the loop does not read it as a
    // source.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) Usage();
      return argv[++i];
    };
    if (arg == "--colour")
      colourOut = value();
    else if (arg == "--mono")
      monoOut = value();
    else if (arg == "--cpp")
      cppOut = value();
    else if (arg == "--date")
      date = value();
    else
      sources.push_back(arg);
  }
  // An empty --date counts as none.
  if (date.empty()) date = BuildDate();
  std::vector<Screen> screens;
  // All sources are read and checked before any output file is written.
  for (const std::string& path : sources) screens.push_back(ReadSource(path));
  if (command == "disk") {
    if (colourOut.empty() || monoOut.empty()) Usage();
    std::vector<Record> colour, mono;
    // Both libraries get the same screens in the same order. Every record is encoded before the
    // first file is written, so an unknown colour letter leaves both outputs untouched.
    for (const Screen& s : screens) {
      colour.push_back(Record{s.name, EncodeRecord(s, false)});
      mono.push_back(Record{s.name, EncodeRecord(s, true)});
    }
    WriteBinary(colourOut, BuildLibrary(colour, date));
    WriteBinary(monoOut, BuildLibrary(mono, date));
    return 0;
  }
  if (command == "linked") {
    if (cppOut.empty()) Usage();
    std::vector<Record> records;
    // Linked screens carry the colour attributes only.
    for (const Screen& s : screens) records.push_back(Record{s.name, EncodeRecord(s, false)});
    WriteCpp(cppOut, BuildLibrary(records, date));
    return 0;
  }
  // Reached only by an unknown command.
  Usage();
}
