#include "platform/terminal.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/cp437.h"
#include "platform/keydecode.h"
#include "platform/keys.h"
#include "platform/terminal_internal.h"

namespace {

using platform::DecodedInput;
using platform::DecodeStatus;
using platform::KeyEvent;

TEST(Cp437, EveryByteRoundTripsThroughUnicode) {
  std::set<char32_t> seen;
  for (int b = 1; b < 256; ++b) {
    char32_t cp = platform::Cp437ToUnicode(static_cast<unsigned char>(b));
    EXPECT_TRUE(seen.insert(cp).second)
        << "byte " << std::hex << b << "h shares U+" << static_cast<unsigned>(cp);
    if (b < 0x20 || b == 0x7F) continue;  // control positions are keys, not typed text
    unsigned char back = 0;
    ASSERT_TRUE(platform::UnicodeToCp437(cp, &back)) << "byte " << std::hex << b << "h";
    EXPECT_EQ(back, b) << "byte " << std::hex << b << "h";
  }
}

TEST(Cp437, GlyphsThePcShows) {
  struct {
    unsigned char byte;
    char32_t cp;
  } cases[] = {
      {0x00, U' '}, {0x01, U'☺'},      {0x03, U'♥'}, {0x0F, U'☼'}, {0x10, U'►'}, {0x11, U'◄'},
      {0x18, U'↑'}, {0x19, U'↓'},      {0x1A, U'→'}, {0x1B, U'←'}, {0x1E, U'▲'}, {0x1F, U'▼'},
      {'A', U'A'},  {0x7F, U'⌂'},      {0x80, U'Ç'}, {0x82, U'é'}, {0x9A, U'Ü'}, {0xB0, U'░'},
      {0xB3, U'│'}, {0xBA, U'║'},      {0xC4, U'─'}, {0xC9, U'╔'}, {0xCD, U'═'}, {0xD9, U'┘'},
      {0xDA, U'┌'}, {0xDB, U'█'},      {0xDC, U'▄'}, {0xDF, U'▀'}, {0xE1, U'ß'}, {0xF8, U'°'},
      {0xFE, U'■'}, {0xFF, U'\u00A0'},
  };
  for (const auto& c : cases)
    EXPECT_EQ(static_cast<unsigned>(platform::Cp437ToUnicode(c.byte)), static_cast<unsigned>(c.cp))
        << "byte " << std::hex << int(c.byte);
}

TEST(Cp437, TextWithoutAByteIsRefused) {
  unsigned char ch = 0;
  EXPECT_FALSE(platform::UnicodeToCp437(U'€', &ch));
  EXPECT_FALSE(platform::UnicodeToCp437(U'☺', &ch)) << "a control position is not text";
  EXPECT_FALSE(platform::UnicodeToCp437(0x0A, &ch));
  ASSERT_TRUE(platform::UnicodeToCp437(U'β', &ch));
  EXPECT_EQ(ch, 0xE1);
}

TEST(TerminalKeys, CursesNames) {
  struct {
    const char* name;
    int code;  // -1: no key
  } cases[] = {
      {"KEY_F(1)", platform::kKeyF1},
      {"KEY_F(10)", platform::kKeyF10},
      {"KEY_F(11)", -1},
      {"KEY_HOME", platform::kKeyHome},
      {"KEY_END", platform::kKeyEnd},
      {"KEY_PPAGE", platform::kKeyPgUp},
      {"KEY_NPAGE", platform::kKeyPgDn},
      {"KEY_UP", platform::kKeyUp},
      {"KEY_DOWN", platform::kKeyDown},
      {"KEY_LEFT", platform::kKeyLeft},
      {"KEY_RIGHT", platform::kKeyRight},
      {"KEY_IC", platform::kKeyIns},
      {"KEY_DC", platform::kKeyDel},
      {"KEY_BTAB", platform::kKeyShiftTab},
      {"KEY_BACKSPACE", platform::kKeyBackspace},
      {"KEY_ENTER", platform::kKeyEnter},
      {"kLFT5", platform::kKeyCtrlLeft},
      {"kRIT5", platform::kKeyCtrlRight},
      {"kEND5", platform::kKeyCtrlEnd},
      {"kNXT5", platform::kKeyCtrlPgDn},
      {"kHOM5", platform::kKeyCtrlHome},
      {"kPRV5", platform::kKeyCtrlPgUp},
      {"kUP5", -1},
      {"KEY_F(0)", -1},
      {"KEY_MOUSE", -1},
      {"kcbt2", platform::kKeyShiftTab},
      {"kcub12", platform::kKeyLeft},
      {"kLFT52", platform::kKeyCtrlLeft},
      {"kf12", -1},
      {"kf1", -1},
      {"kcbt", platform::kKeyShiftTab},
  };
  for (const auto& c : cases) {
    KeyEvent key{};
    bool found = platform::KeyForCursesName(c.name, &key);
    EXPECT_EQ(found ? platform::KeyCodeOf(key) : -1, c.code) << c.name;
  }
}

std::string Show(const std::vector<int>& input) {
  std::string s;
  char buf[16];
  for (int v : input) {
    if (v >= 0x21 && v < 0x7F)
      s += static_cast<char>(v);
    else {
      std::snprintf(buf, sizeof buf, "<%X>", v);
      s += buf;
    }
  }
  return s;
}

// Decodes the whole input as if nothing more were coming; -1 marks ignored input, -2 a
// character that code page 437 lacks (refused with the bell).
std::vector<int> DecodeAll(const std::vector<int>& input,
                           const std::map<int, KeyEvent>& cursesKeys) {
  std::vector<int> codes;
  std::size_t at = 0;
  while (at < input.size()) {
    DecodedInput d = platform::DecodeTerminalInput(
        input.data() + at, static_cast<int>(input.size() - at), true, cursesKeys);
    if (d.status == DecodeStatus::NeedMore || d.used <= 0) {
      codes.push_back(-99);
      break;
    }
    codes.push_back(d.status == DecodeStatus::Key       ? platform::KeyCodeOf(d.key)
                    : d.status == DecodeStatus::Refused ? -2
                                                        : -1);
    at += static_cast<std::size_t>(d.used);
  }
  return codes;
}

std::vector<int> Seq(const char* text) {
  std::vector<int> v;
  for (const char* p = text; *p != '\0'; ++p) v.push_back(static_cast<unsigned char>(*p));
  return v;
}

TEST(TerminalKeys, BytesInKeysOut) {
  const std::map<int, KeyEvent> cursesKeys = {
      {0x10B, {0, 0x3D}}, {0x152, {0, 0x84}}, {0x106, {0, 0x47}}, {0x153, {0, 0x49}}};
  struct {
    std::vector<int> input;
    std::vector<int> codes;
  } cases[] = {
      {Seq("\x1b"
           "1"),
       {platform::kKeyF1}},
      {Seq("\x1b"
           "0"),
       {platform::kKeyF10}},
      {Seq("\x1b"
           "5"),
       {platform::kKeyF5}},
      {Seq("\x1b"), {platform::kKeyEsc}},
      {Seq("\x1b\x1b"), {platform::kKeyEsc, platform::kKeyEsc}},
      {Seq("\x1bx"), {-1}},
      {Seq("\x1b[1;5D"), {platform::kKeyCtrlLeft}},
      {Seq("\x1b[1;5C"), {platform::kKeyCtrlRight}},
      {Seq("\x1b[1;5F"), {platform::kKeyCtrlEnd}},
      {Seq("\x1b[6;5~"), {platform::kKeyCtrlPgDn}},
      {Seq("\x1b[1;5H"), {platform::kKeyCtrlHome}},
      {Seq("\x1b[5;5~"), {platform::kKeyCtrlPgUp}},
      {Seq("\x1b[5^"), {platform::kKeyCtrlPgUp}},
      {Seq("\x1b[7^"), {platform::kKeyCtrlHome}},
      {Seq("\x1bOd\x1bOc"), {platform::kKeyCtrlLeft, platform::kKeyCtrlRight}},
      {Seq("\x1b[c\x1b[2^\x1b[3;5~"), {-1, -1, -1}},  // no CSI c; no Ctrl-Ins or Ctrl-Del
      {Seq("\x1b[A\x1b[B\x1b[C\x1b[D"),
       {platform::kKeyUp, platform::kKeyDown, platform::kKeyRight, platform::kKeyLeft}},
      {Seq("\x1bOA\x1bOH\x1bOF"), {platform::kKeyUp, platform::kKeyHome, platform::kKeyEnd}},
      {Seq("\x1b[H\x1b[F\x1b[1~\x1b[4~\x1b[7~\x1b[8~"),
       {platform::kKeyHome, platform::kKeyEnd, platform::kKeyHome, platform::kKeyEnd,
        platform::kKeyHome, platform::kKeyEnd}},
      {Seq("\x1b[2~\x1b[3~\x1b[5~\x1b[6~"),
       {platform::kKeyIns, platform::kKeyDel, platform::kKeyPgUp, platform::kKeyPgDn}},
      {Seq("\x1bOP\x1bOQ\x1bOR\x1bOS"),
       {platform::kKeyF1, platform::kKeyF2, platform::kKeyF3, platform::kKeyF4}},
      {Seq("\x1b[11~\x1b[15~\x1b[17~\x1b[21~"),
       {platform::kKeyF1, platform::kKeyF5, platform::kKeyF6, platform::kKeyF10}},
      {Seq("\x1b[12~\x1b[13~\x1b[14~\x1b[18~\x1b[19~\x1b[20~\x1b[16~"),
       {platform::kKeyF2, platform::kKeyF3, platform::kKeyF4, platform::kKeyF7, platform::kKeyF8,
        platform::kKeyF9, -1}},
      {Seq("\x1b[Z"), {platform::kKeyShiftTab}},
      {Seq("\x1b[1;2A"), {platform::kKeyUp}},
      {Seq("\x1b[1;3D"), {-1}},
      // Alt with Home, End, PgUp, PgDn (and Esc sent with them) stands for Ctrl with them.
      {Seq("\x1b[1;3H\x1b[1;3F\x1b[5;3~\x1b[6;3~"),
       {platform::kKeyCtrlHome, platform::kKeyCtrlEnd, platform::kKeyCtrlPgUp,
        platform::kKeyCtrlPgDn}},
      {Seq("\x1b[1;7H\x1b[6;7~"), {platform::kKeyCtrlHome, platform::kKeyCtrlPgDn}},
      {Seq("\x1b\x1b[1~\x1b\x1b[4~\x1b\x1b[5~\x1b\x1b[6~\x1b\x1bOH"),
       {platform::kKeyCtrlHome, platform::kKeyCtrlEnd, platform::kKeyCtrlPgUp,
        platform::kKeyCtrlPgDn, platform::kKeyCtrlHome}},
      {{platform::kKeyEsc, 0x106, platform::kKeyEsc, 0x153},
       {platform::kKeyCtrlHome, platform::kKeyCtrlPgUp}},
      {Seq("\x1b\x1b[A"), {platform::kKeyEsc, platform::kKeyUp}},
      {Seq("\x1b\x1b[2~"), {platform::kKeyEsc, platform::kKeyIns}},
      {Seq("\x1b[1;5A"), {-1}},
      {Seq("\x1b[200~"), {-1}},
      {Seq("\x7f\x08\r\n\t"),
       {platform::kKeyBackspace, platform::kKeyBackspace, platform::kKeyEnter,
        platform::kKeyCtrlEnter, platform::kKeyTab}},
      {Seq("\x03\x04\x13\x19"), {3, 4, 19, 25}},
      {Seq("aZ 9~"), {'a', 'Z', ' ', '9', '~'}},
      {Seq("\xc3\xa9"), {0x82}},
      {Seq("\xc3\x9f"), {0xE1}},
      {Seq("\xe2\x95\x94"), {0xC9}},
      {Seq("\xc2\xbd"), {0xAB}},
      {Seq("\xe2\x82\xac"), {-2}},
      {Seq("\xe6\x9d\xb1\xf0\x9f\x98\x80x"), {-2, -2, 'x'}},
      {Seq("\xc2\x85"), {-2}},  // a C1 control is no text either
      {Seq("Caf\xc3\xa9 cr\xc3\xa8me, Z\xc3\xbcrich"),
       {'C', 'a', 'f', 0x82, ' ', 'c', 'r', 0x8A, 'm', 'e', ',', ' ', 'Z', 0x81, 'r', 'i', 'c',
        'h'}},
      {Seq("\xc3\x85\xe2\x89\xa4\xc2\xa0"), {0x8F, 0xF3, 0xFF}},
      // Overlong forms and surrogates are not characters.
      {Seq("\xe0\x80\xaf"), {-1}},
      {Seq("\xf0\x80\x80\xaf"), {-1}},
      {Seq("\xed\xa0\x80"), {-1}},
      {Seq("\xf4\x90\x80\x80"), {-1}},
      {Seq("\xff"
           "a"),
       {-1, 'a'}},
      {Seq("\xa9"
           "b"),
       {-1, 'b'}},
      {Seq("\xc3"
           "a"),
       {-1, 'a'}},
      {{0}, {-1}},
      {{0x10B}, {platform::kKeyF3}},
      {{0x152}, {platform::kKeyCtrlPgUp}},
      {{0x199}, {-1}},
      {{platform::kKeyEsc, 0x10B}, {platform::kKeyEsc, platform::kKeyF3}},
      {Seq("\x1b"
           "1\x1b[5;5~x"),
       {platform::kKeyF1, platform::kKeyCtrlPgUp, 'x'}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DecodeAll(c.input, cursesKeys), c.codes) << "input " << Show(c.input);
}

TEST(TerminalKeys, IncompleteInputWaitsForMore) {
  const std::map<int, KeyEvent> none;
  const std::vector<int> cases[] = {Seq("\x1b"),     Seq("\x1b["),      Seq("\x1b[1;5"),
                                    Seq("\x1b\x1b"), Seq("\x1b\x1b[5"), Seq("\xc3"),
                                    Seq("\xe2\x95")};
  for (const auto& input : cases) {
    DecodedInput d =
        platform::DecodeTerminalInput(input.data(), static_cast<int>(input.size()), false, none);
    EXPECT_EQ(d.status, DecodeStatus::NeedMore) << "input " << Show(input);
    EXPECT_EQ(d.used, 0) << "input " << Show(input);
  }
}

TEST(TerminalKeys, LinuxConsoleModifiersMakeTheCtrlKeys) {
  constexpr int kShift = 1, kCtrl = 4, kAlt = 8;
  struct {
    const char* key;
    int state;
    const char* want;
  } cases[] = {
      {"Home", kCtrl, "Ctrl-Home"},
      {"End", kCtrl, "Ctrl-End"},
      {"PgUp", kCtrl, "Ctrl-PgUp"},
      {"PgDn", kCtrl | kShift, "Ctrl-PgDn"},
      {"Home", kAlt, "Ctrl-Home"},
      {"PgDn", kAlt, "Ctrl-PgDn"},
      {"Left", kCtrl, "Ctrl-Left"},
      {"Right", kCtrl, "Ctrl-Right"},
      {"Left", kAlt, "Left"},
      {"Home", 0, "Home"},
      {"Home", kShift, "Home"},
      {"Home", -1, "Home"},
      {"Up", kCtrl, "Up"},
      {"Ins", kCtrl, "Ins"},
      {"Ctrl-Home", kCtrl, "Ctrl-Home"},
      {"a", kCtrl, "a"},
  };
  for (const auto& c : cases) {
    KeyEvent key{0, 0}, want{0, 0};
    ASSERT_TRUE(platform::KeyFromName(c.key, &key)) << c.key;
    ASSERT_TRUE(platform::KeyFromName(c.want, &want)) << c.want;
    EXPECT_EQ(platform::KeyCodeOf(platform::KeyWithConsoleShift(key, c.state)),
              platform::KeyCodeOf(want))
        << c.key << " with shift state " << c.state;
  }
}

TEST(TerminalKeys, SequenceWaitFromEscdelay) {
  struct {
    const char* value;
    int ms;
  } cases[] = {{nullptr, platform::kSequenceWaitMs},
               {"", platform::kSequenceWaitMs},
               {"0", 0},
               {"100", 100},
               {"99999", 1000},
               {"-5", platform::kSequenceWaitMs},
               {"fast", platform::kSequenceWaitMs}};
  for (const auto& c : cases)
    EXPECT_EQ(platform::SequenceWaitMs(c.value), c.ms) << (c.value ? c.value : "(unset)");
}

// The real backend in a child process on a pseudo-terminal: the test writes bytes as a
// terminal would, in pieces and with pauses, and reads back the key codes the child
// received (one byte each, through a pipe), and when.
class PtyKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    struct winsize size = {25, 80, 0, 0};
    pid_ = ::forkpty(&master_, nullptr, nullptr, &size);
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      ::close(fds[0]);
      ::setenv("TERM", "xterm-256color", 1);
      ::unsetenv("ESCDELAY");
      if (!platform::StartTerminal()) ::_exit(3);
      platform::ConsoleBackend& backend = platform::TerminalBackend();
      for (;;) {
        unsigned char code = static_cast<unsigned char>(platform::KeyCodeOf(backend.WaitKey()));
        if (::write(fds[1], &code, 1) != 1) break;
        if (code == 'q') break;
      }
      platform::ShutdownTerminal();
      ::_exit(0);
    }
    ::close(fds[1]);
    keys_ = fds[0];
    Drain(300);  // the child's start-up output
  }
  void TearDown() override {
    if (pid_ > 0) {
      Type("q");
      Drain(200);
      int status = 0;
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
    if (master_ >= 0) ::close(master_);
    if (keys_ >= 0) ::close(keys_);
  }
  void Type(const char* bytes) {
    ASSERT_EQ(::write(master_, bytes, std::strlen(bytes)),
              static_cast<ssize_t>(std::strlen(bytes)));
  }
  // Reads the child's screen output for `ms` (so that it never blocks on a full pty).
  void Drain(int ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    char buf[4096];
    while (std::chrono::steady_clock::now() < end) {
      struct pollfd p = {master_, POLLIN, 0};
      if (::poll(&p, 1, 5) > 0 && ::read(master_, buf, sizeof buf) <= 0) return;
    }
  }
  // The next key code the child reports, within `ms`; -1 when none came.
  int NextKey(int ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    char buf[4096];
    while (std::chrono::steady_clock::now() < end) {
      struct pollfd p[2] = {{keys_, POLLIN, 0}, {master_, POLLIN, 0}};
      if (::poll(p, 2, 5) <= 0) continue;
      if (p[1].revents & POLLIN) (void)!::read(master_, buf, sizeof buf);
      if (p[0].revents & POLLIN) {
        unsigned char code = 0;
        return ::read(keys_, &code, 1) == 1 ? code : -1;
      }
    }
    return -1;
  }
  void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

  pid_t pid_ = -1;
  int master_ = -1;
  int keys_ = -1;
};

TEST_F(PtyKeys, ASequenceSplitAfterEscIsOneKey) {
  struct {
    std::vector<const char*> pieces;  // written with a short pause between two
    int code;
  } cases[] = {
      {{"\x1b", "[5~"}, platform::kKeyPgUp},         {{"\x1b", "[", "6~"}, platform::kKeyPgDn},
      {{"\x1b[1;5", "H"}, platform::kKeyCtrlHome},   {{"\x1b", "OQ"}, platform::kKeyF2},
      {{"\x1b", "\x1b[1~"}, platform::kKeyCtrlHome}, {{"\xc3", "\xa9"}, 0x82},
  };
  for (const auto& c : cases) {
    for (std::size_t i = 0; i < c.pieces.size(); ++i) {
      if (i > 0) Pause(5);
      Type(c.pieces[i]);
    }
    EXPECT_EQ(NextKey(1000), c.code) << "pieces starting " << Show(Seq(c.pieces[0]));
    EXPECT_EQ(NextKey(60), -1) << "more than one key";
  }
}

TEST_F(PtyKeys, ALoneEscIsEscAfterTheWait) {
  auto start = std::chrono::steady_clock::now();
  Type("\x1b");
  EXPECT_EQ(NextKey(1000), platform::kKeyEsc);
  double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  // Not before the wait, and not much after it (a loaded machine may add some).
  EXPECT_GE(ms, platform::kSequenceWaitMs - 1);
  EXPECT_LT(ms, platform::kSequenceWaitMs + 200);
  // Esc and then a key typed by hand, later than the wait: two keys.
  Type("\x1b");
  Pause(platform::kSequenceWaitMs + 40);
  Type("[A");
  EXPECT_EQ(NextKey(1000), platform::kKeyEsc);
  EXPECT_EQ(NextKey(1000), '[');
  EXPECT_EQ(NextKey(1000), 'A');
}

TEST(TerminalLook, AttributesOnEachKindOfTerminal) {
  struct {
    unsigned char attr;
    int colours;
    platform::TerminalLook want;
  } cases[] = {
      {0x07, 16, {7, 0, false, false, false, false}},
      {0x1E, 16, {11, 4, false, false, false, false}},
      {0x70, 16, {0, 7, false, false, false, false}},
      {0x4F, 16, {15, 1, false, false, false, false}},
      {0xCE, 16, {11, 9, false, false, false, false}},
      {0x08, 16, {8, 0, false, false, false, false}},
      {0x1E, 8, {3, 4, true, false, false, false}},
      {0xCE, 8, {3, 1, true, false, false, false}},
      {0x36, 8, {3, 6, false, false, false, false}},
      {0x07, 0, {7, 0, false, false, false, false}},
      {0x0F, 0, {7, 0, true, false, false, false}},
      {0x70, 0, {7, 0, false, true, false, false}},
      {0x01, 0, {7, 0, false, false, true, false}},
      {0x09, 0, {7, 0, true, false, true, false}},
      {0x00, 0, {7, 0, false, false, false, true}},
      {0x87, 0, {7, 0, false, false, false, false}},
  };
  for (const auto& c : cases) {
    platform::TerminalLook got = platform::LookOfAttr(c.attr, c.colours);
    auto text = [](const platform::TerminalLook& l) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "fg %d bg %d bold %d rev %d ul %d inv %d", l.fg, l.bg, l.bold,
                    l.reverse, l.underline, l.invisible);
      return std::string(buf);
    };
    EXPECT_EQ(text(got), text(c.want))
        << "attr " << std::hex << int(c.attr) << "h with " << std::dec << c.colours << " colours";
  }
}

TEST(Terminal, NotStartedWithoutATerminal) {
  // The tests run with stdin and stdout redirected by ctest.
  if (isatty(0) && isatty(1)) GTEST_SKIP() << "running on a terminal";
  EXPECT_FALSE(platform::StartTerminal());
  EXPECT_FALSE(platform::TerminalStarted());
  platform::ShutdownTerminal();
  platform::ShutdownTerminal();
}

}  // namespace
