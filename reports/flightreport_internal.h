// Test-only entry points of the flight report.
#pragma once

#include <cstddef>

namespace reports {

// The bytes one run of kept flights may take before the runs go to a temporary file; 0 gives
// the program's own size back.
void SetReportRunBytes(std::size_t bytes);
// The runs the last report wrote to its temporary file (0: it held its flights in memory).
std::size_t ReportRunsSpilled();

}  // namespace reports
