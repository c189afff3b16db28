/*
 * Checks the screen library code from its small decoding steps up to painted menus, on the linked
 * library, on the two shipped disk libraries and on libraries built here in memory. Record,
 * Singles, RunItem and Cat make a screen record, Library puts records behind a header and a sorted
 * directory, and WriteAll stores the result for the tests that open a slot. Painting goes to the
 * memory console, where characters, attributes and unread keys are compared. Library slots, the
 * screen origin and the injected file failure outlive a single call, so the fixture resets them
 * around a test. Damaged input gets as much attention as good input, and the last tests run the
 * packer itself.
 */
#include "ui/screenlib.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "platform/conout.h"
#include "platform/conout_internal.h"
#include "platform/files.h"
#include "platform/memconsole.h"
#include "platform/video.h"
#include "tests/support/test_support.h"
#include "tests/ui/ui_test_support.h"
#include "ui/console.h"
#include "ui/screenlib_internal.h"
#include "ui/windows.h"

namespace {

using uitest::Chars;
using Bytes = std::vector<std::uint8_t>;

// A screen record with the given rectangle and cell stream.
Bytes Record(int top, int left, int bottom, int right, const Bytes& stream,
             const Bytes& trailer = {}, std::uint8_t highlight = 0x70) {
  // The fixed part takes twelve bytes: two signature bytes, the rectangle counted from 1 with both
  // ends included, and then, among others, the border, the highlight colour and the display mode.
  // The last byte tells whether a light bar rectangle follows the cells.
  Bytes r = {'S',
             3,
             static_cast<std::uint8_t>(top),
             static_cast<std::uint8_t>(left),
             static_cast<std::uint8_t>(bottom),
             static_cast<std::uint8_t>(right),
             0,
             highlight,
             0x29,
             0,
             0,
             static_cast<std::uint8_t>(trailer.empty() ? 0 : 1)};
  r.reserve(r.size() + stream.size() + trailer.size());
  r.insert(r.end(), stream.begin(), stream.end());
  // The trailer must come last: a reader finds it directly behind the point where the cell stream
  // has filled the rectangle.
  r.insert(r.end(), trailer.begin(), trailer.end());
  return r;
}

// Cells of one colour as single items.
Bytes Singles(std::string_view text, std::uint8_t attr) {
  // An item is a character followed by its attribute. The attributes 00h and FFh cannot be written
  // this way, because in that place they mark a literal block and a run.
  Bytes b;
  for (char c : text) {
    b.push_back(static_cast<std::uint8_t>(c));
    b.push_back(attr);
  }
  return b;
}

Bytes RunItem(int count, char ch, std::uint8_t attr) {
  // FFh in the place of the attribute makes the first byte a repeat count, so 80 equal cells take
  // four bytes instead of 160.
  return {static_cast<std::uint8_t>(count), 0xFF, static_cast<std::uint8_t>(ch), attr};
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Writes three bytes with two decimal digits each, the highest first. For 1546 the loop stores 46h
// in the last byte, 15h before it and 00h in front. Six digits are the limit; higher ones are
// lost.
void PutPacked(Bytes* b, std::size_t at, long v) {
  for (int i = 2; i >= 0; --i, v /= 100)
    (*b)[at + i] = static_cast<std::uint8_t>(((v % 100 / 10) << 4) | (v % 10));
}

struct Screen {
  std::string name;
  Bytes record;
};

// A library image: header, directory sorted by name, records from offset 1546.
Bytes Library(std::vector<Screen> screens) {
  // The image starts with header and directory zeroed at full size, 46 bytes plus 100 entries of
  // 15, so the first record lands at 1546 however few screens there are.
  Bytes lib(ui::kFirstRecordOffset, 0);
  lib[0] = 2;
  lib[1] = 'S';
  lib[2] = 'L';
  lib[3] = 2;
  lib[22] = static_cast<std::uint8_t>(screens.size());
  lib[27] = 46;
  std::vector<std::pair<std::string, std::pair<long, std::size_t>>> dir;
  for (const Screen& s : screens) {
    // The name is padded or cut to eight characters but not put in upper case, so callers must
    // pass it the way the reader looks it up.
    std::string key = s.name;
    key.resize(8, ' ');
    // The current size is the offset of the record about to be appended, so it has to be taken
    // before the insert.
    dir.push_back({key, {static_cast<long>(lib.size()), s.record.size()}});
    lib.insert(lib.end(), s.record.begin(), s.record.end());
  }
  // The lookup is a binary search and needs the directory in order. Only the directory is sorted;
  // the records keep the order in which they were given.
  std::sort(dir.begin(), dir.end());
  for (std::size_t i = 0; i < dir.size(); ++i) {
    std::size_t at = 46 + 15 * i;
    std::copy(dir[i].first.begin(), dir[i].first.end(), lib.begin() + at);
    PutPacked(&lib, at + 8, dir[i].second.first);
    // The length is stored low byte first, unlike the packed offset before it.
    lib[at + 11] = static_cast<std::uint8_t>(dir[i].second.second & 0xFF);
    lib[at + 12] = static_cast<std::uint8_t>(dir[i].second.second >> 8);
  }
  return lib;
}

void WriteAll(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Each test starts with closed library slots, a blank screen and an empty scratch directory as its
// working directory, so short relative file names can be used.
class ScreenLibTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uitest::ResetConsoleAndWindows();
    ui::ResetScreenLibraries();
    ASSERT_TRUE(scratch_.Enter("screenlib"));
    dir_ = scratch_.path();
    Blank();
  }
  void TearDown() override {
    // Disarmed first, so that a failure still pending cannot hit the file calls made while
    // cleaning up.
    platform::FailFileCallAt(0);
    ui::ResetScreenLibraries();
    ui::InitWindows();
    scratch_.Leave();
  }
  // The whole screen blank in 1Fh, the text cursor home.
  void Blank() {
    // The fill of 1Fh serves as a marker: where a test finds it afterwards, nothing was painted.
    // 2000 cells are 25 rows of 80.
    for (int i = 0; i < 2000; ++i) platform::VideoCells()[i] = platform::Cell{' ', 0x1F};
    platform::ConGotoXY(1, 1);
  }
  // What the library wrote on the console text channel, from the top row.
  std::string Message(int length) { return platform::ScreenAt(0, 0, length); }
  static std::string Row(std::string text) {
    text.resize(80, ' ');
    return text;
  }

  flynotetest::ScratchDir scratch_;
  std::string dir_;
};

TEST_F(ScreenLibTest, KeysAreCutUpperCasedAndPadded) {
  EXPECT_EQ(ui::ScreenKey("flform"), "FLFORM  ");
  EXPECT_EQ(ui::ScreenKey("FLFORM  "), "FLFORM  ");
  EXPECT_EQ(ui::ScreenKey("Repeditor"), "REPEDITO");
  EXPECT_EQ(ui::ScreenKey(""), "        ");
}

TEST_F(ScreenLibTest, BinarySearchFindsEveryEntryAndNothingElse) {
  const char* names[] = {"ACFORM",   "BTCMD", "FLFORM", "M1-C",
                         "REPEDITO", "STDED", "STDED1", "TSFORM"};
  // Running through the counts 1 to 8 puts the wanted name at either end and in the middle of
  // directories of odd and even size, where a wrong bound in the search would show.
  for (int count = 1; count <= 8; ++count) {
    SCOPED_TRACE(count);
    Bytes dir(15 * count, 0);
    for (int i = 0; i < count; ++i) {
      std::string key = ui::ScreenKey(names[i]);
      std::copy(key.begin(), key.end(), dir.begin() + 15 * i);
    }
    for (int i = 0; i < count; ++i)
      EXPECT_EQ(ui::FindScreenEntry(dir.data(), count, ui::ScreenKey(names[i])), i);
    // The misses sort before the first name, behind the last and between two others. "STDE" and
    // "STDED2" differ from real names only at the end, so a comparison of the common part alone
    // would take them for a match.
    struct Miss {
      const char* name;
    } misses[] = {{"AAAA"}, {"ZZZ"}, {"CSFORM"}, {"STDED2"}, {"STDE"}};
    for (const Miss& m : misses)
      EXPECT_EQ(ui::FindScreenEntry(dir.data(), count, ui::ScreenKey(m.name)), -1) << m.name;
  }
  // An empty directory may be passed as a null pointer; the count of 0 must end the search before
  // anything is read.
  EXPECT_EQ(ui::FindScreenEntry(nullptr, 0, ui::ScreenKey("X")), -1);
}

// Each half byte is one decimal digit, so 00 15 46 reads as 1546 and the largest value is 999999.
// A half byte above 9, such as the A in 1Ah, makes the whole number invalid and gives -1.
TEST_F(ScreenLibTest, PackedDecimal) {
  const std::uint8_t a[] = {0x00, 0x15, 0x46}, b[] = {0x99, 0x99, 0x99}, bad[] = {0x00, 0x1A, 0x00};
  EXPECT_EQ(ui::DecodePackedDecimal(a), 1546);
  EXPECT_EQ(ui::DecodePackedDecimal(b), 999999);
  EXPECT_EQ(ui::DecodePackedDecimal(bad), -1);
}

TEST_F(ScreenLibTest, LinkedLibraryHeaderAndDirectory) {
  ui::ScreenLibraryImage lib = ui::LinkedScreenLibrary();
  // The Utilities pull-down has six items: the sixth, Check Logbook, made its two screens
  // one row longer.
  ASSERT_EQ(lib.size, 3910u);
  const std::uint8_t* b = lib.bytes;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b), 3), Chars({2, 'S', 'L'}));
  EXPECT_EQ(b[3], 2);
  // The date is stored with its length in front: the byte 17 and then 17 characters.
  EXPECT_EQ(b[4], 17);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b + 5), 17), "09/20/89 06:31 pm");
  EXPECT_EQ(b[22] | (b[23] << 8), 7);
  EXPECT_EQ(ui::DecodePackedDecimal(b + 24), 3910);
  EXPECT_EQ(b[27], 46);
  // The room set aside for the directory: 100 entries of 15 bytes. Seven of them are used, and the
  // check two lines down expects zeros from there to the first record.
  EXPECT_EQ(b[28] | (b[29] << 8), 1500);
  EXPECT_TRUE(std::all_of(b + 30, b + 46, [](std::uint8_t x) { return x == 0; }));
  EXPECT_TRUE(std::all_of(b + 46 + 7 * 15, b + 1546, [](std::uint8_t x) { return x == 0; }));
  // Each offset is the end of another record: 1546 + 144 = 1690, 1690 + 366 = 2056. M2-M is fifth
  // by name but its record is the last one, and 3664 + 246 = 3910 is the size of the library.
  struct Entry {
    const char* name;
    long offset;
    int length;
  } want[] = {{"BASE    ", 1546, 144}, {"M1-C    ", 1690, 366}, {"M1-M    ", 2056, 342},
              {"M2-C    ", 2398, 266}, {"M2-M    ", 3664, 246}, {"M3-C    ", 2664, 514},
              {"M3-M    ", 3178, 486}};
  for (int i = 0; i < 7; ++i) {
    const std::uint8_t* e = b + 46 + 15 * i;
    SCOPED_TRACE(want[i].name);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(e), 8), want[i].name);
    EXPECT_EQ(ui::DecodePackedDecimal(e + 8), want[i].offset);
    EXPECT_EQ(e[11] | (e[12] << 8), want[i].length);
    EXPECT_EQ(e[13] | e[14], 0);
    const std::uint8_t* rec = b + want[i].offset;
    EXPECT_EQ(rec[6], 0);     // border
    EXPECT_EQ(rec[7], 0x70);  // highlight
    EXPECT_EQ(rec[8], 0x29);  // display mode
    // The packer's stream fills the rectangle exactly and the trailer ends the record.
    ui::DecodedScreen d;
    ASSERT_TRUE(ui::DecodeScreenRecord(rec, want[i].length, &d));
    EXPECT_TRUE(d.complete);
    // The consumed count includes the twelve header bytes but not the trailer, so with the four
    // trailer bytes added it must come to the length in the directory. BASE has no light bar and
    // ends with its cells.
    EXPECT_EQ(d.consumed + (d.lightBar ? 4 : 0), static_cast<std::size_t>(want[i].length));
    EXPECT_EQ(d.lightBar, i != 0);
  }
}

TEST_F(ScreenLibTest, DecodesBaseAndM1C) {
  ui::ScreenLibraryImage lib = ui::LinkedScreenLibrary();
  ui::DecodedScreen base;
  ASSERT_TRUE(ui::DecodeScreenRecord(lib.bytes + 1546, 144, &base));
  EXPECT_TRUE(base.complete);
  EXPECT_EQ(base.cells.size(), 80u);
  EXPECT_EQ(base.consumed, 144u);
  EXPECT_FALSE(base.lightBar);
  EXPECT_EQ(base.top, 25);
  EXPECT_EQ(base.left, 1);
  EXPECT_EQ(base.right, 80);

  ui::DecodedScreen m1;
  ASSERT_TRUE(ui::DecodeScreenRecord(lib.bytes + 1690, 366, &m1));
  EXPECT_TRUE(m1.complete);
  EXPECT_EQ(m1.cells.size(), 720u);
  EXPECT_EQ(m1.consumed, 362u);
  ASSERT_TRUE(m1.trailerValid);
  // The light bar rectangle as top, left, bottom, right, counted from 1: rows 4 to 7 and columns 4
  // to 22 (16h), one row for each of the four menu items. The cells end at byte 362 and these four
  // bytes complete the 366.
  EXPECT_EQ(Bytes(lib.bytes + 1690 + 362, lib.bytes + 1690 + 366), (Bytes{0x04, 0x04, 0x07, 0x16}));
}

TEST_F(ScreenLibTest, BasePaintsTheStatusLine) {
  ui::ShowLinkedScreen(ui::LinkedScreenLibrary(), "base");
  std::string row = platform::ScreenRow(24);
  EXPECT_EQ(row.substr(0, 8), " FLYNOTE");
  // The separator is looked up instead of being expected in a fixed column; what matters is that
  // the gap before it is blank and wide enough for the version text.
  std::size_t bar = row.find(static_cast<char>(0xDE));
  ASSERT_NE(bar, std::string::npos);
  EXPECT_EQ(row.substr(8, bar - 8), std::string(bar - 8, ' '));
  EXPECT_GE(bar, 26u);  // the version text goes on columns 9-26
  EXPECT_NE(row.find("Position Bar: " + Chars({0x18, 0x19, 0x1B, 0x1A})), std::string::npos);
  EXPECT_NE(row.find("Select Option: " + Chars({0x11, 0xC4, 0xD9})), std::string::npos);
  EXPECT_NE(row.find("Quit: ESC"), std::string::npos);
  for (int col = 0; col < 80; ++col) EXPECT_EQ(platform::AttrAt(24, col), 0x70) << col;
  EXPECT_EQ(platform::ScreenRow(23), std::string(80, ' '));
  int left, top;
  EXPECT_FALSE(ui::ScreenOriginSet(&left, &top));
}

TEST_F(ScreenLibTest, MenuScreenWithOriginRunsItsLightBarOverTheMovedBox) {
  // The record belongs on row 2 and is moved up by one. Its light bar rectangle has to move by the
  // same amount, so the first item is on row 3 instead of row 4.
  ui::SetScreenOrigin(1, 1);
  ui::MenuStartItem = 2;
  // The bar starts on item 2, Down takes it to item 3 and Enter accepts it. The keys are queued
  // beforehand because ShowLinkedScreen returns only after the menu has been left.
  platform::PressKeys({"Down", "Enter"});
  ui::ShowLinkedScreen(ui::LinkedScreenLibrary(), "M1-C");
  EXPECT_EQ(platform::ScreenRow(0).substr(0, 30), "  Logbook   Report   Utilities");
  EXPECT_EQ(platform::AttrAt(0, 2), 0x30);   // Logbook
  EXPECT_EQ(platform::AttrAt(0, 9), 0x30);   // and the blank after it
  EXPECT_EQ(platform::AttrAt(0, 12), 0x70);  // Report
  EXPECT_EQ(platform::ScreenAt(1, 0, 1), Chars({0xC9}));
  EXPECT_EQ(platform::ScreenAt(1, 22, 1), Chars({0xBB}));
  EXPECT_EQ(platform::ScreenAt(2, 3, 17), "Pilot Information");
  EXPECT_EQ(platform::ScreenAt(5, 3, 11), "Tally Sheet");
  EXPECT_EQ(platform::AttrAt(1, 0), 0x3F);
  EXPECT_EQ(platform::AttrAt(2, 23), 0x07);  // shadow right of the box
  EXPECT_EQ(platform::AttrAt(7, 1), 0x07);   // and below it
  EXPECT_EQ(platform::AttrAt(7, 0), 0x1F);
  EXPECT_EQ(platform::AttrAt(8, 40), 0x1F);
  EXPECT_EQ(ui::MenuChoice, 3);
  EXPECT_EQ(ui::MenuText, "Currency");
  // The choice becomes the start item of the next menu, so a caller that wants another start must
  // set it again.
  EXPECT_EQ(ui::MenuStartItem, 3);
  EXPECT_EQ(ui::HighlightAttr, 0x70);
  // The bar stays on the chosen line, moved with the box: columns 4-22 of screen row 5.
  for (int col = 3; col <= 21; ++col) EXPECT_EQ(platform::AttrAt(4, col), 0x70) << col;
  EXPECT_EQ(platform::AttrAt(4, 2), 0x3F);
  int left, top;
  EXPECT_FALSE(ui::ScreenOriginSet(&left, &top));
}

// A letter picks its item at once and comes back in upper case, whichever case was typed. Left and
// Right leave the menu with the codes 19 and 4 and the choice stays on the start item.
TEST_F(ScreenLibTest, MenuScreensHotKeysAndExits) {
  struct Case {
    const char* screen;
    const char* key;
    int choice;
    int exitKey;
  } cases[] = {
      {"M1-C", "t", 4, 'T'},   {"M1-M", "p", 1, 'P'}, {"M2-C", "a", 2, 'A'},
      {"M2-M", "Right", 1, 4}, {"M3-C", "e", 5, 'E'}, {"M3-M", "d", 3, 'D'},
      {"M3-C", "Left", 1, 19}, {"M3-C", "c", 6, 'C'}, {"M3-M", "c", 6, 'C'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.screen) + " " + c.key);
    Blank();
    ui::SetScreenOrigin(1, 1);
    // Has to be set for every case, since the case before has left its own choice here.
    ui::MenuStartItem = 1;
    platform::PressKey(c.key);
    ui::ShowLinkedScreen(ui::LinkedScreenLibrary(), c.screen);
    EXPECT_EQ(ui::MenuChoice, c.choice);
    // The cast keeps the comparison with an int free of sign extension, should char be signed.
    EXPECT_EQ(static_cast<unsigned char>(ui::MenuExitKey), c.exitKey);
    EXPECT_EQ(platform::PendingKeys(), 0);
  }
}

TEST_F(ScreenLibTest, MonochromeMenusUseMonochromeAttributes) {
  for (const char* name : {"M1-M", "M2-M", "M3-M"}) {
    Blank();
    platform::PressKey("Esc");
    ui::ShowLinkedScreen(ui::LinkedScreenLibrary(), name);
    // A cell that was not painted would still have the 1Fh from Blank and fail here, so the loop
    // also proves that the menu covers these rows completely.
    for (int row = 1; row <= 8; ++row)
      for (int col = 0; col < 80; ++col) {
        unsigned char a = platform::AttrAt(row, col);
        EXPECT_TRUE(a == 0x07 || a == 0x0F || a == 0x70) << name << " " << row << "," << col;
      }
  }
}

TEST_F(ScreenLibTest, DiskLibrariesHoldTheEditCommandLines) {
  for (const char* file : {"FNSCRN.COL", "FNSCRN.BW"}) {
    SCOPED_TRACE(file);
    // The slot keeps 64 characters of a name: open a copy in the working directory.
    std::string path = file;
    std::filesystem::copy_file(std::string(FLYNOTE_SHARE_DIR) + "/" + file, path);
    ui::OpenScreenLibrary(1, path, true);
    ASSERT_TRUE(ui::ScreenLibraryOpen(1));
    // Every record the packer wrote decodes whole and ends where its directory says.
    std::ifstream in(path, std::ios::binary);
    Bytes lib((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GE(lib.size(), 1546u);
    int count = lib[22] | (lib[23] << 8);
    EXPECT_EQ(ui::DecodePackedDecimal(&lib[24]), static_cast<long>(lib.size()));
    for (int i = 0; i < count; ++i) {
      const std::uint8_t* e = &lib[46 + 15 * i];
      // The order must be strictly rising, which the binary search needs and which rules out a
      // name that occurs twice.
      if (i > 0) {
        EXPECT_LT(std::string(reinterpret_cast<const char*>(e) - 15, 8),
                  std::string(reinterpret_cast<const char*>(e), 8));
      }
      long offset = ui::DecodePackedDecimal(e + 8);
      std::size_t length = e[11] | (e[12] << 8);
      ASSERT_LE(offset + length, lib.size());
      ui::DecodedScreen d;
      ASSERT_TRUE(ui::DecodeScreenRecord(&lib[offset], length, &d));
      EXPECT_TRUE(d.complete);
      EXPECT_EQ(d.consumed + (d.lightBar ? 4 : 0), length);
    }
    for (const char* name : {"STDED", "STDED1"}) {
      Blank();
      ui::ShowScreen(1, name);
      EXPECT_NE(platform::ScreenRow(23).find("Esc: Save & Exit"), std::string::npos) << name;
      EXPECT_EQ(platform::ScreenRow(22), std::string(80, ' '));
      // The topic and "F1" go on row 23, columns 58-74.
      EXPECT_EQ(platform::ScreenAt(23, 58, 17), std::string(17, ' '));
      // Compares two truth values: the PgUp hint must be on STDED and must be absent from STDED1.
      EXPECT_EQ(platform::ScreenRow(23).find("PgUp") != std::string::npos,
                std::string(name) == "STDED");
      if (std::string(file) == "FNSCRN.BW")
        for (int row = 23; row <= 24; ++row)
          for (int col = 0; col < 80; ++col) {
            unsigned char a = platform::AttrAt(row, col);
            EXPECT_TRUE(a == 0x07 || a == 0x0F || a == 0x70 || a == 0x01) << row << "," << col;
          }
    }
  }
}

TEST_F(ScreenLibTest, NotFoundMessages) {
  WriteAll("T.LIB", Library({{"ONE", Record(5, 5, 5, 7, Singles("one", 0x1E))}}));
  ui::OpenScreenLibrary(1, "T.LIB", true);
  ui::ShowScreen(1, "nope");
  // The name is printed as its eight-character key, so NOPE is followed by four blanks of padding
  // and the one before "not".
  EXPECT_EQ(platform::ScreenRow(0),
            Row("ERROR: Screen NOPE     not found in screen library file: T.LIB"));
  Blank();
  ui::ShowLinkedScreen(ui::LinkedScreenLibrary(), "FLFORM");
  EXPECT_EQ(platform::ScreenRow(0),
            Row("ERROR: Screen FLFORM   not found in linked screen library"));
  EXPECT_EQ(platform::ConWhereY(), 2);  // with a line end
}

TEST_F(ScreenLibTest, FileSlotPaintsAndKeepsOrReopensTheFile) {
  Bytes lib =
      Library({{"ONE", Record(5, 5, 5, 7, Singles("one", 0x1E))},
               {"TWO", Record(6, 5, 6, 10, Cat({RunItem(3, '-', 0x2F), Singles("two", 0x2E)}))}});
  WriteAll("T.LIB", lib);
  for (bool keep : {true, false}) {
    SCOPED_TRACE(keep);
    Blank();
    // The lower-case name has to find the file T.LIB, and the slot keeps it as typed: the message
    // further down shows "t.lib".
    ui::OpenScreenLibrary(3, "t.lib", keep);
    ASSERT_TRUE(ui::ScreenLibraryOpen(3));
    EXPECT_EQ(ui::ScreenLibraryCount(3), 2);
    // The second record is shown before the first, so the position must be set for each one and
    // cannot simply run on through the file.
    ui::ShowScreen(3, "two");
    ui::ShowScreen(3, "One");
    EXPECT_EQ(platform::ScreenAt(4, 4, 3), "one");
    EXPECT_EQ(platform::ScreenAt(5, 4, 6), "---two");
    EXPECT_EQ(platform::AttrAt(5, 4), 0x2F);
    EXPECT_EQ(platform::AttrAt(5, 9), 0x2E);
  }
  // Reopening each time: a vanished file is reported.
  ASSERT_EQ(unlink("T.LIB"), 0);
  Blank();
  ui::ShowScreen(3, "ONE");
  EXPECT_EQ(Message(52), "ERROR: Unable to re-open screen library file (t.lib)");
  EXPECT_EQ(platform::ScreenAt(4, 4, 3), "   ");
}

TEST_F(ScreenLibTest, LibraryThatCannotBeOpenedLeavesTheSlotClosedSilently) {
  std::string blank = platform::ScreenText();
  ui::OpenScreenLibrary(2, "MISSING.LIB", true);
  EXPECT_FALSE(ui::ScreenLibraryOpen(2));
  // Slot 2 has stayed closed, and 11 and 0 are no valid slots. None of these calls may write
  // anything, not even a message.
  ui::ShowScreen(2, "ONE");
  ui::ShowScreen(11, "ONE");
  ui::OpenScreenLibrary(0, "MISSING.LIB", true);
  EXPECT_EQ(platform::ScreenText(), blank);
}

// Damaged files: each mutation of a good library, what the reader says, and whether the
// screen "ONE" still paints.
TEST_F(ScreenLibTest, DamagedLibraryFiles) {
  // Each record is 12 + 6 = 18 bytes long, and ONE starts at 1546. The changes below aim at fixed
  // places: byte 22 is the count, 46 the first directory entry, 1546 the first record.
  Bytes good = Library({{"ONE", Record(5, 5, 5, 7, Singles("one", 0x1E))},
                        {"TWO", Record(6, 1, 6, 3, Singles("two", 0x1E))}});
  struct Case {
    const char* what;
    Bytes (*mutate)(Bytes);
    bool opens;
    const char* message;  // on the top row; "" for none
    bool paints;
  } cases[] = {
      {"header cut short",
       [](Bytes b) {
         b.resize(30);
         return b;
       },
       false, "ERROR reading screen library: T.LIB", false},
      {"count past the end of the file",
       [](Bytes b) {
         b[22] = 60;
         // The header claims 60 entries but the file ends after five, so reading the directory
         // runs into the end of the file and the slot is not opened.
         b.resize(46 + 15 * 5);
         return b;
       },
       false, "ERROR reading screen library: T.LIB", false},
      {"more than 100 entries",
       [](Bytes b) {
         b[22] = 101;
         return b;
       },
       false, "ERROR reading screen library: T.LIB", false},
      {"record past the end",
       [](Bytes b) {
         // Leaves 5 of the 18 bytes of the record. Header and directory are whole, so the library
         // opens and the damage shows only when the screen is asked for.
         b.resize(1546 + 5);
         return b;
       },
       true, "ERROR: Corrupted screen library file: T.LIB", false},
      {"record length above 4000",
       [](Bytes b) {
         // 0FA1h is 4001, one more than the longest record accepted.
         b[46 + 11] = 0xA1;
         b[46 + 12] = 0x0F;
         return b;
       },
       true, "ERROR: Corrupted screen library file: T.LIB", false},
      {"offset not packed decimal",
       [](Bytes b) {
         // The middle byte of the packed offset: its second digit would be 15, so the offset
         // cannot be decoded.
         b[46 + 9] = 0x1F;
         return b;
       },
       true, "ERROR: Corrupted screen library file: T.LIB", false},
      {"record without its signature",
       [](Bytes b) {
         b[1546 + 1] = 2;
         return b;
       },
       true, "", false},
      {"rectangle upside down",
       [](Bytes b) {
         // The bottom row 2 lies above the top row 5. As with a wrong signature, the record is
         // passed over without a message.
         b[1546 + 4] = 2;
         return b;
       },
       true, "", false},
      {"count zero",
       [](Bytes b) {
         b[22] = 0;
         return b;
       },
       true, "ERROR: Screen ONE      not found in screen library file: T.LIB", false},
  };
  flynotetest::ForEachCase(cases, [&](const Case& c) {
    Blank();
    WriteAll("T.LIB", c.mutate(good));
    ui::OpenScreenLibrary(1, "T.LIB", true);
    EXPECT_EQ(ui::ScreenLibraryOpen(1), c.opens);
    ui::ShowScreen(1, "ONE");
    // The whole row is compared, so when the library did not open, the later ShowScreen must not
    // have added a message of its own.
    EXPECT_EQ(platform::ScreenRow(0), Row(c.message));
    EXPECT_EQ(platform::ScreenAt(4, 4, 3) == "one", c.paints);
    ui::CloseScreenLibrary(1);
  });
}

TEST_F(ScreenLibTest, ReadFailuresAreReported) {
  WriteAll("T.LIB", Library({{"ONE", Record(5, 5, 5, 7, Singles("one", 0x1E))}}));
  // The open, then the header read.
  platform::FailFileCallAt(2, 100);
  ui::OpenScreenLibrary(1, "T.LIB", true);
  EXPECT_FALSE(ui::ScreenLibraryOpen(1));
  EXPECT_EQ(Message(35), "ERROR reading screen library: T.LIB");
  // The first directory entry.
  Blank();
  platform::FailFileCallAt(3, 100);
  ui::OpenScreenLibrary(1, "T.LIB", true);
  EXPECT_FALSE(ui::ScreenLibraryOpen(1));
  EXPECT_EQ(Message(35), "ERROR reading screen library: T.LIB");
  EXPECT_EQ(platform::ConWhereY(), 1);  // no line end after this one
  // The record: seek, then read.
  for (long call : {1L, 2L}) {
    Blank();
    ui::OpenScreenLibrary(1, "T.LIB", true);
    ASSERT_TRUE(ui::ScreenLibraryOpen(1));
    platform::FailFileCallAt(call, call == 1 ? 6 : 100);
    ui::ShowScreen(1, "ONE");
    EXPECT_EQ(Message(43), "ERROR: Corrupted screen library file: T.LIB") << call;
    EXPECT_EQ(platform::ScreenAt(4, 4, 3), "   ");
  }
}

TEST_F(ScreenLibTest, DamagedStreamsPaintWhatIsValid) {
  struct Case {
    const char* what;
    Bytes stream;
    const char* row5;  // columns 5-10 afterwards
    bool complete;
  } cases[] = {
      {"good: run, literal block, singles",
       Cat({RunItem(2, '=', 0x1E), Bytes{2, 0x00, 'a', 0x00, 'b', 0xFF}, Singles("cd", 0x1E)}),
       "==abcd", true},
      {"run crosses the row", Cat({Singles("ab", 0x1E), RunItem(9, '=', 0x1E)}), "ab    ", false},
      {"literal block crosses the row",
       Cat({Singles("ab", 0x1E), Bytes{5, 0x00, 'x', 1, 'y', 1, 'z', 1, 'w', 1, 'v', 1}}), "ab    ",
       false},
      {"literal block past the record", Cat({Singles("ab", 0x1E), Bytes{4, 0x00, 'x', 1}}),
       "ab    ", false},
      {"stream ends early", Singles("abc", 0x1E), "abc   ", false},
      {"half an item", Cat({Singles("abc", 0x1E), Bytes{'d'}}), "abc   ", false},
      {"run count 0 paints nothing", Cat({RunItem(0, '=', 0x1E), Singles("abcdef", 0x1E)}),
       "abcdef", true},
  };
  flynotetest::ForEachCase(cases, [&](const Case& c) {
    Blank();
    // Rows 5 and 6, columns 5-10; the light bar must not run on a damaged record.
    Bytes stream = c.stream;
    // In the complete cases the stream under test fills the first row of six, and these six cells
    // fill the second. The light bar then has an item to stand on.
    if (c.complete) stream = Cat({stream, Singles("Option", 0x1E)});
    Bytes rec = Record(5, 5, 6, 10, stream, {6, 5, 6, 10});
    // Without its trailer the record ends where the damaged stream ends. Otherwise the four
    // trailer bytes could be read as further cells.
    if (!c.complete) rec.resize(rec.size() - 4);
    ui::DecodedScreen d;
    ASSERT_TRUE(ui::DecodeScreenRecord(rec.data(), rec.size(), &d));
    EXPECT_EQ(d.complete, c.complete);
    platform::PressKey("Enter");
    ui::PaintScreenRecord(rec.data(), rec.size());
    EXPECT_EQ(platform::ScreenAt(4, 4, 6), c.row5);
    // The waiting Enter shows whether the light bar ran: it takes the key after a complete record
    // and must not touch it after a damaged one.
    EXPECT_EQ(platform::PendingKeys(), c.complete ? 0 : 1);
    int left, top;
    EXPECT_FALSE(ui::ScreenOriginSet(&left, &top));
    platform::ResetMemoryConsole();
  });
}

TEST_F(ScreenLibTest, FullFormCoversRowsTwoToTwentyFive) {
  Bytes stream;
  for (int row = 0; row < 24; ++row)
    stream = Cat({stream, RunItem(80, static_cast<char>('A' + row), 0x1E)});
  Bytes rec = Record(2, 1, 25, 80, stream);
  // Row 1 lies outside the rectangle and gets a mark of its own. It turns to blanks in 07h, so a
  // form from row 2 to row 25 clears the screen before it is painted.
  for (int i = 0; i < 80; ++i) platform::VideoCell(0, i) = platform::Cell{'#', 0x4F};
  ui::PaintScreenRecord(rec.data(), rec.size());
  EXPECT_EQ(platform::ScreenRow(0), std::string(80, ' '));
  EXPECT_EQ(platform::AttrAt(0, 0), 0x07);
  EXPECT_EQ(platform::ScreenRow(1), std::string(80, 'A'));
  EXPECT_EQ(platform::ScreenRow(24), std::string(80, 'X'));

  Blank();
  // With an origin given, the first line goes on the top row. The bottom row keeps the 1Fh from
  // Blank, so nothing is cleared in this case.
  ui::SetScreenOrigin(1, 0);
  ui::PaintScreenRecord(rec.data(), rec.size());
  EXPECT_EQ(platform::ScreenRow(0), std::string(80, 'A'));
  EXPECT_EQ(platform::ScreenRow(23), std::string(80, 'X'));
  EXPECT_EQ(platform::ScreenRow(24), std::string(80, ' '));
  EXPECT_EQ(platform::AttrAt(24, 0), 0x1F);
}

TEST_F(ScreenLibTest, OverrideIsConsumedAndOffScreenCellsDropped) {
  Bytes rec = Record(5, 5, 5, 7, Singles("one", 0x1E));
  // The origin is column, then row. From column 79 the "o" and the "n" fit on the screen and the
  // "e" is dropped instead of appearing on another row. The second call paints at 5, 5 again,
  // because the first has used the origin up.
  ui::SetScreenOrigin(79, 25);
  ui::PaintScreenRecord(rec.data(), rec.size());
  EXPECT_EQ(platform::ScreenAt(24, 78, 2), "on");
  ui::PaintScreenRecord(rec.data(), rec.size());
  EXPECT_EQ(platform::ScreenAt(4, 4, 3), "one");
  // A record without its signature leaves the override pending.
  Bytes bad = rec;
  bad[0] = 'T';
  ui::SetScreenOrigin(1, 1);
  ui::PaintScreenRecord(bad.data(), bad.size());
  int left, top;
  EXPECT_TRUE(ui::ScreenOriginSet(&left, &top));
}

TEST_F(ScreenLibTest, LightBarFlagZeroPaintsOnly) {
  Bytes rec = Record(5, 5, 6, 10, Singles("AlphaxBravox", 0x1E));
  platform::PressKey("Enter");
  ui::PaintScreenRecord(rec.data(), rec.size());
  EXPECT_EQ(platform::PendingKeys(), 1);
  EXPECT_EQ(platform::AttrAt(4, 4), 0x1E);
}

TEST_F(ScreenLibTest, DamagedLinkedLibraryPaintsNothing) {
  Bytes lib = Library({{"ONE", Record(5, 5, 5, 7, Singles("one", 0x1E))}});
  // Header and directory are intact but only 6 bytes of the record are left, so the length in the
  // directory reaches past the image. The next image is shorter than the 46 byte header.
  Bytes cut(lib.begin(), lib.begin() + 1546 + 6);
  ui::ShowLinkedScreen(ui::ScreenLibraryImage{cut.data(), cut.size()}, "ONE");
  Bytes tiny(lib.begin(), lib.begin() + 40);
  ui::ShowLinkedScreen(ui::ScreenLibraryImage{tiny.data(), tiny.size()}, "ONE");
  EXPECT_EQ(platform::ScreenAt(4, 4, 3), "   ");
  ui::ShowLinkedScreen(ui::ScreenLibraryImage{lib.data(), lib.size()}, "ONE");
  EXPECT_EQ(platform::ScreenAt(4, 4, 3), "one");
}

// Seeded byte mutations and cuts of the linked library: every screen is asked for, and
// whatever the damage, painting stays on the screen and ends.
TEST_F(ScreenLibTest, MutatedLibrariesNeverCrash) {
  ui::ScreenLibraryImage linked = ui::LinkedScreenLibrary();
  const Bytes good(linked.bytes, linked.bytes + linked.size);
  // The fixed seed gives the same sequence of numbers in every run, so a failure does not vanish
  // when the test is repeated.
  std::mt19937 random(1989);
  const char* names[] = {"BASE", "M1-C", "M1-M", "M2-C", "M2-M", "M3-C", "M3-M"};
  for (int round = 0; round < 400; ++round) {
    Bytes lib = good;
    int changes = 1 + static_cast<int>(random() % 8);
    for (int i = 0; i < changes; ++i) {
      // Half the changes go to the header and directory, half to the records.
      std::size_t at = random() % 2 ? random() % 160 : 1546 + random() % (lib.size() - 1546);
      lib[at] = static_cast<std::uint8_t>(random());
    }
    // The cut comes after the changes because their places are chosen within the full length. At
    // least one byte is left, which the remainder by lib.size() further down depends on.
    if (random() % 4 == 0) lib.resize(1 + random() % lib.size());
    platform::ResetMemoryConsole();
    for (const char* name : names) {
      ui::SetScreenOrigin(static_cast<int>(random() % 256), static_cast<int>(random() % 256));
      ui::ShowLinkedScreen(ui::ScreenLibraryImage{lib.data(), lib.size()}, name);
      // A record that is refused leaves the origin pending, and it would otherwise carry over to
      // the next screen.
      ui::ClearScreenOrigin();
    }
    ui::DecodedScreen d;
    std::size_t start = random() % lib.size();
    // Starts the decoder at an arbitrary byte, usually not the start of a record. Whatever it
    // makes of that, it must not report more bytes consumed than it was given.
    ui::DecodeScreenRecord(lib.data() + start, lib.size() - start, &d);
    EXPECT_LE(d.consumed, lib.size() - start);
  }
}

std::string Packer() { return std::string(FLYNOTE_BINARY_DIR) + "/tools/scrpack/scrpack"; }

// The packer is deterministic: the sources give the linked library's bytes again.
TEST_F(ScreenLibTest, PackerRebuildsTheLinkedLibraryByteForByte) {
  // The date is passed in because it is stored in the header; with the current time the bytes
  // could not match.
  std::string cmd = "'" + Packer() + "' linked --cpp linked.cpp --date '09/20/89 06:31 pm'";
  // The order is that of the records in the library, with M2-M last. The packer sorts the
  // directory but writes the records as the sources are listed.
  for (const char* name : {"BASE", "M1-C", "M1-M", "M2-C", "M3-C", "M3-M", "M2-M"})
    cmd += std::string(" '") + FLYNOTE_SOURCE_DIR + "/screens/linked/" + name + ".scr'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream in("linked.cpp");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Bytes bytes;
  // Reads the generated source as text and takes the two digits behind each "0x" as one byte. The
  // search resumes four characters on, behind the literal just read.
  for (std::size_t p = text.find("0x"); p != std::string::npos; p = text.find("0x", p + 4))
    bytes.push_back(static_cast<std::uint8_t>(std::stoi(text.substr(p + 2, 2), nullptr, 16)));
  ui::ScreenLibraryImage lib = ui::LinkedScreenLibrary();
  EXPECT_EQ(bytes, Bytes(lib.bytes, lib.bytes + lib.size));
}

TEST_F(ScreenLibTest, PackerRefusesBadSources) {
  const char* good = "screen ONE\nrect 5 5 5 7\ncolour a 1E 07\n[text]\none\n[colours]\na\n";
  struct Case {
    const char* what;
    std::string from, to;
  } cases[] = {
      {"good", "", ""},
      {"unknown colour letter", "[colours]\na", "[colours]\nz"},
      {"too many text rows", "[text]\none", "[text]\none\ntwo"},
      {"text wider than the rectangle", "[text]\none", "[text]\nones"},
      {"character outside code page 437", "[text]\none", "[text]\no\u20ACe"},
      {"rectangle off the screen", "rect 5 5 5 7", "rect 5 79 5 81"},
      {"name longer than 8", "screen ONE", "screen ONETWOTHREE"},
      {"unknown setting", "screen ONE", "screen ONE\nborders 1"},
  };
  flynotetest::ForEachCase(cases, [&](const Case& c) {
    std::string src = good;
    // The text to replace must occur in the good source, or replace would throw. Each case changes
    // one thing, so a refusal can only come from that change; the first case changes nothing and
    // must be accepted.
    if (!c.from.empty()) src.replace(src.find(c.from), c.from.size(), c.to);
    std::ofstream("s.scr") << src;
    std::string cmd =
        "'" + Packer() + "' disk --colour S.COL --mono S.BW --date x s.scr 2>/dev/null";
    int rc = std::system(cmd.c_str());
    EXPECT_EQ(rc == 0, c.from.empty());
  });
}

}  // namespace
