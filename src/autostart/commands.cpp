#include "autostart/commands.h"

#include "autostart/start_at_login.h"
#include "shell/arguments.h"

namespace autostart {
namespace {

using platform::Invocation;
using platform::Responder;
using shell::bool_argument;

void run_get_autostart(const Invocation&, Responder& responder, const Autostart& autostart) {
  responder.resolve(autostart_enabled(autostart));
}

void run_set_autostart(const Invocation& call, Responder& responder, const Autostart& autostart) {
  responder.reject_or_resolve(switch_autostart(autostart, bool_argument(call, "enabled")));
}

}  // namespace

void register_commands(shell::CommandTable& table, const Autostart& autostart) {
  table.add("get_autostart", shell::handler_over(run_get_autostart, autostart), {shell::kDashboardCapability});
  table.add("set_autostart", shell::handler_over(run_set_autostart, autostart), {shell::kDashboardCapability});
}

}  // namespace autostart
