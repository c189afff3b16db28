// The directory search's name matching, for tests.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// True when the DOS name matches the wildcard, as DOS compares them: name and extension
// are matched separately, "?" matches any character (or nothing at the end of a part), "*"
// matches the rest of its part, letters match whatever their case. A wildcard without a "."
// matches only names without an extension.
bool MatchesWildcard(std::string_view wildcard, std::string_view dosName);

// The DOS name of a host entry name; false when it has none (platform/dirsearch.h says
// which names have one).
bool DosNameOf(std::string_view hostName, std::string* dosName);

}  // namespace platform
