// Report documents as PDF: lines of text (code page 437) laid out in a monospaced font,
// one PDF page per report page.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

using PdfPage = std::vector<std::string>;

enum class PaperSize { Letter, A4 };

// The documents are laid out for the paper that the first of these names: FLYNOTE_PAPER (a4
// or letter), PAPERSIZE, the paper of the locale that LC_ALL or LC_PAPER sets,
// /etc/papersize, the paper of the locale of LANG; else Letter. A locale's paper is Letter in
// the countries that use it (en_US, en_CA, es_MX ...), A4 elsewhere.

// A PDF document being made, one page at a time: the pages go to the PDF library as they are
// made, so the caller keeps only the page it is filling. Begun by BeginPdfDocument, ended by
// FinishPdfDocument or AbandonPdfDocument (each frees what the document holds).
struct PdfDocument {
  std::string hostPath;
  int pageLength = 0;     // the lines a page of the document may have; 0: not known
  void* state = nullptr;  // the library's document, owned; null when not begun or ended
  int pages = 0;          // pages added
  float fontSize = 0;     // chosen at the first page; 0 before it
};

// Starts a document for the host path on the paper chosen as said above, with the title (empty:
// none), for pages of up to pageLength lines (0: not known). False, with the reason in
// *error, when the library has no memory for it.
bool BeginPdfDocument(const std::string& hostPath, std::string_view title, int pageLength,
                      PdfDocument* doc, std::string* error);
// Adds a page that is not the last. The font size is chosen at the first page and kept for
// every page: a document of one page fits its widest line and its lines; one of several pages
// fits the first page's widest line and the longer of its length and pageLength. A later
// page that would not fit at that size (a wider line, more lines) gets the size it fits at.
void AddPdfPage(PdfDocument* doc, const PdfPage& lines);
// Adds the last page and writes the document to its host path through platform/output.h (a
// file replaced only once the new one is complete, a device or pipe written into), in blocks.
// False, with the reason in *error, when it could not be made or written; the old file is
// then as it was.
bool FinishPdfDocument(PdfDocument* doc, const PdfPage& lastPage, std::string* error);
// Gives the document up: nothing is written.
void AbandonPdfDocument(PdfDocument* doc);

}  // namespace platform
