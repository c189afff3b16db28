// Report documents as PDF: lines of text (code page 437) laid out in a monospaced font,
// one PDF page per report page.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

using PdfPage = std::vector<std::string>;

enum class PaperSize { Letter, A4 };

// The paper the documents are laid out for, the first of these that names A4 or Letter:
// FLYNOTE_PAPER (a4 or letter), PAPERSIZE, the paper of the locale that LC_ALL or LC_PAPER
// sets, /etc/papersize, the paper of the locale of LANG; else Letter. A locale's paper is
// Letter in the countries that use it (en_US, en_CA, es_MX ...), A4 elsewhere.
PaperSize ChosenPaperSize();

// Writes the document to the host path through platform/output.h (a file replaced only once
// the new one is complete, a device or pipe written into). The font size is chosen so that
// the widest line and the longest page fit the page of ChosenPaperSize. False, with the
// reason in *error, when it could not be written.
bool WritePdfDocument(const std::string& hostPath, std::string_view title,
                      const std::vector<PdfPage>& pages, std::string* error);

}  // namespace platform
