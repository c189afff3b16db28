/*
 * Scrolls a small window of lines over the current table. A move steps the table engine, fills the
 * lines or shifts them by one, and redraws through the list's callbacks; recNo and the list's
 * entries must stay in step, so they are taken and moved together. Fill runs the table past the
 * records it lists, so its callers set the position again afterwards. Each move clears the
 * engine's error code before a call and returns the one the call leaves.
 */
#include "ui/browser.h"

#include <algorithm>

#include "store/core.h"
#include "store/table.h"
#include "ui/console.h"

namespace ui {

namespace {

// Clamped at each use as well, since a Browser not made by MakeBrowser starts with 0 lines, which
// would put recNo indexes out of range.
int Lines(const Browser& b) { return std::clamp(b.lines, 1, kBrowserMostLines); }

std::int32_t& RecNoOf(Browser* b, int line) { return b->recNo[static_cast<std::size_t>(line - 1)]; }

// The engine leaves an older code standing through calls that succeed, so each call starts
// from a clear code; the code the call left is the answer.
template <typename Call>
int Checked(Call call) {
  store::ClearError();
  call();
  return store::ErrorCode;
}

void Take(Browser* b, int line) {
  b->calls.take(line);
  RecNoOf(b, line) = store::RecNo();
}

// The current record and the ones after it onto the lines; the table is left after the last
// record listed.
int Fill(Browser* b) {
  // Lines left over when the table runs out keep 0 and are drawn empty.
  b->recNo.fill(0);
  if (store::RecCount() == 0) return 0;
  for (int i = 1; i <= Lines(*b) && !store::Eof(); ++i) {
    Take(b, i);
    if (int code = Checked([] { store::SKIP(1); })) return code;
  }
  return 0;
}

// SKIP n, stopping at the first or the last record.
int SkipWithin(std::int32_t n) {
  if (int code = Checked([n] { store::SKIP(n); })) return code;
  if (n < 0 && store::Bof()) return Checked([] { store::GoTop(); });
  if (n > 0 && store::Eof()) return Checked([] { store::GoBottom(); });
  return 0;
}

// The line that shows record r, searching from line `from` up; 0 when none does.
int LineOf(const Browser& b, std::int32_t r, int from) {
  if (r <= 0) return 0;
  for (int i = std::min(from, Lines(b)); i >= 1; --i) {
    if (b.recNo[static_cast<std::size_t>(i - 1)] == r) return i;
  }
  return 0;
}

}  // namespace

Browser MakeBrowser(int lines, const BrowserCalls& calls) {
  Browser b;
  b.lines = std::clamp(lines, 1, kBrowserMostLines);
  b.calls = calls;
  return b;
}

bool LineShown(const Browser& b, int line) {
  return line >= 1 && line <= Lines(b) && b.recNo[static_cast<std::size_t>(line - 1)] > 0;
}

void BrowseDraw(const Browser& b) {
  for (int i = 1; i <= Lines(b); ++i) b.calls.draw(i, LineShown(b, i));
}

void BrowseTakeCurrent(Browser* b) { Take(b, b->current); }

int BrowseFirst(Browser* b) {
  if (int code = Checked([] { store::GoTop(); })) return code;
  if (int code = Fill(b)) return code;
  BrowseDraw(*b);
  b->current = 1;
  return Checked([] { store::GoTop(); });
}

int BrowseLast(Browser* b) {
  if (int code = Checked([] { store::GoBottom(); })) return code;
  if (int code = SkipWithin(-(Lines(*b) - 1))) return code;
  if (int code = Fill(b)) return code;
  BrowseDraw(*b);
  if (int code = Checked([] { store::GoBottom(); })) return code;
  b->current = std::max(1, LineOf(*b, store::RecNo(), Lines(*b)));
  return 0;
}

int BrowseRefresh(Browser* b) {
  const std::int32_t r = store::RecNo();
  b->current = std::clamp(b->current, 1, Lines(*b));
  if (b->current > 1) {
    if (int code = SkipWithin(-(b->current - 1))) return code;
  }
  if (int code = Fill(b)) return code;
  BrowseDraw(*b);
  if (int code = Checked([r] { store::GO(r); })) return code;
  int line = LineOf(*b, r, b->current);
  if (line == 0) line = LineOf(*b, r, Lines(*b));
  b->current = std::max(1, line);
  return 0;
}

int BrowseNext(Browser* b) {
  if (int code = Checked([] { store::SKIP(1); })) return code;
  if (store::Eof()) {
    // Past the end there is no record to show, so the table goes back to the last one.
    if (int code = Checked([] { store::GoBottom(); })) return code;
    Beep();
    return 0;
  }
  const int n = Lines(*b);
  if (b->current < n) {
    ++b->current;
    return 0;
  }
  // From the top down, so each line is read before it is overwritten; BrowsePrevious shifts from
  // the bottom up for the same reason.
  for (int i = 1; i < n; ++i) {
    b->calls.move(i, i + 1);
    RecNoOf(b, i) = RecNoOf(b, i + 1);
  }
  Take(b, n);
  BrowseDraw(*b);
  return 0;
}

int BrowsePrevious(Browser* b) {
  if (int code = Checked([] { store::SKIP(-1); })) return code;
  if (store::Bof()) {
    if (int code = Checked([] { store::GoTop(); })) return code;
    Beep();
    return 0;
  }
  if (b->current > 1) {
    --b->current;
    return 0;
  }
  for (int i = Lines(*b); i > 1; --i) {
    b->calls.move(i, i - 1);
    RecNoOf(b, i) = RecNoOf(b, i - 1);
  }
  Take(b, 1);
  BrowseDraw(*b);
  return 0;
}

int BrowsePage(Browser* b, int direction) {
  const std::int32_t n = Lines(*b);
  // The highlight tends to keep its line, since BrowseRefresh builds the window around the new
  // record.
  if (int code = SkipWithin(direction > 0 ? n : -n)) return code;
  return BrowseRefresh(b);
}

bool IsBrowseKey(int key) {
  for (int k : kBrowseKeys) {
    if (k == key) return true;
  }
  return false;
}

int BrowseByKey(Browser* b, int key) {
  switch (key) {
    case platform::kKeyPgUp:
      return BrowsePrevious(b);
    case platform::kKeyPgDn:
      return BrowseNext(b);
    case platform::kKeyCtrlPgUp:
      return BrowsePage(b, -1);
    case platform::kKeyCtrlPgDn:
      return BrowsePage(b, 1);
    case platform::kKeyCtrlHome:
      return BrowseFirst(b);
    case platform::kKeyCtrlEnd:
      return BrowseLast(b);
    default:
      return 0;
  }
}

}  // namespace ui
