// Execute DOS Commands: the user's shell on the program's terminal, with the program still
// loaded, until the user types exit. The shell's prompt is marked with the program's name
// where the shell takes its prompt from the environment (PROMPT, and PS1).
#pragma once

namespace program {

// The menu's Execute DOS Commands: the shell ($COMSPEC when set, else $SHELL, else /bin/sh)
// run interactively with the environment, its prompts marked (shell_internal.h): the screen
// is cleared and shows the memory available and "Type EXIT to return to program...", the
// terminal is handed to the shell and taken back when it ends. Less than 20,000 bytes of
// memory gives "Insufficient memory to run DOS.", a shell that cannot be started "Press any
// key to continue..." and then "Unable to execute DOS.". The main menu redraws the screen
// afterwards.
void ExecuteDosCommands();

}  // namespace program
