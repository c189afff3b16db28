// The paper the PDF documents are laid out for: the choice among the settings as a table,
// with the system's paper file in a scratch directory, and the page size a document gets;
// the font size of documents made a page at a time, read back with pdftotext; a document of
// several output blocks written whole, or not at all when a file call fails or the disk fills.
#include "platform/pdf.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/pdf_internal.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using platform::PaperSettings;
using platform::PaperSize;

class PaperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("flynote_pdf_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string PaperFile(const char* text) {
    std::string path = (dir_ / "papersize").string();
    if (text != nullptr) std::ofstream(path) << text;
    return path;
  }
  fs::path dir_;
};

TEST_F(PaperTest, TheFirstSettingThatNamesAPaperDecides) {
  constexpr PaperSize A4 = PaperSize::A4, Letter = PaperSize::Letter;
  struct {
    const char* what;
    PaperSettings settings;  // papersizeFile: the file's text, nullptr: no file
    const char* file;
    PaperSize want;
  } cases[] = {
      {"nothing set", {}, nullptr, Letter},
      {"the system file", {}, "a4\n", A4},
      {"the file after a comment", {}, "# paper\n\n  Letter \n", Letter},
      {"a size the program has not: next setting", {"", "", "", "", "de_DE.UTF-8"}, "legal\n", A4},
      {"FLYNOTE_PAPER first", {"letter", "a4", "de_DE", "de_DE", "de_DE"}, "a4\n", Letter},
      {"FLYNOTE_PAPER in capitals", {"A4"}, "letter\n", A4},
      {"FLYNOTE_PAPER unknown: ignored", {"b5", "", "", "", ""}, "a4\n", A4},
      {"PAPERSIZE before the locale", {"", "letter", "de_DE.UTF-8"}, nullptr, Letter},
      {"LC_ALL before the file", {"", "", "en_US.UTF-8"}, "a4\n", Letter},
      {"LC_PAPER before the file", {"", "", "", "fr_FR.UTF-8"}, "letter\n", A4},
      {"LC_ALL before LC_PAPER", {"", "", "en_CA.UTF-8", "de_AT.UTF-8"}, nullptr, Letter},
      {"the file before LANG", {"", "", "", "", "en_US.UTF-8"}, "a4\n", A4},
      {"LANG without a file", {"", "", "", "", "en_GB.UTF-8"}, nullptr, A4},
      {"LANG of a Letter country", {"", "", "", "", "es_MX.UTF-8@euro"}, nullptr, Letter},
      {"LC_PAPER=C has no paper", {"", "", "", "C.UTF-8", "de_CH.UTF-8"}, nullptr, A4},
      {"POSIX has no paper", {"", "", "POSIX", "", ""}, nullptr, Letter},
  };
  for (auto& c : cases) {
    fs::remove(dir_ / "papersize");
    c.settings.papersizeFile = PaperFile(c.file);
    EXPECT_EQ(platform::PaperSizeFrom(c.settings), c.want) << c.what;
  }
}

TEST_F(PaperTest, TheDocumentGetsTheChosenPage) {
  struct {
    const char* paper;
    double width, height;  // points
  } cases[] = {{"a4", 595.28, 841.89}, {"letter", 612, 792}};
  for (const auto& c : cases) {
    ::setenv("FLYNOTE_PAPER", c.paper, 1);
    std::string path = (dir_ / "doc.pdf").string(), error;
    ASSERT_TRUE(platform::WritePdfDocument(path, "t", {{"line"}}, &error)) << error;
    std::ostringstream bytes;
    bytes << std::ifstream(path, std::ios::binary).rdbuf();
    std::size_t at = bytes.str().find("/MediaBox [");
    ASSERT_NE(at, std::string::npos) << c.paper;
    double x = -1, y = -1, width = -1, height = -1;
    ASSERT_EQ(std::sscanf(bytes.str().c_str() + at, "/MediaBox [ %lf %lf %lf %lf", &x, &y, &width,
                          &height),
              4)
        << c.paper;
    EXPECT_NEAR(width, c.width, 0.01) << c.paper;
    EXPECT_NEAR(height, c.height, 0.01) << c.paper;
  }
  ::unsetenv("FLYNOTE_PAPER");
}

// A page of `lines` lines, each one word of `width` characters (pdftotext reads a word's box).
platform::PdfPage WordPage(int width, int lines) {
  platform::PdfPage page;
  for (int i = 0; i < lines; ++i)
    page.push_back(std::string(static_cast<std::size_t>(width), static_cast<char>('a' + i % 26)));
  return page;
}

// The font size of each page's first word, from the width pdftotext gives its box (Courier
// advances 0.6 em a character); 0 for a page without words.
std::vector<double> PageFontSizes(const std::string& path) {
  std::string xml = flynotetest::RunCommand("pdftotext -bbox '" + path + "' - 2>&1");
  std::vector<double> sizes;
  for (std::size_t at = xml.find("<page "); at != std::string::npos;
       at = xml.find("<page ", at + 1)) {
    std::size_t end = xml.find("</page>", at);
    std::size_t word = xml.find("<word ", at);
    double size = 0;
    if (word < end) {
      double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
      std::size_t text = xml.find('>', word) + 1;
      std::size_t chars = xml.find('<', text) - text;
      if (std::sscanf(xml.c_str() + word,
                      "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\"", &x0, &y0, &x1,
                      &y1) == 4)
        size = (x1 - x0) / (0.6 * static_cast<double>(chars));
    }
    sizes.push_back(size);
  }
  return sizes;
}

// On Letter paper the text area is 540 x 720 points: 900 / width characters and 600 / lines
// lines fit at the font size, up to 12 points.
TEST_F(PaperTest, TheFontIsChosenAtTheFirstPageAndKeptWhereThePagesFit) {
  struct Page {
    int width, lines;
  };
  struct {
    const char* what;
    int pageLength;
    std::vector<Page> pages;
    std::vector<double> sizes;
  } cases[] = {
      {"one page: its own lines", 0, {{40, 10}}, {12}},
      {"one page: its own lines, not the page length", 60, {{40, 100}}, {6}},
      {"one wide page", 0, {{150, 10}}, {6}},
      {"pages: the first one's width", 0, {{100, 10}, {40, 5}}, {9, 9}},
      {"pages: as long as the page length", 60, {{40, 10}, {40, 60}, {40, 3}}, {10, 10, 10}},
      {"pages: the first when it is longer", 40, {{40, 75}, {40, 10}}, {8, 8}},
      {"a wider later page: its own size", 0, {{50, 10}, {150, 10}, {50, 10}}, {12, 6, 12}},
      {"a page longer than the page length", 60, {{40, 60}, {40, 80}}, {10, 7.5}},
  };
  ::setenv("FLYNOTE_PAPER", "letter", 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = (dir_ / "sizes.pdf").string(), error;
    platform::PdfDocument doc;
    ASSERT_TRUE(platform::BeginPdfDocument(path, "t", c.pageLength, &doc, &error)) << error;
    for (std::size_t i = 0; i + 1 < c.pages.size(); ++i)
      platform::AddPdfPage(&doc, WordPage(c.pages[i].width, c.pages[i].lines));
    ASSERT_TRUE(platform::FinishPdfDocument(
        &doc, WordPage(c.pages.back().width, c.pages.back().lines), &error))
        << error;
    std::vector<double> sizes = PageFontSizes(path);
    ASSERT_EQ(sizes.size(), c.sizes.size());
    for (std::size_t i = 0; i < sizes.size(); ++i) EXPECT_NEAR(sizes[i], c.sizes[i], 0.05) << i;
  }
  ::unsetenv("FLYNOTE_PAPER");
}

class PdfOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.Enter("pdf"));
    dir_ = scratch_.path();
  }
  void TearDown() override {
    platform::FailFileCallAt(0);
    platform::SetDiskFullAfter(-1);
    platform::SetReadOnlyFiles(false);
    scratch_.Leave();
  }
  // A document of 120 pages of text that compresses poorly, several output blocks long; its
  // last line is "the end".
  bool WriteDocument(std::string* error) {
    platform::PdfDocument doc;
    if (!platform::BeginPdfDocument(Path(), "big", 50, &doc, error)) return false;
    unsigned seed = 27;
    platform::PdfPage page;
    for (int p = 0; p < 120; ++p) {
      page.clear();
      for (int l = 0; l < 50; ++l) {
        std::string line(70, ' ');
        for (char& ch : line) {
          seed = seed * 1103515245u + 12345u;
          ch = static_cast<char>('!' + (seed >> 16) % 90);
        }
        page.push_back(line);
      }
      if (p < 119) platform::AddPdfPage(&doc, page);
    }
    page.back() = "the end";
    return platform::FinishPdfDocument(&doc, page, error);
  }
  std::string Path() const { return (fs::path(dir_) / "out.pdf").string(); }
  std::string Bytes() const {
    std::ostringstream bytes;
    bytes << std::ifstream(Path(), std::ios::binary).rdbuf();
    return bytes.str();
  }
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
    return names;
  }

  flynotetest::ScratchDir scratch_;
  std::string dir_;
};

TEST_F(PdfOutputTest, ADocumentOfManyBlocksIsWrittenWhole) {
  std::string error;
  ASSERT_TRUE(WriteDocument(&error)) << error;
  std::string bytes = Bytes();
  EXPECT_GT(bytes.size(), 3u * 65536u);  // several blocks of the copy
  EXPECT_EQ(bytes.substr(0, 5), "%PDF-");
  EXPECT_NE(bytes.find("%%EOF", bytes.size() - 16), std::string::npos);
  std::string info = flynotetest::RunCommand("pdfinfo out.pdf 2>&1");
  int pages = 0;
  std::size_t at = info.find("Pages:");
  ASSERT_NE(at, std::string::npos) << info;
  EXPECT_EQ(std::sscanf(info.c_str() + at, "Pages: %d", &pages), 1);
  EXPECT_EQ(pages, 120);
  std::string last = flynotetest::RunCommand("pdftotext -f 120 -l 120 out.pdf - 2>&1");
  EXPECT_NE(last.find("the end"), std::string::npos) << last;
  EXPECT_EQ(Entries(), std::vector<std::string>{"out.pdf"});
}

TEST_F(PdfOutputTest, AFailingCallOrAFullDiskLeavesTheOldFileAndNoTemporary) {
  std::string error;
  ASSERT_TRUE(WriteDocument(&error)) << error;
  const std::string fresh = Bytes();
  int failures = 0;
  for (long n = 1;; ++n) {
    SCOPED_TRACE("file call " + std::to_string(n));
    std::ofstream(Path(), std::ios::binary | std::ios::trunc) << "old";
    platform::FailFileCallAt(n);
    bool ok = WriteDocument(&error);
    bool fired = !platform::FileFaultPending();
    platform::FailFileCallAt(0);
    EXPECT_TRUE(Bytes() == (ok ? fresh : "old"));
    EXPECT_EQ(Entries(), std::vector<std::string>{"out.pdf"});
    if (!ok) {
      ++failures;
      EXPECT_EQ(error.rfind(Path() + ": ", 0), 0u) << error;
    }
    if (!fired) {
      EXPECT_TRUE(ok) << error;
      break;
    }
  }
  EXPECT_GE(failures, 7);  // open, the blocks, commit, close, rename

  struct {
    const char* what;
    std::int64_t room;  // bytes the disk takes
    bool readOnly;
    std::string error;
  } cases[] = {
      {"full at the first block", 1000, false, Path() + ": No space left on device"},
      {"full at the last block", static_cast<std::int64_t>(fresh.size()) - 100, false,
       Path() + ": No space left on device"},
      {"read-only folder", -1, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(Path(), std::ios::binary | std::ios::trunc) << "old";
    platform::SetDiskFullAfter(c.room);
    platform::SetReadOnlyFiles(c.readOnly);
    EXPECT_FALSE(WriteDocument(&error));
    platform::SetDiskFullAfter(-1);
    platform::SetReadOnlyFiles(false);
    if (!c.error.empty()) {
      EXPECT_EQ(error, c.error);
    }
    EXPECT_EQ(error.rfind(Path() + ": ", 0), 0u) << error;
    EXPECT_EQ(Bytes(), "old");
    EXPECT_EQ(Entries(), std::vector<std::string>{"out.pdf"});
  }
}

}  // namespace
