// The end signals' test seam.
#pragma once

namespace platform {

// As if the signal had arrived; 0 clears.
void RequestEnd(int signal);

}  // namespace platform
