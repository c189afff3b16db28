// Opens the input as a screen library file and paints every screen the program asks for by
// name, from the file and from memory. A damaged library gives an error line; whatever the
// bytes, nothing may crash or read outside the library.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/fuzz/fuzz_console_support.h"
#include "ui/screenlib.h"
#include "ui/screenlib_internal.h"

namespace {

const char* const kScreens[] = {"ACFORM", "BTCMD",  "BTCMD1", "BTCONFIG", "BTHELP", "FLCMD",
                                "FLCUST", "FLFORM", "FLTCM1", "FLTCM2",   "PIFORM", "BASE"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzconsole::InScratch here;
  fuzzconsole::ResetProgram();
  ui::ResetScreenLibraries();
  fuzzsupport::WriteBytes("FNSCRN.COL", data, size);
  ui::OpenScreenLibrary(1, "FNSCRN.COL", true);
  if (ui::ScreenLibraryOpen(1)) {
    for (const char* name : kScreens) ui::ShowScreen(1, name);
  }
  ui::CloseScreenLibrary(1);
  // The same bytes as a library in memory, copied so that a read past the end is caught.
  std::vector<std::uint8_t> copy(data, data + size);
  ui::ScreenLibraryImage image{copy.data(), copy.size()};
  for (const char* name : kScreens) ui::ShowLinkedScreen(image, name);
  ui::ResetScreenLibraries();
  return 0;
}
