// The key notice's state, for tests.
#pragma once

#include <string>

namespace platform {

// The notice waiting for the next key (PostKeyNotice); empty when none.
std::string PendingKeyNotice();

}  // namespace platform
