/*
 * Builds the program's command table: app_info first, then each feature's registration, each given
 * only the parts it works on.
 */
#include "app/program_commands.h"

#include "app/app_info.h"
#include "autostart/commands.h"
#include "obs/commands.h"
#include "signin/commands.h"
#include "sound/commands.h"
#include "updater/commands.h"

namespace app {

void register_commands(commands::CommandTable& table, const AppContext& context) {
  // context is captured by reference, so it must outlive the table.
  table.add("app_info",
            [&context](const platform::Invocation&, platform::Responder& responder) {
              responder.resolve(app_info(context.version, context.channel));
            },
            {commands::kStartPageCapability, commands::kDashboardCapability});
}

commands::CommandTable program_commands(const CommandParts& parts) {
  commands::CommandTable table;
  register_commands(table, parts.context);
  obs::register_commands(table, parts.obs_sockets, parts.windows);
  updater::register_commands(table, parts.updates, parts.installer);
  signin::register_commands(table, parts.context.channel, parts.pending_sign_in);
  sound::register_commands(table, parts.windows, parts.context.channel, parts.config_directory);
  autostart::register_commands(table, parts.autostart);
  return table;
}

}  // namespace app
