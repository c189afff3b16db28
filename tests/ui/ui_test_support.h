// Shared start of the window-layer tests: the memory console with no key backend, the whole
// screen as the window, 1-based coordinates, and no saved windows.
#pragma once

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

}  // namespace uitest
