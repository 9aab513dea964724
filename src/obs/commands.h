// The OBS relay's commands: settings discovery (obs_settings) and the relayed WebSocket connections (obs_open,
// obs_send, obs_close), whose events go to the window that opened the socket.
#pragma once

#include "commands/command_table.h"

namespace platform {
class Windows;
}  // namespace platform

namespace obs {

class ObsSockets;

// The handlers work on `sockets`, and number each call by the page of the calling window in `windows`.
void register_commands(commands::CommandTable& table, ObsSockets& sockets, platform::Windows& windows);

}  // namespace obs
