// Support files of the program's home that the installed share folder holds a copy of (the
// screen libraries, PRINTERS.PDR): one found damaged is offered back from the installed copy.
#pragma once

#include <string>

namespace services {

// Answers whether the named file can be read and is sound for its use.
using SupportFileSound = bool (*)(const std::string& fileName);

enum class SupportFileState { Sound, Mended, Damaged };

// Checks the support file in the current directory with `sound`. One that exists and fails
// the check is replaced by the installed copy, when that one passes it: the copy is written
// under the file's copy name (platform ReplacementNameOf) and renamed into place, the damaged
// file kept beside it as <name>.BAD, and a WARNING box names both. Answers what the file is
// now: Sound (also for a missing file, which the caller reports), Mended, or Damaged when no
// sound copy could take its place (no box: the caller says what that means).
SupportFileState MendSupportFile(const std::string& name, SupportFileSound sound);

}  // namespace services
