#include "platform/pdf.h"

#include <hpdf.h>
#include <stdio.h>

#include <algorithm>

#include "platform/cp437.h"
#include "platform/output.h"

namespace platform {

namespace {

constexpr float kPageWidth = 612;  // US Letter, points
constexpr float kPageHeight = 792;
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

}  // namespace

bool WritePdfDocument(const std::string& hostPath, std::string_view title,
                      const std::vector<PdfPage>& pages, std::string* error) {
  std::size_t widest = 1, longest = 1;
  for (const PdfPage& page : pages) {
    longest = std::max(longest, page.size());
    for (const std::string& line : page) widest = std::max(widest, line.size());
  }
  float size = std::min({kLargestFont, (kPageWidth - 2 * kMargin) / (kCharWidth * widest),
                         (kPageHeight - 2 * kMargin) / (kLineSpacing * longest)});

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
    HPDF_Page_SetWidth(page, kPageWidth);
    HPDF_Page_SetHeight(page, kPageHeight);
    HPDF_Page_BeginText(page);
    HPDF_Page_SetFontAndSize(page, font, size);
    HPDF_Page_SetTextLeading(page, size * kLineSpacing);
    HPDF_Page_MoveTextPos(page, kMargin, kPageHeight - kMargin - size);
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
