/*
 * Reads the /proc/self/exe link with GLib, returning an empty string when the read fails.
 */
#include "platform/running_executable.h"

#include "support/glib_owners.h"

#include <glib.h>

namespace platform {

std::string running_executable() {
  support::GCharPtr path(g_file_read_link("/proc/self/exe", nullptr));
  return path ? std::string(path.get()) : std::string();
}

}  // namespace platform
