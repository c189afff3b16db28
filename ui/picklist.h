// Pick lists: a framed window in which the user moves a highlight bar over one-line items
// and picks one; and the file picker, a pick list over the files that match a DOS wildcard.
//
// The list does not hold the items: the caller passes an item function that answers the
// text of item n, and the list asks for texts as it draws. The window of the next list is
// set beforehand with SetPickWindow and stays as set.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ui {

// Answers the text of item n (at most 255 characters; the list cuts it to the inner width).
using PickItemFunction = std::string (*)(int item);

// The pick window: 0-based screen rows of the frame lines and columns of its sides.
struct PickWindow {
  int top = 9;
  int left = 9;
  int bottom = 19;
  int right = 29;
  int style = 1;  // 0 none, 1 single line, 2 double line
  std::string title;
  int innerWidth = 19;  // right - left - 1: the width of an item row
};

// Coordinate mode on: (top row, left column, bottom row, right column) counted from 0.
// Off: (left column, top row, right column, bottom row) counted from 1. Columns are kept on
// the screen, each pair is put in order, a style outside 0..2 becomes 1, and a title wider
// than the window widens it (up to column 79).
void SetPickWindow(int a, int b, int c, int d, int style, std::string_view title);

// Runs a pick list over items first..last with the highlight on `start`. Returns the item
// picked with Enter, 0 for Esc, -1 for Left (Ctrl-S), -2 for Right (Ctrl-D), and -3 when
// the screen under the window cannot be saved (nothing is shown then). Everything the list
// changes (screen, cursor, coordinate mode, output window) is put back on return.
std::int32_t PickList(PickItemFunction itemText, std::int32_t first, std::int32_t last,
                      std::int32_t start);

// The file picker. `spec` is a DOS wildcard, optionally with a directory part, then option
// words after a blank: NOEXTENSION, READONLY, HIDDEN, SYSTEM, DIRECTORY, ANYFILE, NORMAL
// ("*.RDF NOEXTENSION"). Returns the chosen file's path (the directory part followed by the
// file's name), or an empty text when nothing was chosen. With no matching file a "No Files"
// box waits for Esc.
std::string SelectFile(std::string_view spec);

}  // namespace ui
