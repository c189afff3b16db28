// Console primitives: the 80 x 25 text screen, colours, cursor, keyboard, speaker, and the
// small string and file helpers every screen and form uses.
//
// Screen positions are (row, column) counted from 0 while the coordinate mode is on, as the
// program always runs; with it off, callers pass (column, row) counted from 1. SayAt,
// PaintAttr and DrawFrame take positions relative to the console's output window.
// Strings are at most 255 characters; longer results are cut.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ui {

// Start-up of the console: default attributes 07h/70h, beep 550 Hz x 0 for 100 ms, empty
// colour stack, cursor shapes; applies the country's language code. Idempotent. Run it
// after the display backend is installed: the adapter decides the cursor shapes.
void InitConsole();

// Screen output.
void SayAt(int row, int col, std::string_view text);
void PaintAttr(int row, int col, int count, int fg, int bg);
// Frame styles: 1 single, 2 double, anything else none.
void DrawFrame(int top, int left, int bottom, int right, int style, std::string_view title);
// The field editor's writer: 0-based row and column on the whole screen, clipped.
void WriteAt(int row, int col, std::uint8_t attr, std::string_view text);

// Colours: an attribute is a foreground and a background colour 0..15 in one byte.
inline std::uint8_t MakeAttr(int fg, int bg) { return static_cast<std::uint8_t>(fg + 16 * bg); }
void SetColors(int fg, int bg, int enhancedFg, int enhancedBg);
void GetColors(int* fg, int* bg, int* enhancedFg, int* enhancedBg);
std::uint8_t NormalAttr();
std::uint8_t EnhancedAttr();
void PushColors();
void PopColors();

// Cursor.
void HideCursor();
void ShowCursor();
void GotoRowCol(int row, int col);  // 0-based, whole screen
std::uint16_t InsertCursorShape();
std::uint16_t OverwriteCursorShape();
inline constexpr std::uint16_t kCursorOffShape = 0x0E00;

// Keyboard: one byte, ASCII or scan code + 128 (platform/keys.h names the codes).
int ReadKey();
bool KeyPressed();

// Sound.
void SetBeep(int pitch, int count, int duration);
void Beep();

// Strings.
std::string Replicate(char ch, int n);
std::string Spaces(int n);
// The text cut to width or padded with blanks up to it.
std::string Fit(std::string text, int width);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);
void RightJustify(std::string& s, int n);
std::string IntToStr(std::int32_t value, int width);
std::string UpperCase(std::string_view s);
char UpCase(char ch);
// The smaller (larger) of the two, compared as 16-bit integers.
int Min(int a, int b);
int Max(int a, int b);

// Files and devices.
// True when the file can be opened for reading; never an error.
bool FileExists(std::string_view name);
// Port 1..4 (anything else: 1): the port's destination accepts output.
bool PrinterReady(int port);

// Errors: records the code and context in the table storage's error state.
void RaiseError(int code, std::string_view context);

// Display: 0 monochrome, 1 CGA, 2 EGA, 3 MCGA, 4 VGA.
int DetectAdapter();

void SetCoordinateMode(int on);
bool CoordinateMode();

}  // namespace ui
