// Loads the input as a filter file (.FLF) and uses it as the reports do: its title, the
// text of every condition, the preparation and the test of a flight. A block no filter form
// can have written is refused; whatever the bytes, nothing may crash.
#include <cstddef>
#include <cstdint>

#include "logbook/tables.h"
#include "reports/filter.h"
#include "tests/fuzz/fuzz_console_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzconsole::InScratch here;
  fuzzconsole::ResetProgram();
  static const bool kInitialised =
      (reports::InitFilters(), reports::UseFlightFieldsInFilter(), true);
  (void)kInitialised;
  reports::ResetFilter();
  fuzzsupport::WriteBytes("FUZZ.FLF", data, size);
  if (reports::LoadFilter("FUZZ.FLF")) {
    (void)reports::FilterTitle();
    for (int k = 1; k <= 10; ++k) (void)reports::ConditionValueText(k);
    logbook::Flight = logbook::FlightRecord{};
    if (reports::PrepareFilter()) (void)reports::FlightPassesFilter();
  }
  reports::ResetFilter();
  return 0;
}
