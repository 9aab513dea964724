// The shell's own command, app_info, and the list of every command the program offers.
#pragma once

#include "shell/command_table.h"

namespace shell {

// app_info, which the start page may call as well as the dashboard.
void register_commands(CommandTable& table);

// Every command of the program: the shell's and each feature's, added by its own registration.
CommandTable program_commands();

}  // namespace shell
