// The one handler of every command: routes a granted call to its handler by exact name.
#pragma once

#include "platform/invocation.h"
#include "shell/host.h"

namespace shell {

// Runs the command's handler and takes the responder; false when the name is not a command of ours.
bool dispatch(platform::Invocation&& call, platform::Responder& responder, Host& host);

}  // namespace shell
