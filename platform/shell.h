// Running another program on the program's terminal: the stand-in for DOS's program
// execution, used by the shell of the Utilities menu.
#pragma once

#include <string>
#include <vector>

namespace platform {

// The process environment as "NAME=VALUE" strings, in the order the process holds them.
std::vector<std::string> EnvironmentStrings();

// The memory available to new programs in bytes: MemAvailable of /proc/meminfo, else the
// free physical pages; -1 when neither can be read.
long long MemoryAvailable();

// Runs the program at `path` directly (no search of PATH, no command string) with `args`
// (args[0] is its name) and the environment `env`, and waits for it to end.
//
// The console backend hands the terminal over first (Suspend) and takes it back afterwards
// (Resume). On a real terminal the screen is then cleared and the `banner` lines are written
// before the program starts; the program gets a process group of its own in the foreground,
// so Ctrl-C and Ctrl-Z typed on the terminal reach it alone. While it runs, SIGINT, SIGQUIT
// and SIGTSTP never end or stop this program; a program that is stopped is continued.
//
// Returns 0 when the program ran (whatever its exit status), else the DOS error of its
// start: 2 not found, 5 access denied, 8 not enough memory, 11 not a program, ...
int RunOnTerminal(const std::string& path, const std::vector<std::string>& args,
                  const std::vector<std::string>& env, const std::vector<std::string>& banner);

}  // namespace platform
