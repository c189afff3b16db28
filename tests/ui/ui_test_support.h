// Shared pieces of the ui tests: the start of the window-layer tests (the memory console with
// no key backend, the whole screen as the window, 1-based coordinates, no saved windows) and
// text built from character codes.
#pragma once

#include <initializer_list>
#include <string>

#include "platform/conout.h"
#include "platform/memconsole.h"
#include "ui/console.h"
#include "ui/windows.h"

namespace uitest {

inline void ResetConsoleAndWindows() {
  platform::SetConsoleBackend(nullptr);
  platform::ResetMemoryConsole();
  platform::ConResetWindow();
  ui::InitConsole();
  ui::SetCoordinateMode(1);
  ui::InitWindows();
}

// Text of the given character codes, for codes beyond printable ASCII.
inline std::string Chars(std::initializer_list<int> codes) {
  std::string s;
  for (int c : codes) s += static_cast<char>(c);
  return s;
}

}  // namespace uitest
