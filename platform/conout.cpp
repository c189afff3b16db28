#include "platform/conout.h"

#include "platform/conout_internal.h"
#include "platform/video.h"

namespace platform {

namespace {

unsigned char g_attr = 0x07;
int g_left = 1, g_top = 1, g_right = kScreenCols, g_bottom = kScreenRows;

void BlankRow(int row, int left, int right) {
  for (int c = left; c <= right; ++c) VideoCell(row - 1, c - 1) = {' ', g_attr};
}

void CopyRow(int from, int to) {
  for (int c = g_left; c <= g_right; ++c) VideoCell(to - 1, c - 1) = VideoCell(from - 1, c - 1);
}

void ScrollUp(int firstRow) {
  for (int r = firstRow; r < g_bottom; ++r) CopyRow(r + 1, r);
  BlankRow(g_bottom, g_left, g_right);
}

void LineFeed() {
  int row = CursorRow() + 1;
  if (row >= g_bottom)
    ScrollUp(g_top);
  else
    SetCursorPos(row, CursorCol());
}

}  // namespace

void ConWrite(std::string_view text) {
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    int row = CursorRow() + 1, col = CursorCol() + 1;
    if (c == 7) {
      RingBell();
    } else if (c == 8) {
      if (col > g_left) SetCursorPos(row - 1, col - 2);
    } else if (c == 10) {
      LineFeed();
    } else if (c == 13) {
      SetCursorPos(row - 1, g_left - 1);
    } else {
      VideoCell(row - 1, col - 1) = {c, g_attr};
      if (col >= g_right) {
        SetCursorPos(row - 1, g_left - 1);
        LineFeed();
      } else {
        SetCursorPos(row - 1, col);
      }
    }
  }
}

void ConWriteLn(std::string_view text) {
  ConWrite(text);
  ConWrite("\r\n");
}

void ConSetTextAttr(unsigned char attr) { g_attr = attr; }
unsigned char ConTextAttr() { return g_attr; }

void ConSetWindow(int left, int top, int right, int bottom) {
  if (left < 1 || top < 1 || right > kScreenCols || bottom > kScreenRows || left > right ||
      top > bottom)
    return;
  g_left = left;
  g_top = top;
  g_right = right;
  g_bottom = bottom;
  SetCursorPos(g_top - 1, g_left - 1);
}

void ConGetWindow(int* left, int* top, int* right, int* bottom) {
  *left = g_left;
  *top = g_top;
  *right = g_right;
  *bottom = g_bottom;
}

void ConResetWindow() { ConSetWindow(1, 1, kScreenCols, kScreenRows); }

void ConClrEol() { BlankRow(CursorRow() + 1, CursorCol() + 1, g_right); }

void ConInsLine() {
  int row = CursorRow() + 1;
  for (int r = g_bottom; r > row; --r) CopyRow(r - 1, r);
  BlankRow(row, g_left, g_right);
}

void ConGotoXY(int x, int y) {
  int col = g_left + x - 1, row = g_top + y - 1;
  if (x < 1 || y < 1 || col > g_right || row > g_bottom) return;
  SetCursorPos(row - 1, col - 1);
}

int ConWhereY() { return CursorRow() + 1 - g_top + 1; }

}  // namespace platform
