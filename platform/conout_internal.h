// The console text channel's cursor row, for tests.
#pragma once

namespace platform {

// The cursor's row inside the window, 1-based.
int ConWhereY();

}  // namespace platform
