/*
 * Builds the table of every command the program offers: the shell's app_info, then each feature's
 * own registration in a fixed order.
 */
#include "shell/commands.h"

#include "autostart/commands.h"
#include "obs/commands.h"
#include "shell/app_context.h"
#include "shell/app_info.h"
#include "shell/arguments.h"
#include "signin/commands.h"
#include "sound/commands.h"
#include "updater/commands.h"

namespace shell {
namespace {

void run_app_info(const platform::Invocation& call, platform::Responder& responder, Host& host) {
  // The Channel record supplies the channel name and app address; the version comes from the
  // host's context.
  auto channel = required_record<Channel>(host.records, call, "Channel");
  responder.resolve(app_info(host.context.version, *channel));
}

}  // namespace

void register_commands(CommandTable& table) {
  // app_info is granted to both the start page and the dashboard capabilities.
  table.add("app_info", run_app_info, {kStartPageCapability, kDashboardCapability});
}

CommandTable program_commands() {
  CommandTable table;
  register_commands(table);
  obs::register_commands(table);
  updater::register_commands(table);
  signin::register_commands(table);
  sound::register_commands(table);
  autostart::register_commands(table);
  return table;
}

}  // namespace shell
