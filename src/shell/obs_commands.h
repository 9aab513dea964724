// The OBS bridge's commands: settings discovery and the relayed WebSocket connections.
#pragma once

#include "platform/invocation.h"
#include "shell/host.h"

namespace shell {

void run_obs_settings(const platform::Invocation& call, platform::Responder& responder, Host& host);
void run_obs_open(const platform::Invocation& call, platform::Responder& responder, Host& host);
void run_obs_send(const platform::Invocation& call, platform::Responder& responder, Host& host);
void run_obs_close(const platform::Invocation& call, platform::Responder& responder, Host& host);

}  // namespace shell
