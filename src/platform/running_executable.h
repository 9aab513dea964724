// The path of the program's own executable, for entries that start it again (login, URL handler).
#pragma once

#include <string>

namespace platform {

// The resolved path of the running executable (/proc/self/exe), or "" when it cannot be read.
std::string running_executable();

}  // namespace platform
