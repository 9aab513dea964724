#include "autostart/commands.h"

#include "autostart/start_at_login.h"
#include "shell/arguments.h"

namespace autostart {
namespace {

using platform::Invocation;
using platform::Responder;
using shell::bool_argument;
using shell::Host;

void run_get_autostart(const Invocation&, Responder& responder, Host& host) {
  responder.resolve(host.autostart && autostart_enabled(*host.autostart));
}

void run_set_autostart(const Invocation& call, Responder& responder, Host& host) {
  const bool enabled = bool_argument(call, "enabled");
  if (!host.autostart) {
    responder.reject("start at login is not available");
    return;
  }
  responder.reject_or_resolve(switch_autostart(*host.autostart, enabled));
}

}  // namespace

void register_commands(shell::CommandTable& table) {
  table.add("get_autostart", run_get_autostart, {shell::kDashboardCapability});
  table.add("set_autostart", run_set_autostart, {shell::kDashboardCapability});
}

}  // namespace autostart
