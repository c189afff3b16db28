// The program's home: the directory it works in (screen libraries, templates, PRINTERS.PDR,
// LOG.CFG, saved filters and reports), seeded from the installed share folder.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The home directory: `explicitHome` (from --home) when not empty, else $FLYNOTE_HOME, else
// $XDG_DATA_HOME/flynote, else $HOME/.local/share/flynote. Empty when none can be found.
std::string ResolveHomeDir(std::string_view explicitHome);

// The share folder beside the running program: <directory of the executable>/../share/flynote,
// normalised; empty when the executable cannot be found.
std::string InstalledShareDir();

// Creates `home` (with its parents) when missing, copies every regular file of `shareDir`
// that `home` lacks, and the screen libraries also when they differ from the installed
// ones (each copy written under a temporary name and renamed, so an interrupted copy leaves
// no half file), and makes `home` the current directory. An empty or missing
// `shareDir` copies nothing. Returns 0, or an errno value with `error` telling what failed.
int PrepareHome(const std::string& home, const std::string& shareDir, std::string* error);

}  // namespace platform
