// The shell's choice and its environment, for tests.
#pragma once

#include <string>
#include <vector>

namespace program {

inline constexpr const char* kPromptPrefix = "Flynote... ";

// The shell: $COMSPEC when set, else $SHELL, else /bin/sh.
std::string ShellProgram();

// `env` ("NAME=VALUE" strings) with the prompt prefix put at the start of the value of
// PROMPT and of PS1; where one is missing it is added as "PROMPT=Flynote... $n$g" (the
// prefix, the current drive and ">") and "PS1=Flynote... $ ".
std::vector<std::string> BuildShellEnvironment(const std::vector<std::string>& env);

}  // namespace program
