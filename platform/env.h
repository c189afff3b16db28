// The process environment, as the program's DOS environment block.
#pragma once

#include <string>

namespace platform {

// The variable's value; empty when it is not set.
std::string GetEnv(const char* name);
bool HasEnv(const char* name);

}  // namespace platform
