// The 80 x 25 video buffer and the keyboard, presented by a backend.
//
// The cell array is the program's video memory: a character byte (code page 437) and an
// attribute byte (foreground + 16 * background) per cell. A backend shows it whenever the
// program waits for a key and, during long work, at most every 50 ms (PresentIfDue).
// Without a backend set, the memory console serves (tests and build tools).
#pragma once

#include <string>
#include <string_view>

#include "platform/keys.h"

namespace platform {

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenCols = 80;
inline constexpr unsigned short kCursorHidden = 0x2020;

struct Cell {
  unsigned char ch;
  unsigned char attr;
};

class ConsoleBackend {
 public:
  virtual ~ConsoleBackend() = default;
  virtual void Present(const Cell* cells, int cursorRow, int cursorCol,
                       unsigned short cursorShape) = 0;
  // Blocks until a key arrives.
  virtual KeyEvent WaitKey() = 0;
  virtual bool KeyWaiting() = 0;
  // Waits at most `ms` for a key (less when a signal comes); true when one is waiting. This
  // one looks, sleeps and looks again; a backend with a descriptor waits on it instead.
  virtual bool KeyWaitingWithin(int ms);
  // Fewer than 8 colours, or NO_COLOR set.
  virtual bool Monochrome() = 0;
  virtual void Bell() = 0;
  // Hands the terminal to another program and takes it back.
  virtual void Suspend() {}
  virtual void Resume() {}
};

// Row-major, kScreenRows * kScreenCols cells.
Cell* VideoCells();
// 0-based; no bounds checks beyond clamping into the screen.
Cell& VideoCell(int row, int col);

void SetCursorPos(int row, int col);  // 0-based, whole screen
int CursorRow();
int CursorCol();
void SetCursorShape(unsigned short shape);
unsigned short CursorShape();

// The backend is not owned; nullptr returns to the memory console.
void SetConsoleBackend(ConsoleBackend* backend);
ConsoleBackend& CurrentConsoleBackend();

// The coordinate mode of the program's screen positions: on, they are row first and 0-based
// (row, column); off, column first and 1-based (column, row). The console layer sets it; code
// below it that places marks of its own on the screen (the table engine's activity mark)
// reads it. On until set, since the program switches the mode on at start and keeps it.
void SetRowFirstCoordinates(bool on);
bool RowFirstCoordinates();

void PresentScreen();
// Presents when 50 ms have passed since the last presentation.
void PresentIfDue();
// Presents the screen, then waits for a key.
KeyEvent ReadKeyEvent();
// The one-byte key code of the next key.
int ReadKey();
bool KeyPressed();
void RingBell();
bool MonochromeDisplay();

// A notice of something done (where a report went, what a save wrote): shown over the
// bottom rows at the next key wait, in reverse video, and taken away by that key, which
// then goes on to whatever asked for it. One row of 80 characters, or two when it is
// longer (wrapped at a blank, the rest cut). A notice posted while one waits replaces it.
void PostKeyNotice(std::string_view text);

}  // namespace platform
