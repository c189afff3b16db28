// The program's one-byte key codes: ASCII for ordinary keys, scan code + 128 (mod 256)
// for extended keys. Ctrl-PgUp wraps round to 4, the code of Ctrl-D.
#pragma once

namespace platform {

struct KeyEvent {
  unsigned char ascii;  // 0 for an extended key
  unsigned char scan;   // the PC scan code
};

inline int KeyCodeOf(KeyEvent key) { return key.ascii != 0 ? key.ascii : (key.scan + 128) & 0xFF; }

enum KeyCode : int {
  kKeyCtrlPgUp = 4,
  kKeyBackspace = 8,
  kKeyTab = 9,
  kKeyCtrlEnter = 10,
  kKeyEnter = 13,
  kKeyCtrlY = 25,
  kKeyEsc = 27,
  kKeyShiftTab = 143,
  kKeyF1 = 187,
  kKeyF2 = 188,
  kKeyF3 = 189,
  kKeyF4 = 190,
  kKeyF5 = 191,
  kKeyF6 = 192,
  kKeyF7 = 193,
  kKeyF8 = 194,
  kKeyF9 = 195,
  kKeyF10 = 196,
  kKeyHome = 199,
  kKeyUp = 200,
  kKeyPgUp = 201,
  kKeyLeft = 203,
  kKeyRight = 205,
  kKeyEnd = 207,
  kKeyDown = 208,
  kKeyPgDn = 209,
  kKeyIns = 210,
  kKeyDel = 211,
  kKeyCtrlLeft = 243,
  kKeyCtrlRight = 244,
  kKeyCtrlEnd = 245,
  kKeyCtrlPgDn = 246,
  kKeyCtrlHome = 247,
};

// The key event a key name stands for ("F3", "Ctrl-PgUp", "Enter", "Esc", "Shift-Tab",
// "Ctrl-J", "Ctrl-A" .. "Ctrl-Z", "Alt-1" .. "Alt-0", a single character); false when the
// name is unknown.
bool KeyFromName(const char* name, KeyEvent* key);

}  // namespace platform
