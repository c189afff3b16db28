// Test entry points of the output layer.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The directory the program was started from (RememberStartDirectory); until it is
// remembered, the current directory.
std::string StartDirectory();

// The whole document in one call: open, write, commit (abandoned on a failure).
bool WriteOutputFile(const std::string& path, std::string_view bytes, std::string* error);

}  // namespace platform
