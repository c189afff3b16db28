// The terminal's input as the program's key events: getch() values (bytes, and the key codes
// ncurses decoded itself) in, one key at a time out. Pure: nothing here reads the terminal.
#pragma once

#include <map>
#include <vector>

#include "platform/keys.h"

namespace platform {

// The key event for an ncurses key name ("KEY_F(3)", "KEY_PPAGE", "kLFT5" for Ctrl-Left);
// false when the program has no key for it.
bool KeyForCursesName(const char* name, KeyEvent* key);

// The Ctrl- (and Alt-) variants of the arrows, Home, End, PgUp and PgDn that ncurses knows only
// as extended capabilities of the terminal: their keys are found by these names.
std::vector<const char*> ExtendedCursesNames();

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
// UTF-8 text is mapped to code page 437 (Refused for a character it lacks). NeedMore when the
// input may be the start of a longer sequence and `complete` is false; with `complete`, a lone
// Esc is the Esc key.
DecodedInput DecodeTerminalInput(const int* input, int count, bool complete,
                                 const std::map<int, KeyEvent>& cursesKeys);

// The Linux console sends the same bytes for Home and Ctrl-Home (End, PgUp, PgDn, Left,
// Right alike) but tells which modifiers are held: the key as it was meant, given that state
// (Linux's shift-state bits; Alt on Home, End, PgUp and PgDn counts as Ctrl; a negative
// state, the console's answer missing, changes nothing).
KeyEvent KeyWithConsoleShift(KeyEvent key, int shiftState);

}  // namespace platform
