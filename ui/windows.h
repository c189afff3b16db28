// Windows, light-bar choices and the menu result state.
//
// The window stack saves rectangles of the screen and puts them back in strict nesting; a
// light-bar choice moves a highlight over options that are already on the screen, finding
// them (and their hot keys) in the screen text. Every choice leaves its result in the menu
// result state below. Coordinates here are 1-based screen columns and rows, never converted
// by the console's coordinate mode.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/video.h"

namespace ui {

// Menu result state, read and set by application code.
// Item to highlight when the next choice starts (1 = first); set to the selected item.
extern std::int16_t MenuStartItem;
// Chosen or last highlighted item in screen order from 1; 0 when cancelled or none.
extern std::int16_t MenuChoice;
// Hot key of that item, upper-cased; blank when cancelled.
extern char MenuHotKey;
// Text of that item; empty when cancelled.
extern std::string MenuText;
// How the choice ended: 13 Enter, 27 Esc, the upper-cased hot key, 19 Left and 4 Right
// (vertical), 5 Up and 24 Down (horizontal).
extern char MenuExitKey;
// The light bar's attribute; every painted screen sets it. 0: the attribute under the bar
// XOR 77h.
extern std::uint8_t HighlightAttr;

// Start-up state: no origin override, highlight 70h, result state cleared, both stacks
// emptied (their entries freed).
void InitWindows();

// Saves the rectangle (the console's output window when any value is 255) and pushes it.
void PushWindow(int left, int top, int right, int bottom);
// Writes the newest saved rectangle back (at a pending origin override, which it clears).
void PopWindow();

// A rectangle saved by the caller rather than on the stack.
struct SavedRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  std::unique_ptr<platform::Cell[]> cells;  // row by row; empty when nothing is held
  int size = 0;                             // bytes held, two per cell
};
void SaveRect(int left, int top, int right, int bottom, SavedRect* saved);
// Puts the cells back (honouring and clearing a pending origin override) and empties the
// record; an empty record restores nothing.
void RestoreRect(SavedRect* saved);

// All 2,000 cells of the video buffer.
using ScreenImage = std::array<platform::Cell, platform::kScreenRows * platform::kScreenCols>;
void SaveScreen(ScreenImage* image);
void RestoreScreen(const ScreenImage& image);

// Runs a light-bar choice over the options shown in the rectangle with the highlight
// attribute fg + 16 * bg: words on one row when top = bottom, else lines.
void ChooseOption(int left, int top, int right, int bottom, int fg, int bg);
// The same with the attribute given whole (the screen library's trailer).
void RunLightBar(int left, int top, int right, int bottom, std::uint8_t highlight);

// One-shot origin override (1-based column and row, bytes; 255 = unset) for the next
// painted screen or restoring PopWindow.
void SetScreenOrigin(int left, int top);
// True when an override is pending; gives its values.
bool ScreenOriginSet(int* left, int* top);
void ClearScreenOrigin();

// Saves the result state and the highlight attribute; MenuStartItem becomes 1.
void PushMenu();
// Restores them; MenuStartItem becomes the restored MenuChoice.
void PopMenu();

// "Error # nnn message Press any key..." on the top line with a bell; waits for a key.
void ShowError(int code, std::string_view message);

}  // namespace ui
