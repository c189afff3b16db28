#include "platform/video.h"

#include <time.h>

#include "platform/clock.h"
#include "platform/memconsole.h"

namespace platform {

namespace {

Cell g_cells[kScreenRows * kScreenCols] = {};
int g_cursorRow = 0;
int g_cursorCol = 0;
unsigned short g_cursorShape = 0x0607;
ConsoleBackend* g_backend = nullptr;
long long g_lastPresent = 0;

int Clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace

Cell* VideoCells() { return g_cells; }

Cell& VideoCell(int row, int col) {
  return g_cells[Clamp(row, 0, kScreenRows - 1) * kScreenCols + Clamp(col, 0, kScreenCols - 1)];
}

void SetCursorPos(int row, int col) {
  g_cursorRow = Clamp(row, 0, kScreenRows - 1);
  g_cursorCol = Clamp(col, 0, kScreenCols - 1);
}

int CursorRow() { return g_cursorRow; }
int CursorCol() { return g_cursorCol; }
void SetCursorShape(unsigned short shape) { g_cursorShape = shape; }
unsigned short CursorShape() { return g_cursorShape; }

void SetConsoleBackend(ConsoleBackend* backend) { g_backend = backend; }

ConsoleBackend& CurrentConsoleBackend() {
  return g_backend != nullptr ? *g_backend : MemoryConsoleBackend();
}

void PresentScreen() {
  CurrentConsoleBackend().Present(g_cells, g_cursorRow, g_cursorCol, g_cursorShape);
  g_lastPresent = MonotonicMillis();
}

void PresentIfDue() {
  if (MonotonicMillis() - g_lastPresent >= 50) PresentScreen();
}

KeyEvent ReadKeyEvent() {
  PresentScreen();
  return CurrentConsoleBackend().WaitKey();
}

int ReadKey() { return KeyCodeOf(ReadKeyEvent()); }

bool ConsoleBackend::KeyWaitingWithin(int ms) {
  if (KeyWaiting()) return true;
  if (ms > 0) {
    const struct timespec pause = {ms / 1000, (ms % 1000) * 1000L * 1000L};
    nanosleep(&pause, nullptr);
  }
  return KeyWaiting();
}

bool KeyPressed() {
  PresentIfDue();
  return CurrentConsoleBackend().KeyWaiting();
}

void RingBell() { CurrentConsoleBackend().Bell(); }

bool MonochromeDisplay() { return CurrentConsoleBackend().Monochrome(); }

}  // namespace platform
