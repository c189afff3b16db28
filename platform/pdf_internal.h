// Test entry points of the PDF writer.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/pdf.h"

namespace platform {

// The settings the paper size is chosen from: the environment's values (empty: unset) and
// the path of the system's paper file.
struct PaperSettings {
  std::string flynotePaper;
  std::string papersize;
  std::string lcAll;
  std::string lcPaper;
  std::string lang;
  std::string papersizeFile = "/etc/papersize";
};
PaperSize PaperSizeFrom(const PaperSettings& settings);

// The whole document in one call (no pages: one empty page).
bool WritePdfDocument(const std::string& hostPath, std::string_view title,
                      const std::vector<PdfPage>& pages, std::string* error);

}  // namespace platform
