// The running program's version. It lives in its own small object (src/version.cpp), compiled into each
// executable with that executable's version, so that the tests can link a second build of the same program
// under another version without a second build tree. app_info and the update comparison both read it.
#pragma once

namespace app {

const char* app_version();

}  // namespace app
