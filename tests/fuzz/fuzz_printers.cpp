// Reads the input as PRINTERS.PDR through the Printer Options window: the pick list shows the
// models' names, a picked model is copied into the settings, the settings are walked in the
// editor and LOG.CFG is written on closing. A file that does not open as the printer table
// is put aside for the installed copy (a WARNING box); whatever the bytes, nothing may crash,
// hang or read outside a record, and no text of the settings may grow past its capacity.
#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "platform/memconsole.h"
#include "services/config.h"
#include "services/destination.h"
#include "services/destination_internal.h"
#include "services/printeroptions.h"
#include "tests/fuzz/fuzz_console_support.h"
#include "ui/screenlib.h"
#include "ui/screenlib_internal.h"
#include "ui/windows.h"
#include "ui/windows_internal.h"

namespace {

// The window and its command line come from the program's own screen library, copied once
// into the scratch directory and kept open.
void OpenScreens() {
  if (ui::ScreenLibraryOpen(1)) return;
  std::error_code ec;
  std::filesystem::copy_file(std::string(FLYNOTE_SHARE_DIR) + "/FNSCRN.COL", "FNSCRN.COL",
                             std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) fuzzsupport::Broken("no FNSCRN.COL in the share folder");
  ui::OpenScreenLibrary(1, "FNSCRN.COL", true);
  if (!ui::ScreenLibraryOpen(1)) fuzzsupport::Broken("FNSCRN.COL does not open");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzconsole::InScratch here;
  services::FreeConfig();  // every input starts from the default settings
  fuzzconsole::ResetProgram();
  OpenScreens();
  fuzzsupport::WriteBytes("PRINTERS.PDR", data, size);
  std::filesystem::remove("LOG.CFG");
  // The pick list: down to the fourth model and picked; again at the last model; then the
  // editor through every setting, the copied texts included; Esc closes the window. A box
  // takes the first key and the rest close everything as Esc does.
  platform::PressKeys({"P", "Down", "Down", "Down", "Enter", "P", "End", "PgUp", "Enter", "E",
                       "Enter", "Enter", "Enter", "Enter", "End", "Enter", "Enter", "Esc", "Esc"});
  services::PrinterOptions(1);
  if (ui::WindowStackDepth() != 0) fuzzsupport::Broken("a window left open");
  const services::ConfigRecord& c = *services::Config;
  if (c.PrinterName[0].len > 30 || c.ResetCodes[0].len > 40 || c.CompressCodes[0].len > 40)
    fuzzsupport::Broken("a printer text past its capacity");
  (void)services::MaxReportWidth(1);
  store::CloseDatabases();
  return 0;
}
