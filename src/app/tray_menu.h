// The tray menu: a pure function of the update state and the running version.
#pragma once

#include "platform/tray.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

// "open", "update", a separator, "version", "quit". The update entry offers the restart only when the status
// is "ready"; otherwise it reads "Up to date" and is disabled.
std::vector<platform::TrayMenuEntry> tray_menu(std::string_view status, const std::optional<std::string>& version,
                                               std::string_view running_version);

}  // namespace app
