// Execute DOS Commands: the user's shell on the program's terminal, with the program still
// loaded, until the user types exit. The shell's prompt is marked with the program's name
// where the shell takes its prompt from the environment (PROMPT, and PS1).
#pragma once

#include <string>
#include <vector>

namespace app {

inline constexpr const char* kPromptPrefix = "Flynote... ";

// The shell: $COMSPEC when set, else $SHELL, else /bin/sh.
std::string ShellProgram();

// `env` ("NAME=VALUE" strings) with the prompt prefix put at the start of the value of
// PROMPT and of PS1; where one is missing it is added as "PROMPT=Flynote... $n$g" (the
// prefix, the current drive and ">") and "PS1=Flynote... $ ".
std::vector<std::string> BuildShellEnvironment(const std::vector<std::string>& env);

// Runs the shell interactively with the environment `env`: the screen is cleared and shows
// the memory available and "Type EXIT to return to program...", the terminal is handed to
// the shell and taken back when it ends. Result: 0 when the shell ran; -4 when less than
// 20,000 bytes of memory are available; otherwise the DOS error of its start, after
// "Press any key to continue..." and a key.
int RunDos(const std::vector<std::string>& env);

// The menu's Execute DOS Commands: RunDos with the marked environment; a failure gives
// "Insufficient memory to run DOS." or "Unable to execute DOS.". The main menu redraws the
// screen afterwards.
void ExecuteDosCommands();

}  // namespace app
