// The terminal backend's pure parts, for its tests and benchmarks.
#pragma once

namespace platform {

// How long the rest of a key's sequence is waited for once its first bytes have come, a
// lone Esc included (so that a key whose bytes a slow link splits stays one key): the
// value of ESCDELAY in milliseconds when it is set (at most 1000), else kSequenceWaitMs.
inline constexpr int kSequenceWaitMs = 25;
int SequenceWaitMs(const char* escdelay);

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

}  // namespace platform
