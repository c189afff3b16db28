// The program: start-up, the main pop-bar menu and its dispatch, and the command line.
#pragma once

#include <string>
#include <vector>

namespace program {

// The program in the current directory (its home), with the DOS-style arguments left after
// the "--" options: start-up checks, the main menu until Esc, the backup reminder. Returns
// the exit code, 0 on every path.
int RunFlynote(const std::vector<std::string>& args);

// Runs the pop-bar menu from the given menu (1..3) and item; on return *menu is 0 after
// Esc, otherwise menu and item name the chosen entry.
void RunMainMenu(int* menu, int* item);

// The whole command line: --help, --version and --home DIR are taken first; the home is
// resolved, seeded from the share folder and entered; then RunFlynote on the terminal
// (onTerminal) or on the console backend already in place (tests).
int RunProgram(int argc, char** argv, bool onTerminal);

}  // namespace program
