#include "platform/signals.h"

#include <signal.h>
#include <time.h>

#include <csignal>

#include "platform/signals_internal.h"

namespace platform {

namespace {

volatile std::sig_atomic_t g_endSignal = 0;
EndHandler g_endHandler = nullptr;
constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void RecordEndSignal(int sig) { g_endSignal = sig; }

// Enough Esc keys to leave the deepest nest of forms, windows and boxes.
constexpr int kUnwindKeys = 64;
int g_unwindKeys = 0;

void CallEndHandler() {
  int sig = g_endSignal;
  if (sig != 0 && g_endHandler != nullptr) g_endHandler(sig);
}

class SignalAware final : public ConsoleBackend {
 public:
  void Present(const Cell* cells, int cursorRow, int cursorCol,
               unsigned short cursorShape) override {
    inner->Present(cells, cursorRow, cursorCol, cursorShape);
  }
  KeyEvent WaitKey() override {
    // Waited for in short turns rather than blocked on, so that a signal is seen within a
    // few milliseconds whatever the inner backend does with an interrupted read; a key ends
    // the wait as soon as it comes.
    for (;;) {
      if (g_endSignal != 0) {
        // The program is first walked out the way the pilot leaves it, by Esc, so that a
        // flight or pilot record being typed is saved as Esc saves it; only a wait that
        // Esc does not end (a question that wants Y or N) falls back to the end handler.
        if (g_unwindKeys < kUnwindKeys) {
          ++g_unwindKeys;
          return {27, 0x01};
        }
        CallEndHandler();
      }
      if (inner->KeyWaitingWithin(15)) return inner->WaitKey();
    }
  }
  bool KeyWaiting() override { return inner->KeyWaiting(); }
  bool KeyWaitingWithin(int ms) override { return inner->KeyWaitingWithin(ms); }
  bool Monochrome() override { return inner->Monochrome(); }
  void Bell() override { inner->Bell(); }
  void Suspend() override { inner->Suspend(); }
  void Resume() override { inner->Resume(); }

  ConsoleBackend* inner = nullptr;
};

}  // namespace

void InstallEndSignals() {
  struct sigaction action = {};
  action.sa_handler = RecordEndSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  for (int sig : kEndSignals) sigaction(sig, &action, nullptr);
}

void RemoveEndSignals() {
  for (int sig : kEndSignals) std::signal(sig, SIG_DFL);
}

int EndSignal() { return g_endSignal; }
void RequestEnd(int signal) {
  g_endSignal = signal;
  g_unwindKeys = 0;
}
void SetEndHandler(EndHandler handler) { g_endHandler = handler; }

ConsoleBackend& SignalAwareBackend(ConsoleBackend& inner) {
  static SignalAware backend;
  backend.inner = &inner;
  return backend;
}

}  // namespace platform
