#include "platform/keydecode.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/cp437.h"

namespace platform {

namespace {

constexpr KeyEvent kEsc = {27, 0x01};
constexpr KeyEvent kBackspace = {8, 0x0E};
constexpr KeyEvent kEnter = {13, 0x1C};
constexpr KeyEvent kCtrlEnter = {10, 0x1C};
constexpr KeyEvent kTab = {9, 0x0F};

constexpr KeyEvent Extended(unsigned char scan) { return {0, scan}; }

constexpr KeyEvent kHome = Extended(0x47), kUp = Extended(0x48), kPgUp = Extended(0x49),
                   kLeft = Extended(0x4B), kRight = Extended(0x4D), kEnd = Extended(0x4F),
                   kDown = Extended(0x50), kPgDn = Extended(0x51), kIns = Extended(0x52),
                   kDel = Extended(0x53), kShiftTab = Extended(0x0F), kCtrlLeft = Extended(0x73),
                   kCtrlRight = Extended(0x74), kCtrlEnd = Extended(0x75),
                   kCtrlPgDn = Extended(0x76), kCtrlHome = Extended(0x77),
                   kCtrlPgUp = Extended(0x84);

constexpr KeyEvent FunctionKey(int n) { return Extended(static_cast<unsigned char>(0x3A + n)); }

struct NamedCursesKey {
  const char* name;
  KeyEvent key;
  // A name ncurses knows only as an extended capability of the terminal, whose key code is
  // found through the capability's sequence.
  bool extended = false;
};

constexpr NamedCursesKey kCursesKeys[] = {
    {"KEY_HOME", kHome},
    {"KEY_END", kEnd},
    {"KEY_PPAGE", kPgUp},
    {"KEY_NPAGE", kPgDn},
    {"KEY_UP", kUp},
    {"KEY_DOWN", kDown},
    {"KEY_LEFT", kLeft},
    {"KEY_RIGHT", kRight},
    {"KEY_IC", kIns},
    {"KEY_DC", kDel},
    {"KEY_BTAB", kShiftTab},
    {"KEY_BACKSPACE", kBackspace},
    {"KEY_ENTER", kEnter},
    {"KEY_A1", kHome},
    {"KEY_A3", kPgUp},
    {"KEY_C1", kEnd},
    {"KEY_C3", kPgDn},
    {"KEY_FIND", kHome},
    {"KEY_SELECT", kEnd},
    {"kLFT5", kCtrlLeft, true},
    {"kRIT5", kCtrlRight, true},
    {"kHOM5", kCtrlHome, true},
    {"kEND5", kCtrlEnd, true},
    {"kNXT5", kCtrlPgDn, true},
    {"kPRV5", kCtrlPgUp, true},
    // Alt and Ctrl-Alt with the four: the same as Ctrl, for terminals that take Ctrl-Home
    // and the others for themselves or cannot send them.
    {"kHOM3", kCtrlHome, true},
    {"kEND3", kCtrlEnd, true},
    {"kNXT3", kCtrlPgDn, true},
    {"kPRV3", kCtrlPgUp, true},
    {"kHOM7", kCtrlHome, true},
    {"kEND7", kCtrlEnd, true},
    {"kNXT7", kCtrlPgDn, true},
    {"kPRV7", kCtrlPgUp, true},
    // Capability names, as ncurses names the extra definitions it makes for a terminal.
    {"kcbt", kShiftTab},
    {"khome", kHome},
    {"kend", kEnd},
    {"kpp", kPgUp},
    {"knp", kPgDn},
    {"kcuu1", kUp},
    {"kcud1", kDown},
    {"kcub1", kLeft},
    {"kcuf1", kRight},
    {"kich1", kIns},
    {"kdch1", kDel},
    {"kbs", kBackspace},
    {"kent", kEnter},
};

bool FindCursesName(const char* name, KeyEvent* key) {
  for (const NamedCursesKey& k : kCursesKeys) {
    if (std::strcmp(k.name, name) == 0) {
      *key = k.key;
      return true;
    }
  }
  return false;
}

// The Ctrl- variants of Home, End, PgUp and PgDn, the keys Alt also stands for.
struct CtrlPair {
  KeyEvent plain;
  KeyEvent ctrl;
};
constexpr CtrlPair kCtrlPairs[] = {
    {kHome, kCtrlHome}, {kEnd, kCtrlEnd}, {kPgUp, kCtrlPgUp}, {kPgDn, kCtrlPgDn}};

// The Ctrl- variant of Home, End, PgUp and PgDn; false for any other key.
bool CtrlVariant(KeyEvent key, KeyEvent* ctrl) {
  for (const CtrlPair& p : kCtrlPairs) {
    if (key.ascii == p.plain.ascii && key.scan == p.plain.scan) {
      *ctrl = p.ctrl;
      return true;
    }
  }
  return false;
}

// The escape sequences of the common xterm and rxvt keys, for those ncurses leaves
// undecoded: ESC [ (CSI) or ESC O (SS3), then parameters ("1;5": the first parameter, then
// the modifier, 1 + Shift 1 + Alt 2 + Ctrl 4), then a final byte. A row's key is the one of
// its final byte and, where it says so, its first parameter. With Ctrl, or Alt on the keys
// whose Ctrl- variant Alt stands for, the key is the row's Ctrl- variant, and a row without
// one gives no key.
constexpr int kAnyParameter = -1;
constexpr KeyEvent kNoKey = {0, 0};

struct SequenceRow {
  char final;
  int first;  // the first parameter, or kAnyParameter
  KeyEvent plain;
  KeyEvent withCtrl;     // kNoKey: none
  bool rxvtSs3 = false;  // after ESC O only, and the key whatever modifiers come with it
};

constexpr SequenceRow kSequences[] = {
    {'A', kAnyParameter, kUp, kNoKey},
    {'B', kAnyParameter, kDown, kNoKey},
    {'C', kAnyParameter, kRight, kCtrlRight},
    {'D', kAnyParameter, kLeft, kCtrlLeft},
    {'H', kAnyParameter, kHome, kCtrlHome},
    {'F', kAnyParameter, kEnd, kCtrlEnd},
    {'Z', kAnyParameter, kShiftTab, kNoKey},
    {'P', kAnyParameter, FunctionKey(1), kNoKey},
    {'Q', kAnyParameter, FunctionKey(2), kNoKey},
    {'R', kAnyParameter, FunctionKey(3), kNoKey},
    {'S', kAnyParameter, FunctionKey(4), kNoKey},
    // rxvt's Ctrl-Right and Ctrl-Left.
    {'c', kAnyParameter, kCtrlRight, kCtrlRight, true},
    {'d', kAnyParameter, kCtrlLeft, kCtrlLeft, true},
    // The editing keys and the function keys by number; rxvt sends "^" in place of "~" for
    // their Ctrl- variants.
    {'~', 1, kHome, kCtrlHome},
    {'~', 7, kHome, kCtrlHome},
    {'~', 2, kIns, kNoKey},
    {'~', 3, kDel, kNoKey},
    {'~', 4, kEnd, kCtrlEnd},
    {'~', 8, kEnd, kCtrlEnd},
    {'~', 5, kPgUp, kCtrlPgUp},
    {'~', 6, kPgDn, kCtrlPgDn},
    {'~', 11, FunctionKey(1), kNoKey},
    {'~', 12, FunctionKey(2), kNoKey},
    {'~', 13, FunctionKey(3), kNoKey},
    {'~', 14, FunctionKey(4), kNoKey},
    {'~', 15, FunctionKey(5), kNoKey},
    {'~', 17, FunctionKey(6), kNoKey},
    {'~', 18, FunctionKey(7), kNoKey},
    {'~', 19, FunctionKey(8), kNoKey},
    {'~', 20, FunctionKey(9), kNoKey},
    {'~', 21, FunctionKey(10), kNoKey},
};

// The key of a CSI or SS3 sequence's final byte and parameters; false when none.
bool SequenceKey(bool ss3, int first, int modifier, int final, KeyEvent* key) {
  int mods = modifier > 1 ? modifier - 1 : 0;
  bool ctrl = (mods & 4) != 0;
  bool alt = (mods & 2) != 0;
  if (final == '^') {
    ctrl = true;
    final = '~';
  }
  for (const SequenceRow& row : kSequences) {
    if (row.final != final || (row.first != kAnyParameter && row.first != first)) continue;
    if (row.rxvtSs3) {
      if (!ss3) return false;
      *key = row.plain;
      return true;
    }
    KeyEvent withCtrl = row.withCtrl;
    // Alt (with or without Ctrl) counts only on the keys whose Ctrl- variant it stands for.
    if (alt && !CtrlVariant(row.plain, &withCtrl)) return false;
    KeyEvent chosen = ctrl || alt ? withCtrl : row.plain;
    if (chosen.ascii == 0 && chosen.scan == 0) return false;
    *key = chosen;
    return true;
  }
  return false;
}

DecodedInput Key(int used, KeyEvent key) { return {DecodeStatus::Key, used, key}; }
DecodedInput Ignored(int used) { return {DecodeStatus::Ignored, used, {0, 0}}; }
DecodedInput NeedMore() { return {DecodeStatus::NeedMore, 0, {0, 0}}; }
DecodedInput Refused(int used) { return {DecodeStatus::Refused, used, {0, 0}}; }

// ESC [ ... or ESC O ...: input[0] is ESC, input[1] is '[' or 'O'.
DecodedInput DecodeSequence(const int* input, int count, bool complete) {
  bool ss3 = input[1] == 'O';
  int params[2] = {0, 0};
  int which = 0;
  for (int i = 2; i < count; ++i) {
    int v = input[i];
    if (v >= '0' && v <= '9') {
      if (which < 2 && params[which] < 1000) params[which] = params[which] * 10 + (v - '0');
    } else if (v == ';') {
      ++which;
    } else if (v >= 0x40 && v <= 0x7E) {
      KeyEvent key{0, 0};
      if (SequenceKey(ss3, params[0], params[1], v, &key)) return Key(i + 1, key);
      return Ignored(i + 1);
    } else if (v >= 0x20 && v <= 0x3F) {
      // other parameter and intermediate bytes: carried, not used
    } else {
      // Not a sequence after all: ESC plus a bracket typed with Alt, then whatever follows.
      return Ignored(2);
    }
  }
  if (!complete) return NeedMore();
  return Ignored(count);
}

DecodedInput DecodeUtf8(const int* input, int count, bool complete) {
  int lead = input[0];
  int need = 0;
  char32_t cp = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
    cp = static_cast<char32_t>(lead & 0x1F);
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    cp = static_cast<char32_t>(lead & 0x0F);
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    cp = static_cast<char32_t>(lead & 0x07);
  } else {
    return Ignored(1);
  }
  for (int i = 1; i <= need; ++i) {
    if (i >= count) return complete ? Ignored(i) : NeedMore();
    int v = input[i];
    if (v < 0x80 || v > 0xBF) return Ignored(i);
    cp = (cp << 6) | static_cast<char32_t>(v & 0x3F);
  }
  // Overlong forms and surrogates are not characters.
  static constexpr char32_t kLeast[4] = {0, 0x80, 0x800, 0x10000};
  if (cp < kLeast[need] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
    return Ignored(need + 1);
  }
  unsigned char ch = 0;
  if (UnicodeToCp437(cp, &ch)) return Key(need + 1, {ch, 0});
  return Refused(need + 1);
}

}  // namespace

std::vector<const char*> ExtendedCursesNames() {
  std::vector<const char*> names;
  for (const NamedCursesKey& k : kCursesKeys) {
    if (k.extended) names.push_back(k.name);
  }
  return names;
}

bool KeyForCursesName(const char* name, KeyEvent* key) {
  if (name == nullptr) return false;
  if (FindCursesName(name, key)) return true;
  // A second definition of a key gets its capability name with a digit added ("kcbt2").
  std::size_t len = std::strlen(name);
  if (len > 2 && name[0] == 'k' && name[len - 1] >= '0' && name[len - 1] <= '9') {
    std::string base(name, len - 1);
    if (FindCursesName(base.c_str(), key)) return true;
  }
  int n = 0;
  char close = 0;
  if (std::sscanf(name, "KEY_F(%d%c", &n, &close) == 2 && close == ')' && n >= 1 && n <= 10) {
    *key = FunctionKey(n);
    return true;
  }
  return false;
}

KeyEvent KeyWithConsoleShift(KeyEvent key, int shiftState) {
  if (shiftState <= 0) return key;
  constexpr int kCtrlHeld = 1 << 2, kAltHeld = 1 << 3;  // the console's shift-state bits
  bool ctrl = (shiftState & kCtrlHeld) != 0;
  bool alt = (shiftState & kAltHeld) != 0;
  KeyEvent variant{0, 0};
  if ((ctrl || alt) && CtrlVariant(key, &variant)) return variant;
  if (ctrl && key.ascii == 0 && key.scan == kLeft.scan) return kCtrlLeft;
  if (ctrl && key.ascii == 0 && key.scan == kRight.scan) return kCtrlRight;
  return key;
}

DecodedInput DecodeTerminalInput(const int* input, int count, bool complete,
                                 const std::map<int, KeyEvent>& cursesKeys) {
  if (count <= 0) return NeedMore();
  int v = input[0];
  if (v >= 256) {
    auto it = cursesKeys.find(v);
    return it != cursesKeys.end() ? Key(1, it->second) : Ignored(1);
  }
  if (v < 0) return Ignored(1);
  if (v == 27) {
    if (count == 1) return complete ? Key(1, kEsc) : NeedMore();
    int next = input[1];
    if (next >= '0' && next <= '9') return Key(2, FunctionKey(next == '0' ? 10 : next - '0'));
    if (next == '[' || next == 'O') return DecodeSequence(input, count, complete);
    if (next == 27 || next >= 256) {
      // Esc sent together with Home, End, PgUp or PgDn (what Alt adds on many terminals) is
      // that key's Ctrl- variant, for terminals where Ctrl does not change them.
      DecodedInput rest = Ignored(1);
      if (next >= 256) {
        auto it = cursesKeys.find(next);
        if (it != cursesKeys.end()) rest = Key(1, it->second);
      } else if (count == 2) {
        if (!complete) return NeedMore();
      } else if (input[2] == '[' || input[2] == 'O') {
        rest = DecodeSequence(input + 1, count - 1, complete);
        if (rest.status == DecodeStatus::NeedMore) return NeedMore();
      }
      KeyEvent ctrl{0, 0};
      if (rest.status == DecodeStatus::Key && CtrlVariant(rest.key, &ctrl))
        return Key(1 + rest.used, ctrl);
      return Key(1, kEsc);
    }
    // Alt with a character: the program has no such keys.
    if (next >= 0x20 && next < 0x7F) return Ignored(2);
    return Key(1, kEsc);
  }
  if (v == 127 || v == 8) return Key(1, kBackspace);
  if (v == 13) return Key(1, kEnter);
  if (v == 10) return Key(1, kCtrlEnter);
  if (v == 9) return Key(1, kTab);
  if (v == 0) return Ignored(1);
  if (v < 0x80) return Key(1, {static_cast<unsigned char>(v), 0});
  return DecodeUtf8(input, count, complete);
}

}  // namespace platform
