// The update commands, and the start of the update loop once the program is set up:
// - update_state: the update state object;
// - set_live {live}: stores the live flag and installs a waiting mandatory release when the user is not live;
//   answers null;
// - install_update: the install routine's error text, or no answer when the program restarts into the new
//   version.
#pragma once

#include "shell/command_table.h"
#include "updater/http_client.h"

#include <memory>

namespace updater {

class UpdateLoop;

void register_commands(shell::CommandTable& table);

// Each published update state goes out as "update-state" to all pages, and the update loop starts (its first
// pass at once). The loop lives as long as the returned object. With the installer known, the temporary files
// of installs killed midway are removed first, and the loop downloads nothing while the installed program
// cannot be replaced.
std::unique_ptr<UpdateLoop> start_update_loop(shell::Host& host, HttpClient& http);

}  // namespace updater
