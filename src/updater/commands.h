// The update commands, and the start of the update loop once the program is set up:
// - update_state: the update state object;
// - set_live {live}: stores the live flag and installs a waiting mandatory release when the user is not live;
//   answers null;
// - install_update: the install routine's error text, or no answer when the program restarts into the new
//   version.
#pragma once

#include "commands/command_table.h"
#include "platform/events.h"
#include "updater/http_client.h"
#include "updater/install.h"
#include "updater/updates.h"

#include <memory>
#include <string>

namespace updater {

class UpdateLoop;

// The handlers work on `updates` and install through `installer`.
void register_commands(commands::CommandTable& table, Updates& updates, const Installer& installer);

// Each published update state goes out as "update-state" to all pages of `events`, and the update loop starts
// (its first pass at once). The loop lives as long as the returned object. The temporary files of installs killed
// midway are removed first, and the loop downloads nothing while the installed program cannot be replaced.
std::unique_ptr<UpdateLoop> start_update_loop(std::shared_ptr<Updates> updates, const Installer& installer,
                                              platform::Events& events, const std::string& running_version,
                                              HttpClient& http);

}  // namespace updater
