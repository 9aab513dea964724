/*
 * Returns the version string that the compiling executable defines; the build fails if it is
 * undefined.
 */
#include "version.h"

#ifndef VELMORA_APP_VERSION
#error "VELMORA_APP_VERSION must be defined by the executable that compiles this file"
#endif

namespace app {

const char* app_version() { return VELMORA_APP_VERSION; }

}  // namespace app
