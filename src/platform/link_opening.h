// Opening an address with the desktop's default handler for its scheme (the user's web browser for https).
#pragma once

#include <string>

namespace platform {

// Returns "" once the handler has been started, or the desktop's own message saying why it could not be.
// Main thread only.
std::string open_with_default_handler(const std::string& address);

}  // namespace platform
