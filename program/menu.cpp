/*
 * Shows the screen of the current menu again and again until a key settles the choice. The loop
 * talks to the screen library through ui::MenuStartItem, ui::MenuExitKey and ui::MenuChoice, and
 * gives the result back through *menu and *item.
 */
#include <string>
#include <string_view>

#include "program/program.h"
#include "services/config.h"
#include "ui/console.h"
#include "ui/screenlib.h"
#include "ui/windows.h"

namespace program {

namespace {

// A key's position is its item less one: on menu 3, D stands at index 2 and picks item 3.
constexpr std::string_view kHotKeys[3] = {"PFCT", "FA", "RPDTEC"};

}  // namespace

void RunMainMenu(int* menu, int* item) {
  if (*menu < 1 || *menu > 3) *menu = 1;
  bool finished = false;
  while (!finished) {
    ui::SetScreenOrigin(1, 1);
    ui::MenuStartItem = static_cast<std::int16_t>(*item);
    std::string_view hotKeys = kHotKeys[*menu - 1];
    std::string screen = "M" + std::to_string(*menu) + (services::BlackAndWhite ? "-M" : "-C");
    ui::ShowLinkedScreen(ui::LinkedScreenLibrary(), screen);
    int exitKey = static_cast<unsigned char>(ui::MenuExitKey);
    switch (exitKey) {
      // Stepping wraps from menu 3 to 1, and *item carries over.
      case 4:
        *menu = *menu == 3 ? 1 : *menu + 1;
        break;
      case 19:
        *menu = *menu == 1 ? 3 : *menu - 1;
        break;
      case 27:
        *menu = 0;
        finished = true;
        break;
      case 13:
        *item = ui::MenuChoice;
        finished = true;
        break;
      default:
        break;
    }
    if (!finished && exitKey != 0) {
      std::size_t p = hotKeys.find(static_cast<char>(exitKey));
      if (p != std::string_view::npos) {
        *item = static_cast<int>(p) + 1;
        ui::MenuChoice = static_cast<std::int16_t>(*item);
        finished = true;
      }
    }
  }
  ui::DrawFrame(1, 0, 15, 79, 0, "");
}

}  // namespace program
