// Start at login: the login entry that starts the program hidden, switched on by itself at the first run
// and afterwards by the dashboard.
#pragma once

#include "autostart/autostart.h"

#include <optional>
#include <string>
#include <string_view>

namespace autostart {

inline constexpr const char* kFirstRunMarker = "first-run-done";

// The login entry of this program: `binary` started with the single argument "--hidden", through the same
// plain-path link as the entry of our link scheme when the binary's path needs one.
Autostart login_entry(std::string_view identifier, std::string name, std::string binary);

// The answers of the two commands: errors read as off; switching answers "" or the facility's text.
bool autostart_enabled(const Autostart& autostart);
std::string switch_autostart(const Autostart& autostart, bool enabled);

// Once per start. Without the marker in `app_config_directory`: create the directory, switch start at login
// on and write the marker. With it: write the entry afresh only when it is on, so a user who switched it off
// keeps it off. Every failure is silent; nothing happens when the directory is unknown.
void apply_first_run_rule(const std::optional<std::string>& app_config_directory, const Autostart& autostart);

}  // namespace autostart
