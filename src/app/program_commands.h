// The program's own command, app_info, and the list of every command the program offers.
#pragma once

#include "app/app_context.h"
#include "commands/command_table.h"

#include <optional>
#include <string>

namespace platform {
class Windows;
}  // namespace platform
namespace obs {
class ObsSockets;
}  // namespace obs
namespace updater {
class Updates;
struct Installer;
}  // namespace updater
namespace signin {
class PendingSignIn;
}  // namespace signin
namespace autostart {
class Autostart;
}  // namespace autostart

namespace app {

// What the program's commands work on. The program builds each part once and keeps it for its whole life.
struct CommandParts {
  const AppContext& context;
  const std::optional<std::string>& config_directory;  // the program's configuration directory, if known
  platform::Windows& windows;
  obs::ObsSockets& obs_sockets;
  updater::Updates& updates;
  const updater::Installer& installer;
  signin::PendingSignIn& pending_sign_in;
  const autostart::Autostart& autostart;
};

// app_info, which the start page may call as well as the dashboard: `context`'s version and channel.
void register_commands(commands::CommandTable& table, const AppContext& context);

// Every command of the program: app_info and each feature's, added by its own registration.
commands::CommandTable program_commands(const CommandParts& parts);

}  // namespace app
