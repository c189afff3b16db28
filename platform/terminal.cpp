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
#include "platform/keydecode.h"
#include "platform/terminal_internal.h"

// term.h defines macros named after every capability; a few of them clash with ordinary words.
#undef lines
#undef columns

namespace platform {

int SequenceWaitMs(const char* escdelay) {
  if (escdelay == nullptr || *escdelay == '\0') return kSequenceWaitMs;
  char* end = nullptr;
  long ms = std::strtol(escdelay, &end, 10);
  if (*end != '\0' || ms < 0) return kSequenceWaitMs;
  return ms > 1000 ? 1000 : static_cast<int>(ms);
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

// The notice shown while the terminal is too small.
constexpr const char* kTerminalTooSmall = "FLYNOTE needs a terminal of at least 80 x 25";

// The Linux console's shift state (its Ctrl and Alt bits, for KeyWithConsoleShift); -1 when
// standard input is not the Linux console, the only terminal that answers.
int ConsoleShiftState() {
  char request = TIOCL_GETSHIFTSTATE;
  if (::ioctl(STDIN_FILENO, TIOCLINUX, &request) != 0) return -1;
  return static_cast<unsigned char>(request);
}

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
  for (const char* name : ExtendedCursesNames()) {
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
  if (!started) return {27, 0x01};  // Esc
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
