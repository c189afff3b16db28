// Reads the input as FLIGHT.CFG and walks the flight form's moves from every field, as the
// form does with Enter; then fills in the auto-fill defaults. A file that no grid can come
// from is refused (an ERROR box); whatever the bytes, nothing may crash and every walk of
// the moves must stay among the 58 fields.
#include <cstddef>
#include <cstdint>

#include "logbook/flightcfg.h"
#include "logbook/tables.h"
#include "tests/fuzz/fuzz_console_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzconsole::InScratch here;
  fuzzconsole::ResetProgram();
  static const bool kInitialised = !logbook::InitFlightConfig();
  if (!kInitialised) fuzzsupport::Broken("no flight configuration record");
  fuzzsupport::WriteBytes("FLIGHT.CFG", data, size);
  logbook::ReadFlightConfig();
  for (int field = 1; field <= 58; ++field) {
    int next = logbook::FlightNextField(field);
    if (next < 0 || next > 58) fuzzsupport::Broken("a move out of the 58 fields");
  }
  logbook::Flight = logbook::FlightRecord{};
  logbook::ApplyFlightDefaults();
  return 0;
}
