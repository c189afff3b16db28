// Report documents as PDF: lines of text (code page 437) laid out in a monospaced font,
// one PDF page per report page.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

using PdfPage = std::vector<std::string>;

// Writes the document to the host path through platform/output.h (a file replaced only once
// the new one is complete, a device or pipe written into). The font size is chosen so that the
// widest line and the longest page fit a US Letter page. False, with the reason in *error, when it
// could not be written.
bool WritePdfDocument(const std::string& hostPath, std::string_view title,
                      const std::vector<PdfPage>& pages, std::string* error);

}  // namespace platform
