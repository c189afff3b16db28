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

namespace {

// The paper of the settings this process runs with (see pdf.h).
PaperSize ChosenPaperSize() {
  PaperSettings settings;
  settings.flynotePaper = Env("FLYNOTE_PAPER");
  settings.papersize = Env("PAPERSIZE");
  settings.lcAll = Env("LC_ALL");
  settings.lcPaper = Env("LC_PAPER");
  settings.lang = Env("LANG");
  return PaperSizeFrom(settings);
}

// What a begun document holds besides its record.
struct DocumentState {
  HPDF_Doc pdf = nullptr;
  HPDF_Font font = nullptr;
  HPDF_STATUS firstError = 0;  // the first error the library reported
  float pageWidth = 0, pageHeight = 0;
};

void OnError(HPDF_STATUS error, HPDF_STATUS, void* data) {
  auto* state = static_cast<DocumentState*>(data);
  if (state->firstError == 0) state->firstError = error;
}

void FreeDocument(PdfDocument* doc) {
  auto* state = static_cast<DocumentState*>(doc->state);
  if (state == nullptr) return;
  if (state->pdf != nullptr) HPDF_Free(state->pdf);
  delete state;
  doc->state = nullptr;
}

// The largest font size at which lines of the width and that many of them fit the page.
float FittingSize(const DocumentState& state, std::size_t widest, std::size_t longest) {
  widest = std::max<std::size_t>(widest, 1);
  longest = std::max<std::size_t>(longest, 1);
  return std::min({kLargestFont, (state.pageWidth - 2 * kMargin) / (kCharWidth * widest),
                   (state.pageHeight - 2 * kMargin) / (kLineSpacing * longest)});
}

// The saved document goes to the output a block at a time.
constexpr std::size_t kCopyBlock = 65536;

// Copies the library's saved stream into the output. False with *error (a stream error is
// the library's, in *status).
bool CopySavedStream(DocumentState* state, OutputFile* out, HPDF_STATUS* status,
                     std::string* error) {
  std::vector<HPDF_BYTE> block(kCopyBlock);
  HPDF_ResetStream(state->pdf);
  for (;;) {
    HPDF_UINT32 got = static_cast<HPDF_UINT32>(block.size());
    HPDF_STATUS read = HPDF_ReadFromStream(state->pdf, block.data(), &got);
    // The read that reaches the end answers "end of stream" with the bytes it gave.
    bool end = read == HPDF_STREAM_EOF || got == 0;
    if (end && state->firstError == HPDF_STREAM_EOF) state->firstError = 0;
    if (!end && read != HPDF_OK) {
      *status = read;
      return false;
    }
    if (got > 0 &&
        !WriteOutput(out, std::string_view(reinterpret_cast<const char*>(block.data()), got))) {
      *error = out->error;
      return false;
    }
    if (end) return true;
  }
}

}  // namespace

bool BeginPdfDocument(const std::string& hostPath, std::string_view title, int pageLength,
                      PdfDocument* doc, std::string* error) {
  FreeDocument(doc);
  *doc = PdfDocument{};
  doc->hostPath = hostPath;
  doc->pageLength = pageLength > 0 ? pageLength : 0;
  auto* state = new DocumentState;
  doc->state = state;
  bool a4 = ChosenPaperSize() == PaperSize::A4;
  state->pageWidth = a4 ? kA4Width : kLetterWidth;
  state->pageHeight = a4 ? kA4Height : kLetterHeight;
  state->pdf = HPDF_New(OnError, state);
  if (state->pdf == nullptr) {
    FreeDocument(doc);
    *error = "no memory for the PDF document";
    return false;
  }
  HPDF_SetCompressionMode(state->pdf, HPDF_COMP_ALL);
  std::string docTitle = Encode(std::string(title));
  if (!docTitle.empty()) HPDF_SetInfoAttr(state->pdf, HPDF_INFO_TITLE, docTitle.c_str());
  HPDF_SetInfoAttr(state->pdf, HPDF_INFO_CREATOR, "FLYNOTE");
  state->font = HPDF_GetFont(state->pdf, "Courier", "WinAnsiEncoding");
  return true;
}

namespace {

void AddPage(PdfDocument* doc, const PdfPage& lines, bool last) {
  auto* state = static_cast<DocumentState*>(doc->state);
  if (state == nullptr) return;
  ++doc->pages;
  // After an error the library's objects may be missing: the document only waits to be
  // reported as failed.
  if (state->firstError != 0) return;
  std::size_t widest = 1;
  for (const std::string& line : lines) widest = std::max(widest, line.size());
  float fits = FittingSize(*state, widest, lines.size());
  // The pages after the first are not known yet: they are taken to be as long as the
  // document's pages may be.
  if (doc->fontSize == 0)
    doc->fontSize =
        last ? fits
             : FittingSize(*state, widest,
                           std::max(lines.size(), static_cast<std::size_t>(doc->pageLength)));
  const float size = std::min(doc->fontSize, fits);
  HPDF_Page page = HPDF_AddPage(state->pdf);
  HPDF_Page_SetWidth(page, state->pageWidth);
  HPDF_Page_SetHeight(page, state->pageHeight);
  HPDF_Page_BeginText(page);
  HPDF_Page_SetFontAndSize(page, state->font, size);
  HPDF_Page_SetTextLeading(page, size * kLineSpacing);
  HPDF_Page_MoveTextPos(page, kMargin, state->pageHeight - kMargin - size);
  for (const std::string& line : lines) {
    std::string text = Encode(line);
    if (!text.empty()) HPDF_Page_ShowText(page, text.c_str());
    HPDF_Page_MoveToNextLine(page);
  }
  HPDF_Page_EndText(page);
}

}  // namespace

void AddPdfPage(PdfDocument* doc, const PdfPage& lines) { AddPage(doc, lines, false); }

bool FinishPdfDocument(PdfDocument* doc, const PdfPage& lastPage, std::string* error) {
  auto* state = static_cast<DocumentState*>(doc->state);
  if (state == nullptr) {
    *error = "no PDF document begun for " + doc->hostPath;
    return false;
  }
  AddPage(doc, lastPage, true);
  // The library builds the whole document in its own memory; the output replaces a file
  // only once the new one is complete.
  HPDF_STATUS saved = state->firstError == 0 ? HPDF_SaveToStream(state->pdf) : state->firstError;
  std::string outputError;
  OutputFile out;
  bool opened = false;
  if (saved == HPDF_OK && state->firstError == 0) {
    opened = OpenOutput(doc->hostPath, &out);
    if (!opened) outputError = out.error;
  }
  bool copied = opened && CopySavedStream(state, &out, &saved, &outputError);
  HPDF_STATUS failure = state->firstError != 0 ? state->firstError : saved;
  FreeDocument(doc);
  if (failure != HPDF_OK) {
    if (opened) AbandonOutput(&out);
    char code[32];
    snprintf(code, sizeof code, "%04X", static_cast<unsigned>(failure));
    *error = "PDF error " + std::string(code) + " writing " + doc->hostPath;
    return false;
  }
  if (!copied || !CommitOutput(&out)) {
    *error = copied ? out.error : outputError;
    if (opened) AbandonOutput(&out);
    return false;
  }
  return true;
}

void AbandonPdfDocument(PdfDocument* doc) { FreeDocument(doc); }

bool WritePdfDocument(const std::string& hostPath, std::string_view title,
                      const std::vector<PdfPage>& pages, std::string* error) {
  PdfDocument doc;
  if (!BeginPdfDocument(hostPath, title, 0, &doc, error)) return false;
  for (std::size_t i = 0; i + 1 < pages.size(); ++i) AddPdfPage(&doc, pages[i]);
  return FinishPdfDocument(&doc, pages.empty() ? PdfPage() : pages.back(), error);
}

}  // namespace platform
