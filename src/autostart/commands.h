// The dashboard's commands for start at login: get_autostart answers true or false (a failure of the facility
// reads as false); set_autostart {enabled} answers null or the facility's error text.
#pragma once

#include "commands/command_table.h"

namespace autostart {

class Autostart;

// The handlers read and switch `autostart`'s entry.
void register_commands(commands::CommandTable& table, const Autostart& autostart);

}  // namespace autostart
