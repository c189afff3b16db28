// The browser of table records: a window of a few lines, each showing one record of the
// current table, with the current record on the highlighted line. The browser moves through
// the table in its order (index and filter as set) and keeps the record number of every
// line; the list keeps what a line shows (its entries) and draws the lines, through the
// calls it hands in.
//
// Every move returns the table engine's error code (0 for success) and leaves it standing
// for the caller's report; a move that fails leaves the lines as far as it got. Lines are
// counted from 1.
#pragma once

#include <array>
#include <cstdint>

#include "platform/keys.h"

namespace ui {

inline constexpr int kBrowserMostLines = 25;

// What a list does for the browser; each entry is called with a line 1..lines.
struct BrowserCalls {
  // The current record into the list's entry of the line.
  void (*take)(int line) = nullptr;
  // The entry of line `from` into line `to`: the list scrolls by one line.
  void (*move)(int to, int from) = nullptr;
  // Draws the line: its entry when `shown`, else an empty line.
  void (*draw)(int line, bool shown) = nullptr;
};

struct Browser {
  int lines = 0;    // lines of the window, 1..kBrowserMostLines
  int current = 1;  // the line of the current record
  // The record each line shows; 0 for an empty line.
  std::array<std::int32_t, kBrowserMostLines> recNo{};
  BrowserCalls calls;
};

// A new browser of `lines` lines (kept within 1..kBrowserMostLines), all empty, on line 1.
Browser MakeBrowser(int lines, const BrowserCalls& calls);
// Whether line `line` shows a record.
bool LineShown(const Browser& b, int line);
// Draws every line.
void BrowseDraw(const Browser& b);
// The current record taken again into the current line, after a change to the record that
// leaves its place in the table.
void BrowseTakeCurrent(Browser* b);

// The first records on the lines and the first on the current line, line 1.
int BrowseFirst(Browser* b);
// The last records on the lines and the last on the current line.
int BrowseLast(Browser* b);
// The lines filled again around the current record: it stays on the current line, or goes
// higher up when too few records come before it.
int BrowseRefresh(Browser* b);
// The next (previous) record on the next (previous) line; at the last (first) line the list
// scrolls by one. At the end of the table the current record stays and the bell rings.
int BrowseNext(Browser* b);
int BrowsePrevious(Browser* b);
// As many records forward (direction > 0) or back as the window has lines, stopping at the
// last (first) record, and the lines filled again around it.
int BrowsePage(Browser* b, int direction);

// The keys that move a browser: PgUp and PgDn the previous and next record, Ctrl-PgUp and
// Ctrl-PgDn a window's lines back and forward, Ctrl-Home and Ctrl-End the first and last.
inline constexpr int kBrowseKeys[] = {platform::kKeyPgUp,     platform::kKeyPgDn,
                                      platform::kKeyCtrlPgUp, platform::kKeyCtrlPgDn,
                                      platform::kKeyCtrlHome, platform::kKeyCtrlEnd};
bool IsBrowseKey(int key);
// The move of a browse key; 0 and no move for any other key.
int BrowseByKey(Browser* b, int key);

}  // namespace ui
