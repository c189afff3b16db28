// Ending the program on SIGINT, SIGTERM and SIGHUP as cleanly as on the user's own exit.
// The handlers only record the signal; the work is done at the next key wait, where no file
// operation is half done: the wrapping backend sees the flag and calls the end handler.
#pragma once

#include "platform/video.h"

namespace platform {

// Installs the three handlers (no SA_RESTART, so a blocking read returns early).
void InstallEndSignals();
// Restores the default dispositions.
void RemoveEndSignals();
// The signal that asked the program to end; 0 when none.
int EndSignal();
// For tests: as if the signal had arrived; 0 clears.
void RequestEnd(int signal);

// Runs at the first key wait after a signal; expected not to return (it ends the process).
using EndHandler = void (*)(int signal);
void SetEndHandler(EndHandler handler);

// A backend that forwards to `inner` and, while waiting for a key, polls for an end signal
// and calls the end handler when one arrives. Not owned; one per process.
ConsoleBackend& SignalAwareBackend(ConsoleBackend& inner);

}  // namespace platform
