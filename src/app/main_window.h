// The main window: the start page first, then the dashboard.
#pragma once

#include "app/navigation_policy.h"
#include "commands/channel.h"
#include "commands/window_labels.h"
#include "platform/windows.h"

namespace app {

platform::WindowSettings main_window_settings(const commands::Channel& channel);

// The navigation policy of the main window, for the dashboard of `channel`. The authentication service's
// development domain, where anyone can have a subdomain, counts only for the development variant: its sign-in
// runs in the window, production sign-in runs in the browser.
NavigationPolicy main_window_navigation_policy(const commands::Channel& channel);

// Whether the arguments ask for a hidden start: some argument is exactly "--hidden".
bool wants_hidden_start(const std::vector<std::string>& arguments);

}  // namespace app
