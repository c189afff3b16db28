// The ordinary console text channel: text written at the cursor in the text attribute,
// inside a text window, wrapping and scrolling as a DOS console does. Used for clearing
// windows, scrolling lists, fatal messages, the activity mark and the report channel.
// Window and positions are 1-based (column, row), as the DOS console counts them.
#pragma once

#include <string_view>

namespace platform {

// Writes the text: 7 rings the bell, 8 moves back, 10 goes down a line (scrolling at the
// window's bottom), 13 returns to the window's left edge; other bytes are shown.
void ConWrite(std::string_view text);
void ConWriteLn(std::string_view text);
void ConSetTextAttr(unsigned char attr);
unsigned char ConTextAttr();
// The window; reset to the whole screen by ConResetWindow. The cursor goes to its corner.
void ConSetWindow(int left, int top, int right, int bottom);
void ConGetWindow(int* left, int* top, int* right, int* bottom);
void ConResetWindow();
void ConClrEol();
void ConInsLine();
// Window-relative, 1-based.
void ConGotoXY(int x, int y);

}  // namespace platform
