// Test entry points of the PDF writer.
#pragma once

#include <string>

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

}  // namespace platform
