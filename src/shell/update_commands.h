// The update commands: update_state, set_live and install_update, and the start of the
// update loop at the end of the setup routine.
#pragma once

#include "platform/invocation.h"
#include "shell/host.h"

#include <memory>

namespace platform {
class UpdaterHttp;
}  // namespace platform

namespace updater {
class UpdateLoop;
}  // namespace updater

namespace shell {

// The update state object.
void run_update_state(const platform::Invocation& call, platform::Responder& responder, Host& host);
// Stores the live flag; installs a waiting mandatory release when the user is not live. Answers null.
void run_set_live(const platform::Invocation& call, platform::Responder& responder, Host& host);
// The install routine: answers its error text, or nothing when the program restarts into the new version.
void run_install_update(const platform::Invocation& call, platform::Responder& responder, Host& host);

// Setup step 9: each published update state goes out as "update-state" to all pages, and the update loop
// starts (its first pass at once). The loop lives as long as the returned object. With the installer known,
// the temporary files of installs killed midway are removed first, and the loop downloads nothing while the
// installed program cannot be replaced.
std::unique_ptr<updater::UpdateLoop> start_update_loop(Host& host, platform::UpdaterHttp& http);

}  // namespace shell
