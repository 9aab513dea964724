// The OBS relay's commands: settings discovery (obs_settings) and the relayed WebSocket connections (obs_open,
// obs_send, obs_close), whose events go to the window that opened the socket.
#pragma once

#include "shell/command_table.h"

namespace obs {

void register_commands(shell::CommandTable& table);

}  // namespace obs
