// The memory console: a backend for tests. Keys are queued by name, the screen is read back
// as text and attributes. When the queue runs dry, a key read answers Esc; after 10,000 dry
// reads the test is hopelessly looping and the process aborts with a message.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/video.h"

namespace platform {

ConsoleBackend& MemoryConsoleBackend();

// Clears the key queue, the counters and the screen; monochrome as asked.
void ResetMemoryConsole(bool monochrome = false);
// Each item is a key name of KeyFromName ("F3", "Enter", "Ctrl-PgUp", "Y"); an unknown
// name aborts the test.
void PressKeys(std::initializer_list<std::string_view> names);
void PressKey(std::string_view name);
// Every character of the text as a key.
void TypeText(std::string_view text);
// A UTF-8 text as the terminal reads it: each character as its code page 437 key, one that
// code page 437 lacks rings the bell instead.
void TypeUtf8(std::string_view text);
void PressKeyEvent(KeyEvent key);
int PendingKeys();
int DryKeyReads();
int BellCount();

// The screen as the user reads it: row `row` as 80 characters (code page 437 bytes).
std::string ScreenRow(int row);
// 25 lines of 80 characters joined by "\n".
std::string ScreenText();
// 25 lines of 160 hex digits, two per cell attribute.
std::string ScreenAttrs();
// The characters of `length` cells from (row, col).
std::string ScreenAt(int row, int col, int length);
unsigned char AttrAt(int row, int col);

}  // namespace platform
