// The terminal backend: the 80 x 25 cell array shown on an ncursesw terminal, its keys read
// back as the program's key events.
//
// Only cells that changed since the last presentation are sent. Attributes become the
// terminal's 16 colours (8-colour terminals show bright foregrounds as bold), or bold,
// reverse and underline on a monochrome terminal (fewer than 8 colours, or NO_COLOR set).
// A terminal smaller than 80 x 25 shows a one-line notice until it is resized.
#pragma once

#include <string>

#include "platform/video.h"

namespace platform {

// Takes the terminal (locale, raw keys, no echo, keypad) and registers
// ShutdownTerminal to run at exit. False, with nothing changed, when stdin or stdout is not
// a terminal or the terminal type is unknown. The caller installs TerminalBackend() with
// SetConsoleBackend.
bool StartTerminal();
// True when $TERM names a terminal that can show the program's screen (it can place the
// cursor anywhere); otherwise false with the reason in *problem ("TERM=dumb" and the like).
// Sends nothing to the terminal.
bool TerminalTypeUsable(std::string* problem);
// Gives the terminal back as it was. Safe to call twice, and before StartTerminal.
void ShutdownTerminal();
bool TerminalStarted();
// The backend; usable only after StartTerminal succeeded.
ConsoleBackend& TerminalBackend();

}  // namespace platform
