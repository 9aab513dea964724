// The dashboard's commands for start at login.
#pragma once

#include "platform/invocation.h"
#include "shell/host.h"

namespace shell {

// get_autostart: true or false; a failure of the facility reads as false.
void run_get_autostart(const platform::Invocation& call, platform::Responder& responder, Host& host);
// set_autostart {enabled}: null, or the facility's error text.
void run_set_autostart(const platform::Invocation& call, platform::Responder& responder, Host& host);

}  // namespace shell
