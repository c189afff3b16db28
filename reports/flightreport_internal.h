// Test-only entry points of the flight report.
#pragma once

#include <cstddef>

namespace reports {

// The bytes one run of kept flights may take before the runs go to a temporary file; 0 gives
// the program's own size back.
void SetReportRunBytes(std::size_t bytes);

}  // namespace reports
