// The path of the program's own executable, for what starts it again: the login entry, the link-scheme entry and
// the restart after an update. Read here and nowhere else.
#pragma once

#include <string>

namespace platform {

// The resolved path of the running executable (/proc/self/exe), or "" when it cannot be read.
std::string running_executable();

}  // namespace platform
