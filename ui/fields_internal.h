// The field editor's insert mode, for tests.
#pragma once

namespace ui {

// Ins toggles it; kept between forms.
bool InsertMode();
void SetInsertMode(bool on);

}  // namespace ui
