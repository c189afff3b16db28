#include "platform/pdf.h"

#include <hpdf.h>
#include <stdio.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "platform/cp437.h"
#include "platform/output.h"
#include "platform/pdf_internal.h"

namespace platform {

namespace {

// Page sizes in points.
constexpr float kLetterWidth = 612, kLetterHeight = 792;
constexpr float kA4Width = 595.28f, kA4Height = 841.89f;
constexpr float kMargin = 36;
constexpr float kCharWidth = 0.6f;  // Courier advance, in ems
constexpr float kLineSpacing = 1.2f;
constexpr float kLargestFont = 12;

HPDF_STATUS g_lastError = 0;

void OnError(HPDF_STATUS error, HPDF_STATUS, void*) {
  if (g_lastError == 0) g_lastError = error;
}

// The character in the font's WinAnsi encoding, or "?" for one it has not.
char ToWinAnsi(unsigned char ch) {
  if (ch >= 0x20 && ch < 0x7F) return static_cast<char>(ch);
  char32_t cp = Cp437ToUnicode(ch);
  if (cp == 0xA0) return ' ';
  if (cp >= 0xA1 && cp <= 0xFF) return static_cast<char>(cp);
  switch (cp) {
    case 0x2500:
    case 0x2550:
      return '-';
    case 0x2502:
    case 0x2551:
      return '|';
    default:
      break;
  }
  if (cp >= 0x2500 && cp <= 0x257F) return '+';
  return ch == 0 ? ' ' : '?';
}

std::string Encode(const std::string& line) {
  std::string out(line.size(), ' ');
  std::transform(line.begin(), line.end(), out.begin(),
                 [](char c) { return ToWinAnsi(static_cast<unsigned char>(c)); });
  return out;
}

// A4 or Letter by name (any case, blanks around it ignored); false for any other.
bool PaperNamed(std::string text, PaperSize* paper) {
  std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return false;
  text = text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (text == "a4") *paper = PaperSize::A4;
  if (text == "letter") *paper = PaperSize::Letter;
  return text == "a4" || text == "letter";
}

// The paper of a locale's country ("en_US.UTF-8" is Letter, "de_DE" A4); false for a locale
// without one ("C", "POSIX", "C.UTF-8").
bool LocalePaper(const std::string& locale, PaperSize* paper) {
  std::size_t under = locale.find('_');
  if (under == std::string::npos) return false;
  std::string country = locale.substr(under + 1, locale.find_first_of(".@", under) - under - 1);
  if (country.size() != 2) return false;
  static const char* const kLetterCountries[] = {"US", "CA", "MX", "CL", "CO", "CR", "GT",
                                                 "NI", "PA", "PH", "PR", "SV", "VE", "DO"};
  *paper = PaperSize::A4;
  for (const char* c : kLetterCountries)
    if (country == c) *paper = PaperSize::Letter;
  return true;
}

// The first line of the paper file that is not a comment or blank names the paper.
bool PaperFromFile(const std::string& path, PaperSize* paper) {
  FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) return false;
  char line[128];
  bool named = false;
  while (std::fgets(line, sizeof line, f) != nullptr) {
    std::string text = line;
    std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos || text[first] == '#') continue;
    named = PaperNamed(text, paper);
    break;
  }
  std::fclose(f);
  return named;
}

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

}  // namespace

PaperSize PaperSizeFrom(const PaperSettings& settings) {
  PaperSize paper = PaperSize::Letter;
  if (PaperNamed(settings.flynotePaper, &paper) || PaperNamed(settings.papersize, &paper))
    return paper;
  const std::string& explicitLocale = !settings.lcAll.empty() ? settings.lcAll : settings.lcPaper;
  if (LocalePaper(explicitLocale, &paper) || PaperFromFile(settings.papersizeFile, &paper) ||
      LocalePaper(settings.lang, &paper))
    return paper;
  return PaperSize::Letter;
}

PaperSize ChosenPaperSize() {
  PaperSettings settings;
  settings.flynotePaper = Env("FLYNOTE_PAPER");
  settings.papersize = Env("PAPERSIZE");
  settings.lcAll = Env("LC_ALL");
  settings.lcPaper = Env("LC_PAPER");
  settings.lang = Env("LANG");
  return PaperSizeFrom(settings);
}

bool WritePdfDocument(const std::string& hostPath, std::string_view title,
                      const std::vector<PdfPage>& pages, std::string* error) {
  bool a4 = ChosenPaperSize() == PaperSize::A4;
  const float pageWidth = a4 ? kA4Width : kLetterWidth;
  const float pageHeight = a4 ? kA4Height : kLetterHeight;
  std::size_t widest = 1, longest = 1;
  for (const PdfPage& page : pages) {
    longest = std::max(longest, page.size());
    for (const std::string& line : page) widest = std::max(widest, line.size());
  }
  float size = std::min({kLargestFont, (pageWidth - 2 * kMargin) / (kCharWidth * widest),
                         (pageHeight - 2 * kMargin) / (kLineSpacing * longest)});

  g_lastError = 0;
  HPDF_Doc pdf = HPDF_New(OnError, nullptr);
  if (pdf == nullptr) {
    *error = "no memory for the PDF document";
    return false;
  }
  HPDF_SetCompressionMode(pdf, HPDF_COMP_ALL);
  std::string docTitle = Encode(std::string(title));
  if (!docTitle.empty()) HPDF_SetInfoAttr(pdf, HPDF_INFO_TITLE, docTitle.c_str());
  HPDF_SetInfoAttr(pdf, HPDF_INFO_CREATOR, "FLYNOTE");
  HPDF_Font font = HPDF_GetFont(pdf, "Courier", "WinAnsiEncoding");
  // A report without lines still gets its one (empty) page.
  const std::vector<PdfPage> empty(1);
  for (const PdfPage& lines : pages.empty() ? empty : pages) {
    HPDF_Page page = HPDF_AddPage(pdf);
    HPDF_Page_SetWidth(page, pageWidth);
    HPDF_Page_SetHeight(page, pageHeight);
    HPDF_Page_BeginText(page);
    HPDF_Page_SetFontAndSize(page, font, size);
    HPDF_Page_SetTextLeading(page, size * kLineSpacing);
    HPDF_Page_MoveTextPos(page, kMargin, pageHeight - kMargin - size);
    for (const std::string& line : lines) {
      std::string text = Encode(line);
      if (!text.empty()) HPDF_Page_ShowText(page, text.c_str());
      HPDF_Page_MoveToNextLine(page);
    }
    HPDF_Page_EndText(page);
  }
  // The document is built in memory and handed whole to the output, which replaces a file
  // only once the new one is complete.
  HPDF_STATUS saved = g_lastError == 0 ? HPDF_SaveToStream(pdf) : g_lastError;
  std::string bytes;
  if (saved == HPDF_OK && g_lastError == 0) {
    bytes.resize(HPDF_GetStreamSize(pdf));
    HPDF_ResetStream(pdf);
    std::size_t done = 0;
    while (done < bytes.size()) {
      HPDF_UINT32 got = static_cast<HPDF_UINT32>(bytes.size() - done);
      HPDF_STATUS read =
          HPDF_ReadFromStream(pdf, reinterpret_cast<HPDF_BYTE*>(bytes.data() + done), &got);
      done += got;
      // The read that reaches the end answers "end of stream" with the bytes it gave.
      if (read == HPDF_STREAM_EOF || got == 0) {
        if (g_lastError == HPDF_STREAM_EOF) g_lastError = 0;
        break;
      }
      if (read != HPDF_OK) {
        saved = read;
        break;
      }
    }
    bytes.resize(done);
  }
  HPDF_Free(pdf);
  if (saved != HPDF_OK || g_lastError != 0) {
    char code[32];
    snprintf(code, sizeof code, "%04X", static_cast<unsigned>(g_lastError ? g_lastError : saved));
    *error = "PDF error " + std::string(code) + " writing " + hostPath;
    return false;
  }
  return WriteOutputFile(hostPath, bytes, error);
}

}  // namespace platform
