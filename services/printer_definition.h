// A record of PRINTERS.PDR, the table of printer definitions the Printer Options window
// copies from, as the table engine's field variables hold it: the deletion flag, then the
// fields in the table's order (NAME C30, NORMWIDTH N5, COMPWIDTH N5, COMPRESSED L,
// RESETCODES C40, COMPCODES C40). The build writes the table with this record, the program
// and the tests read it with it.
#pragma once

#include <cstdint>

#include "platform/pstring.h"

namespace services {

#pragma pack(push, 1)
struct PrinterDefinition {
  std::uint8_t deleted;
  platform::PStr<30> PrinterName;
  std::int32_t NormalWidth;
  std::int32_t CompressedWidth;
  std::uint8_t Compressed;
  platform::PStr<40> ResetCodes;
  platform::PStr<40> CompressCodes;
};
#pragma pack(pop)
static_assert(sizeof(PrinterDefinition) == 123, "PRINTERS.PDR field variables");

}  // namespace services
