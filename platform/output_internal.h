// The output layer's start directory, for tests.
#pragma once

#include <string>

namespace platform {

// The directory the program was started from (RememberStartDirectory); until it is
// remembered, the current directory.
std::string StartDirectory();

}  // namespace platform
