/*
 * Adds the two start-at-login commands to the table, both granted only by the dashboard
 * capability, with handlers bound by reference to one Autostart.
 */
#include "autostart/commands.h"

#include "autostart/start_at_login.h"
#include "commands/arguments.h"

namespace autostart {
namespace {

using commands::bool_argument;
using platform::Invocation;
using platform::Responder;

void run_get_autostart(const Invocation&, Responder& responder, const Autostart& autostart) {
  responder.resolve(autostart_enabled(autostart));
}

void run_set_autostart(const Invocation& call, Responder& responder, const Autostart& autostart) {
  // If decoding enabled throws ArgumentError, nothing is switched and dispatch answers with the
  // error's text.
  responder.reject_or_resolve(switch_autostart(autostart, bool_argument(call, "enabled")));
}

}  // namespace

void register_commands(commands::CommandTable& table, const Autostart& autostart) {
  table.add("get_autostart", commands::handler_over(run_get_autostart, autostart), {commands::kDashboardCapability});
  table.add("set_autostart", commands::handler_over(run_set_autostart, autostart), {commands::kDashboardCapability});
}

}  // namespace autostart
