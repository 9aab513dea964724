/*
 * Reads and switches start at login through the host's autostart facility, which may be absent.
 */
#include "shell/autostart_commands.h"

#include "shell/arguments.h"
#include "shell/start_at_login.h"

namespace shell {

void run_get_autostart(const platform::Invocation&, platform::Responder& responder, Host& host) {
  // An absent facility reads as false.
  responder.resolve(host.autostart && autostart_enabled(*host.autostart));
}

void run_set_autostart(const platform::Invocation& call, platform::Responder& responder, Host& host) {
  // The argument is read first, so a bad argument fails before the facility's absence is reported.
  const bool enabled = bool_argument(call, "enabled");
  if (!host.autostart) {
    responder.reject("start at login is not available");
    return;
  }
  const std::string error = switch_autostart(*host.autostart, enabled);
  if (error.empty()) {
    responder.resolve(nullptr);
  } else {
    responder.reject(error);
  }
}

}  // namespace shell
