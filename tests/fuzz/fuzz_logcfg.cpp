// Reads the input as LOG.CFG and uses what it holds: the colour sets, the category and class
// codes, the data path and the output file name; then writes it back. Whatever the bytes,
// nothing may crash or read outside a text's capacity.
#include <cstddef>
#include <cstdint>
#include <string>

#include "services/config.h"
#include "tests/fuzz/fuzz_console_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzconsole::InScratch here;
  fuzzconsole::ResetProgram();
  fuzzsupport::WriteBytes(services::kConfigFileName, data, size);
  services::LoadConfig();
  if (services::Config == nullptr) fuzzsupport::Broken("no configuration record after loading");
  for (int set = 1; set <= 4; ++set) {
    services::UseColourSet(set);
    (void)services::GetColourSet(set);
  }
  std::size_t total = 0;
  for (const auto& code : services::Config->CategoryClassCodes) total += code.str().size();
  total += services::Config->DataPath.str().size() + services::Config->OutputFileName.str().size();
  if (total > 14 * 255 + 2 * 255) fuzzsupport::Broken("a text longer than 255 characters");
  services::SaveConfig();
  return 0;
}
