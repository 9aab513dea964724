// The sound window: a hidden web-view window running one dashboard page in the background, reopened at
// the next start from the sound-page file.
#pragma once

#include "commands/window_labels.h"
#include "platform/windows.h"

#include <optional>
#include <string>

namespace sound {

platform::WindowSettings sound_window_settings(const std::string& address);

// Gives the sound window's view, when it is created, its own navigation rule: only addresses on
// `dashboard_origin` load; anything else is refused and nothing else happens (no browser opens). What its page
// asks of the user (script dialogs, print, file and colour choosers, authentication) is declined at once: the
// window is never shown.
void apply_sound_window_rule(platform::Windows& windows, std::string dashboard_origin);

// Shows `address` (a sound page address) in the sound window, hidden: an existing window already on it is
// left alone (no reload), one on another address navigates, and none is created. Returns "" or the error text.
std::string show_sound_window(platform::Windows& windows, const std::string& address);

// At start-up: the window again on the saved address, when the file holds a valid page. Silent.
void reopen_sound_window(platform::Windows& windows, const std::string& dashboard_origin,
                         const std::optional<std::string>& app_config_directory);

}  // namespace sound
