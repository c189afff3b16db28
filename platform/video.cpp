#include "platform/video.h"

#include <time.h>

#include "platform/clock.h"
#include "platform/memconsole.h"
#include "platform/video_internal.h"

namespace platform {

namespace {

Cell g_cells[kScreenRows * kScreenCols] = {};
int g_cursorRow = 0;
int g_cursorCol = 0;
unsigned short g_cursorShape = 0x0607;
ConsoleBackend* g_backend = nullptr;
long long g_lastPresent = 0;
bool g_rowFirst = true;

int Clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace

Cell* VideoCells() { return g_cells; }

void SetRowFirstCoordinates(bool on) { g_rowFirst = on; }
bool RowFirstCoordinates() { return g_rowFirst; }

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

namespace {

std::string g_notice;

// The notice's rows: one when it fits, else two, broken at the last blank that fits.
int NoticeRows(const std::string& text, std::string rows[2]) {
  if (text.size() <= static_cast<std::size_t>(kScreenCols)) {
    rows[0] = text;
    return 1;
  }
  std::size_t cut = text.rfind(' ', kScreenCols);
  if (cut == std::string::npos || cut == 0) cut = kScreenCols;
  rows[0] = text.substr(0, cut);
  std::size_t next = text.find_first_not_of(' ', cut);
  rows[1] = next == std::string::npos ? std::string() : text.substr(next, kScreenCols);
  return 2;
}

}  // namespace

void PostKeyNotice(std::string_view text) { g_notice = std::string(text); }

std::string PendingKeyNotice() { return g_notice; }

KeyEvent ReadKeyEvent() {
  if (g_notice.empty()) {
    PresentScreen();
    return CurrentConsoleBackend().WaitKey();
  }
  std::string rows[2];
  int n = NoticeRows(g_notice, rows);
  g_notice.clear();
  const int first = kScreenRows - n;
  Cell saved[2 * kScreenCols];
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c < kScreenCols; ++c) {
      Cell& cell = VideoCell(first + r, c);
      saved[r * kScreenCols + c] = cell;
      std::size_t i = static_cast<std::size_t>(c);
      cell.ch = i < rows[r].size() ? static_cast<unsigned char>(rows[r][i]) : ' ';
      cell.attr = 0x70;
    }
  }
  PresentScreen();
  KeyEvent key = CurrentConsoleBackend().WaitKey();
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c < kScreenCols; ++c) VideoCell(first + r, c) = saved[r * kScreenCols + c];
  }
  return key;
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
