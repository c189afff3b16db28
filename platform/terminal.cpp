#include "platform/terminal.h"

#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <langinfo.h>
#include <linux/tiocl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <term.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

#include "platform/cp437.h"
#include "platform/env.h"

// term.h defines macros named after every capability; a few of them clash with ordinary words.
#undef lines
#undef columns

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

KeyEvent FunctionKey(int n) { return Extended(static_cast<unsigned char>(0x3A + n)); }

struct NamedCursesKey {
  const char* name;
  KeyEvent key;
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
    {"kLFT5", kCtrlLeft},
    {"kRIT5", kCtrlRight},
    {"kHOM5", kCtrlHome},
    {"kEND5", kCtrlEnd},
    {"kNXT5", kCtrlPgDn},
    {"kPRV5", kCtrlPgUp},
    // Alt and Ctrl-Alt with the four: the same as Ctrl, for terminals that take Ctrl-Home
    // and the others for themselves or cannot send them.
    {"kHOM3", kCtrlHome},
    {"kEND3", kCtrlEnd},
    {"kNXT3", kCtrlPgDn},
    {"kPRV3", kCtrlPgUp},
    {"kHOM7", kCtrlHome},
    {"kEND7", kCtrlEnd},
    {"kNXT7", kCtrlPgDn},
    {"kPRV7", kCtrlPgUp},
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

// The Ctrl- variants ncurses knows only as extended capabilities of the terminal.
constexpr const char* kExtendedNames[] = {"kLFT5", "kRIT5", "kHOM5", "kEND5", "kNXT5",
                                          "kPRV5", "kHOM3", "kEND3", "kNXT3", "kPRV3",
                                          "kHOM7", "kEND7", "kNXT7", "kPRV7"};

// The Ctrl- variant of Home, End, PgUp and PgDn; false for any other key.
bool CtrlVariant(KeyEvent key, KeyEvent* ctrl) {
  if (key.ascii != 0) return false;
  switch (key.scan) {
    case 0x47:
      *ctrl = kCtrlHome;
      return true;
    case 0x4F:
      *ctrl = kCtrlEnd;
      return true;
    case 0x49:
      *ctrl = kCtrlPgUp;
      return true;
    case 0x51:
      *ctrl = kCtrlPgDn;
      return true;
    default:
      return false;
  }
}

DecodedInput Key(int used, KeyEvent key) { return {DecodeStatus::Key, used, key}; }
DecodedInput Ignored(int used) { return {DecodeStatus::Ignored, used, {0, 0}}; }
DecodedInput NeedMore() { return {DecodeStatus::NeedMore, 0, {0, 0}}; }
DecodedInput Refused(int used) { return {DecodeStatus::Refused, used, {0, 0}}; }

// The key of a CSI or SS3 sequence's final byte and parameters; false when none.
bool SequenceKey(bool ss3, int first, int modifier, int final, KeyEvent* key) {
  int mods = modifier > 1 ? modifier - 1 : 0;
  bool ctrl = (mods & 4) != 0;
  bool alt = (mods & 2) != 0;
  KeyEvent plain{0, 0};
  KeyEvent withCtrl{0, 0};
  switch (final) {
    case 'A':
      plain = kUp;
      break;
    case 'B':
      plain = kDown;
      break;
    case 'C':
      plain = kRight;
      withCtrl = kCtrlRight;
      break;
    case 'D':
      plain = kLeft;
      withCtrl = kCtrlLeft;
      break;
    case 'H':
      plain = kHome;
      withCtrl = kCtrlHome;
      break;
    case 'F':
      plain = kEnd;
      withCtrl = kCtrlEnd;
      break;
    case 'Z':
      plain = kShiftTab;
      break;
    case 'P':
      plain = FunctionKey(1);
      break;
    case 'Q':
      plain = FunctionKey(2);
      break;
    case 'R':
      plain = FunctionKey(3);
      break;
    case 'S':
      plain = FunctionKey(4);
      break;
    // rxvt's Ctrl-arrows: ESC O a .. d.
    case 'c':
      if (ss3) {
        *key = kCtrlRight;
        return true;
      }
      return false;
    case 'd':
      if (ss3) {
        *key = kCtrlLeft;
        return true;
      }
      return false;
    case '^':  // rxvt: the Ctrl- variant of a "~" key
      ctrl = true;
      [[fallthrough]];
    case '~':
      switch (first) {
        case 1:
        case 7:
          plain = kHome;
          withCtrl = kCtrlHome;
          break;
        case 2:
          plain = kIns;
          break;
        case 3:
          plain = kDel;
          break;
        case 4:
        case 8:
          plain = kEnd;
          withCtrl = kCtrlEnd;
          break;
        case 5:
          plain = kPgUp;
          withCtrl = kCtrlPgUp;
          break;
        case 6:
          plain = kPgDn;
          withCtrl = kCtrlPgDn;
          break;
        case 11:
        case 12:
        case 13:
        case 14:
        case 15:
          plain = FunctionKey(first - 10);
          break;
        case 17:
        case 18:
        case 19:
        case 20:
        case 21:
          plain = FunctionKey(first - 11);
          break;
        default:
          return false;
      }
      break;
    default:
      return false;
  }
  // Alt (with or without Ctrl) counts only on the keys whose Ctrl- variant it stands for.
  if (alt && !CtrlVariant(plain, &withCtrl)) return false;
  KeyEvent chosen = ctrl || alt ? withCtrl : plain;
  if (chosen.ascii == 0 && chosen.scan == 0) return false;
  *key = chosen;
  return true;
}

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

int SequenceWaitMs(const char* escdelay) {
  if (escdelay == nullptr || *escdelay == '\0') return kSequenceWaitMs;
  char* end = nullptr;
  long ms = std::strtol(escdelay, &end, 10);
  if (*end != '\0' || ms < 0) return kSequenceWaitMs;
  return ms > 1000 ? 1000 : static_cast<int>(ms);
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

int ConsoleShiftState() {
  // Only the Linux console answers; any other terminal refuses the request.
  char request = TIOCL_GETSHIFTSTATE;
  if (::ioctl(STDIN_FILENO, TIOCLINUX, &request) != 0) return -1;
  return static_cast<unsigned char>(request);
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

TerminalLook LookOfAttr(unsigned char attr, int colours) {
  static constexpr int kPcToTerminal[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  int fg = attr & 0x0F, bg = attr >> 4;
  TerminalLook look{7, 0, false, false, false, false};
  if (colours >= 16) {
    look.fg = kPcToTerminal[fg & 7] + (fg & 8);
    look.bg = kPcToTerminal[bg & 7] + (bg & 8);
  } else if (colours >= 8) {
    look.fg = kPcToTerminal[fg & 7];
    look.bg = kPcToTerminal[bg & 7];
    look.bold = (fg & 8) != 0;
  } else {
    // The monochrome adapter's rules: dark on light is reverse video, 1 is underlined,
    // dark on dark is not shown, the intensity bit is bold.
    int f = fg & 7, b = bg & 7;
    look.bold = (fg & 8) != 0;
    if (f == 0 && b == 0)
      look.invisible = true;
    else if (f == 0)
      look.reverse = true;
    else if (f == 1 && b == 0)
      look.underline = true;
  }
  return look;
}

namespace {

bool NoColorRequested() { return !GetEnv("NO_COLOR").empty(); }

class Terminal final : public ConsoleBackend {
 public:
  bool Start();
  void Shutdown();
  bool started = false;

  void Present(const Cell* cells, int cursorRow, int cursorCol,
               unsigned short cursorShape) override;
  KeyEvent WaitKey() override;
  bool KeyWaiting() override;
  bool KeyWaitingWithin(int ms) override;
  bool Monochrome() override { return colours_ == 0; }
  void Bell() override {
    if (started) beep();
  }
  void Suspend() override;
  void Resume() override;

 private:
  void BuildKeyMap();
  void Fill(bool block);
  void ReadAvailable(int firstTimeoutMs);
  DecodedInput DecodeFront(bool complete) const;
  void DecodePending();
  void HandleResize();
  bool TooSmall() const { return LINES < kScreenRows || COLS < kScreenCols; }
  void ShowNotice();
  void DrawCell(int row, int col, Cell cell);
  short PairFor(int fg, int bg);
  void PlaceCursor();
  void Redraw();

  SCREEN* screen_ = nullptr;
  int colours_ = 0;
  short pairs_[16][16] = {};
  int nextPair_ = 1;
  std::map<int, KeyEvent> cursesKeys_;
  std::deque<int> pending_;
  std::deque<KeyEvent> keys_;
  int sequenceWaitMs_ = kSequenceWaitMs;
  bool consoleShift_ = false;  // the Linux console tells its Ctrl and Alt state

  Cell last_[kScreenRows * kScreenCols] = {};
  Cell shown_[kScreenRows * kScreenCols] = {};
  bool shownValid_ = false;
  bool noticeShown_ = false;
  int cursorRow_ = 0, cursorCol_ = 0;
  unsigned short cursorShape_ = kCursorHidden;
  int cursorStyle_ = -1;  // DECSCUSR style last sent
  const char* setCursorStyle_ = nullptr;
  const char* resetCursorStyle_ = nullptr;
};

Terminal g_terminal;

void ShutdownAtExit() { ShutdownTerminal(); }

bool Terminal::Start() {
  if (started) return true;
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return false;
  std::setlocale(LC_ALL, "");
  // The PC glyphs need a UTF-8 terminal; a plain C locale still gets them.
  const char* codeset = nl_langinfo(CODESET);
  if (codeset == nullptr ||
      (std::strcmp(codeset, "UTF-8") != 0 && std::strcmp(codeset, "utf8") != 0))
    std::setlocale(LC_CTYPE, "C.UTF-8");
  screen_ = newterm(nullptr, stdout, stdin);
  if (screen_ == nullptr) return false;
  set_term(screen_);
  started = true;
  raw();  // Ctrl-C, Ctrl-S, Ctrl-Q and Ctrl-Z are the program's keys, not the tty's
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  meta(stdscr, TRUE);
  // Sequences are put together by DecodeTerminalInput: ncurses hands over at once what it
  // cannot match, and the rest of a sequence that has begun, after a lone Esc too, is waited
  // for here (SequenceWaitMs: ESCDELAY when set).
  sequenceWaitMs_ = SequenceWaitMs(std::getenv("ESCDELAY"));
  set_escdelay(0);
  consoleShift_ = ConsoleShiftState() >= 0;
  intrflush(stdscr, FALSE);
  leaveok(stdscr, FALSE);
  scrollok(stdscr, FALSE);

  colours_ = 0;
  if (has_colors() && !NoColorRequested()) {
    start_color();
    // Pair 0 is light grey on black, the PC's normal attribute, whatever the terminal's own
    // default colours are.
    assume_default_colors(COLOR_WHITE, COLOR_BLACK);
    if (COLORS >= 16)
      colours_ = 16;
    else if (COLORS >= 8)
      colours_ = 8;
  }
  std::memset(pairs_, 0, sizeof pairs_);
  nextPair_ = 1;

  char* ss = tigetstr(const_cast<char*>("Ss"));
  char* se = tigetstr(const_cast<char*>("Se"));
  setCursorStyle_ = (ss != nullptr && ss != reinterpret_cast<char*>(-1)) ? ss : nullptr;
  resetCursorStyle_ = (se != nullptr && se != reinterpret_cast<char*>(-1)) ? se : nullptr;
  cursorStyle_ = -1;

  BuildKeyMap();
  shownValid_ = false;
  noticeShown_ = false;
  erase();
  refresh();
  static bool registered = false;
  if (!registered) {
    std::atexit(ShutdownAtExit);
    registered = true;
  }
  return true;
}

void Terminal::Shutdown() {
  if (!started) return;
  started = false;
  if (resetCursorStyle_ != nullptr && cursorStyle_ >= 0) putp(resetCursorStyle_);
  curs_set(1);
  endwin();
  delscreen(screen_);
  screen_ = nullptr;
}

void Terminal::BuildKeyMap() {
  cursesKeys_.clear();
  KeyEvent key{0, 0};
  for (int code = KEY_MIN; code <= KEY_MAX; ++code) {
    const char* name = keyname(code);
    if (name != nullptr && KeyForCursesName(name, &key)) cursesKeys_[code] = key;
  }
  // Keys ncurses defined beyond its own table, numbered after KEY_MAX.
  for (int code = KEY_MAX + 1; code <= KEY_MAX + 2048; ++code) {
    const char* name = keyname(code);
    if (name != nullptr && KeyForCursesName(name, &key)) cursesKeys_[code] = key;
  }
  for (const char* name : kExtendedNames) {
    char* seq = tigetstr(const_cast<char*>(name));
    if (seq == nullptr || seq == reinterpret_cast<char*>(-1)) continue;
    int code = key_defined(seq);
    if (code > 0 && KeyForCursesName(name, &key)) cursesKeys_[code] = key;
  }
}

short Terminal::PairFor(int fg, int bg) {
  if (fg == COLOR_WHITE && bg == COLOR_BLACK) return 0;
  short& pair = pairs_[fg & 15][bg & 15];
  if (pair == 0 && nextPair_ < COLOR_PAIRS && nextPair_ < 32767) {
    if (init_pair(static_cast<short>(nextPair_), static_cast<short>(fg), static_cast<short>(bg)) ==
        OK)
      pair = static_cast<short>(nextPair_++);
  }
  return pair;
}

void Terminal::DrawCell(int row, int col, Cell cell) {
  TerminalLook look = LookOfAttr(cell.attr, colours_);
  attr_t attrs = A_NORMAL;
  short pair = 0;
  if (colours_ > 0) pair = PairFor(look.fg, look.bg);
  if (look.bold) attrs |= A_BOLD;
  if (look.reverse) attrs |= A_REVERSE;
  if (look.underline) attrs |= A_UNDERLINE;
  wchar_t text[2] = {static_cast<wchar_t>(look.invisible ? U' ' : Cp437ToUnicode(cell.ch)), 0};
  cchar_t cc;
  setcchar(&cc, text, attrs, pair, nullptr);
  // The bottom-right cell cannot be written with add_wch without scrolling; inserting
  // there puts the character without moving the cursor past the end.
  if (row == LINES - 1 && col == COLS - 1)
    mvins_wch(row, col, &cc);
  else
    mvadd_wch(row, col, &cc);
}

void Terminal::PlaceCursor() {
  unsigned short shape = cursorShape_;
  int start = (shape >> 8) & 0xFF, end = shape & 0xFF;
  bool hidden = (start & 0x20) != 0 || (start & 0x1F) > (end & 0x1F);
  if (hidden) {
    curs_set(0);
    return;
  }
  move(cursorRow_, cursorCol_);
  int scanLines = (end & 0x1F) - (start & 0x1F) + 1;
  bool block = scanLines >= 3;
  // Some terminals' "very visible" sequence does not show a hidden cursor by itself, so the
  // cursor is first made normally visible; the shape then comes from the cursor style
  // sequence where the terminal has one.
  curs_set(1);
  if (block && setCursorStyle_ == nullptr) curs_set(2);
  if (setCursorStyle_ != nullptr) {
    int style = block ? 2 : 4;  // steady block, steady underline
    if (style != cursorStyle_) {
      refresh();
      putp(tparm(setCursorStyle_, style, 0, 0, 0, 0, 0, 0, 0, 0));
      std::fflush(stdout);
      cursorStyle_ = style;
    }
  }
}

void Terminal::ShowNotice() {
  erase();
  std::string text = kTerminalTooSmall;
  if (static_cast<int>(text.size()) > COLS) text.resize(COLS > 0 ? COLS : 0);
  mvaddnstr(0, 0, text.c_str(), static_cast<int>(text.size()));
  curs_set(0);
  refresh();
  noticeShown_ = true;
  shownValid_ = false;
}

void Terminal::Redraw() {
  if (!started) return;
  if (TooSmall()) {
    ShowNotice();
    return;
  }
  if (noticeShown_) {
    erase();
    noticeShown_ = false;
  }
  for (int r = 0; r < kScreenRows; ++r) {
    for (int c = 0; c < kScreenCols; ++c) {
      int i = r * kScreenCols + c;
      if (shownValid_ && shown_[i].ch == last_[i].ch && shown_[i].attr == last_[i].attr) continue;
      DrawCell(r, c, last_[i]);
      shown_[i] = last_[i];
    }
  }
  shownValid_ = true;
  PlaceCursor();
  refresh();
}

void Terminal::Present(const Cell* cells, int cursorRow, int cursorCol,
                       unsigned short cursorShape) {
  std::memcpy(last_, cells, sizeof last_);
  cursorRow_ = cursorRow;
  cursorCol_ = cursorCol;
  cursorShape_ = cursorShape;
  Redraw();
}

void Terminal::HandleResize() {
  // Everything is sent again: after a resize the terminal's contents are not to be trusted.
  clearok(curscr, TRUE);
  erase();
  shownValid_ = false;
  noticeShown_ = false;
  Redraw();
}

void Terminal::ReadAvailable(int firstTimeoutMs) {
  timeout(firstTimeoutMs);
  int v = getch();
  timeout(0);
  while (v != ERR) {
    if (v == KEY_RESIZE)
      HandleResize();
    else
      pending_.push_back(v);
    v = getch();
  }
}

DecodedInput Terminal::DecodeFront(bool complete) const {
  int buffer[16];
  int n = 0;
  for (int v : pending_) {
    if (n == 16) break;
    buffer[n++] = v;
  }
  return DecodeTerminalInput(buffer, n, complete || n == 16, cursesKeys_);
}

void Terminal::DecodePending() {
  while (!pending_.empty()) {
    DecodedInput d = DecodeFront(false);
    if (d.status == DecodeStatus::NeedMore) {
      // The rest of a sequence or character may still be on its way (a slow link or ssh
      // splits a key's bytes): it is waited for up to the sequence wait, and what has come by
      // then is taken as it stands. A lone Esc is the Esc key after that wait.
      using Clock = std::chrono::steady_clock;
      Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(sequenceWaitMs_);
      for (;;) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) break;
        std::size_t before = pending_.size();
        ReadAvailable(static_cast<int>(left));
        if (pending_.size() == before) break;
        d = DecodeFront(false);
        if (d.status != DecodeStatus::NeedMore) break;
      }
      if (d.status == DecodeStatus::NeedMore) d = DecodeFront(true);
    }
    int used = d.used > 0 ? d.used : 1;
    for (int i = 0; i < used && !pending_.empty(); ++i) pending_.pop_front();
    if (d.status == DecodeStatus::Key) {
      if (consoleShift_) d.key = KeyWithConsoleShift(d.key, ConsoleShiftState());
      keys_.push_back(d.key);
    }
    if (d.status == DecodeStatus::Refused) Bell();
  }
}

void Terminal::Fill(bool block) {
  if (!started) return;
  ReadAvailable(block ? -1 : 0);
  DecodePending();
}

KeyEvent Terminal::WaitKey() {
  if (!started) return kEsc;
  for (;;) {
    while (keys_.empty()) Fill(true);
    KeyEvent key = keys_.front();
    keys_.pop_front();
    // A key typed while the notice hides the screen was typed blind (F4, Left, Enter would
    // erase a flight unseen), so it is dropped.
    if (!TooSmall()) return key;
  }
}

bool Terminal::KeyWaitingWithin(int ms) {
  if (KeyWaiting()) return true;
  if (!started) return false;
  // Asleep on the descriptor: a key wakes the program at once, and a signal (the end
  // signals, a resize) cuts the wait short.
  struct pollfd input = {STDIN_FILENO, POLLIN, 0};
  if (poll(&input, 1, ms) <= 0) return false;
  return KeyWaiting();
}

bool Terminal::KeyWaiting() {
  if (keys_.empty()) Fill(false);
  if (TooSmall()) keys_.clear();
  return !keys_.empty();
}

void Terminal::Suspend() {
  if (!started) return;
  if (resetCursorStyle_ != nullptr && cursorStyle_ >= 0) putp(resetCursorStyle_);
  cursorStyle_ = -1;
  curs_set(1);
  endwin();
}

void Terminal::Resume() {
  if (!started) return;
  refresh();
  clearok(curscr, TRUE);
  shownValid_ = false;
  noticeShown_ = false;
  Redraw();
}

}  // namespace

bool TerminalTypeUsable(std::string* problem) {
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') {
    *problem = "TERM is not set: FLYNOTE needs the type of a full-screen terminal";
    return false;
  }
  int status = 0;
  if (setupterm(term, STDOUT_FILENO, &status) != OK) {
    *problem = status == 0 ? std::string("terminal type \"") + term + "\" is unknown here"
                           : std::string("no terminal database for \"") + term + "\"";
    return false;
  }
  char* move = tigetstr(const_cast<char*>("cup"));
  bool addressable = move != nullptr && move != reinterpret_cast<char*>(-1) &&
                     tigetflag(const_cast<char*>("hc")) <= 0;
  del_curterm(cur_term);
  if (!addressable) {
    *problem = std::string("the terminal \"") + term +
               "\" cannot place the cursor: FLYNOTE needs a full-screen terminal";
    return false;
  }
  return true;
}

bool StartTerminal() { return g_terminal.Start(); }
void ShutdownTerminal() { g_terminal.Shutdown(); }
bool TerminalStarted() { return g_terminal.started; }
ConsoleBackend& TerminalBackend() { return g_terminal; }

}  // namespace platform
