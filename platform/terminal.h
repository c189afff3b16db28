// The terminal backend: the 80 x 25 cell array shown on an ncursesw terminal, its keys read
// back as the program's key events.
//
// Only cells that changed since the last presentation are sent. Attributes become the
// terminal's 16 colours (8-colour terminals show bright foregrounds as bold), or bold,
// reverse and underline on a monochrome terminal (fewer than 8 colours, or NO_COLOR set).
// A terminal smaller than 80 x 25 shows a one-line notice until it is resized.
#pragma once

#include <map>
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

// The pure parts, for tests.

// The key event for an ncurses key name ("KEY_F(3)", "KEY_PPAGE", "kLFT5" for Ctrl-Left);
// false when the program has no key for it.
bool KeyForCursesName(const char* name, KeyEvent* key);

// Refused: a character that code page 437 lacks; the backend rings the bell for it.
enum class DecodeStatus { Key, Ignored, NeedMore, Refused };

struct DecodedInput {
  DecodeStatus status;
  int used;  // input values taken; 0 with NeedMore
  KeyEvent key;
};

// Decodes the first key of `input`: getch() values, bytes below 256 and ncurses key codes
// above, looked up in `cursesKeys`. Esc followed by a digit is F1..F10 (Alt+1 .. Alt+0);
// Alt with Home, End, PgUp or PgDn, or Esc sent together with one of them, is its Ctrl-
// variant (Ctrl-Home ...), for terminals that cannot send those;
// escape sequences ncurses left undecoded are read as the common xterm and rxvt ones;
// UTF-8 text is mapped to code page 437 (Refused for a character it lacks). NeedMore when the input
// may be the start of a longer sequence and `complete` is false; with `complete`, a lone Esc is the
// Esc key.
DecodedInput DecodeTerminalInput(const int* input, int count, bool complete,
                                 const std::map<int, KeyEvent>& cursesKeys);

// How long the rest of a key's sequence is waited for once its first bytes have come, a
// lone Esc included (so that a key whose bytes a slow link splits stays one key): the
// value of ESCDELAY in milliseconds when it is set (at most 1000), else kSequenceWaitMs.
inline constexpr int kSequenceWaitMs = 25;
int SequenceWaitMs(const char* escdelay);

// The Linux console sends the same bytes for Home and Ctrl-Home (End, PgUp, PgDn, Left,
// Right alike) but tells which modifiers are held: the key as it was meant, given that state
// (Linux's shift-state bits; Alt on Home, End, PgUp and PgDn counts as Ctrl). -1 from
// ConsoleShiftState when standard input is not the Linux console.
KeyEvent KeyWithConsoleShift(KeyEvent key, int shiftState);
int ConsoleShiftState();

// How an attribute byte looks on a terminal with `colours` colours (0: monochrome).
// Colours are the terminal's numbers (0 black, 1 red, 2 green, 3 yellow, 4 blue,
// 5 magenta, 6 cyan, 7 white, +8 bright).
struct TerminalLook {
  int fg;
  int bg;
  bool bold;
  bool reverse;
  bool underline;
  bool invisible;
};
TerminalLook LookOfAttr(unsigned char attr, int colours);

// The notice shown while the terminal is too small.
inline constexpr const char* kTerminalTooSmall = "FLYNOTE needs a terminal of at least 80 x 25";

}  // namespace platform
