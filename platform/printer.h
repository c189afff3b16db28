// Printer ports. Port n prints to FLYNOTE_LPTn: a path (a file or a device, appended to) or
// the name of a print queue given to lp; unset, the system's default print queue.
#pragma once

#include <string>

namespace platform {

// What port n's destination is: a host path, or a queue name (empty: the default queue).
struct PrinterDestination {
  bool isPath;
  std::string target;
};

// Port 1..4; anything else is taken as 1.
PrinterDestination PrinterDestinationOf(int port);

// The destination accepts output: a path opens for appending; a queue has a name or lp is
// found in PATH.
bool PrinterReady(int port);

}  // namespace platform
