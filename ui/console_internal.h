// The console layer's state, for tests.
#pragma once

namespace ui {

// Entries on the colour stack (PushColors, PopColors).
int ColorStackDepth();
bool CursorHidden();

// Language code 0 USA, 2 UK, 3 Italy, 4 France, 5 Germany, 6 Spain.
int LanguageCode();
char DecimalSeparator();
// Sets the language code (outside 0..6: 0) and the decimal separator from it.
void SetLanguageCode(int code);

}  // namespace ui
