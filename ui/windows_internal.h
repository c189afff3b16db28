// The window and menu stacks' depths, for tests.
#pragma once

namespace ui {

// Saved rectangles (PushWindow, PopWindow).
int WindowStackDepth();
// Saved menu states (PushMenu, PopMenu).
int MenuStackDepth();

}  // namespace ui
