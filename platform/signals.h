// Ending the program on SIGINT, SIGTERM and SIGHUP as cleanly as on the user's own exit.
// The handlers only record the signal; the work is done at key waits, where no file
// operation is half done: the wrapping backend then answers Esc, as the pilot would to
// leave, so that forms save what is being typed, and calls the end handler only when that
// has not ended the program after a few dozen keys.
#pragma once

#include "platform/video.h"

namespace platform {

// Installs the three handlers (no SA_RESTART, so a blocking read returns early).
void InstallEndSignals();
// Restores the default dispositions.
void RemoveEndSignals();
// The signal that asked the program to end; 0 when none.
int EndSignal();

// Runs at the first key wait after a signal; expected not to return (it ends the process).
using EndHandler = void (*)(int signal);
void SetEndHandler(EndHandler handler);

// A backend that forwards to `inner` and, while waiting for a key, polls for an end signal;
// after one it answers Esc, then calls the end handler. Not owned; one per process.
ConsoleBackend& SignalAwareBackend(ConsoleBackend& inner);

}  // namespace platform
