// The paper the PDF documents are laid out for: the choice among the settings as a table,
// with the system's paper file in a scratch directory, and the page size a document gets.
#include "platform/pdf.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/pdf_internal.h"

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

}  // namespace
