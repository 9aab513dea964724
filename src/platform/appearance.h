// Follows the desktop's light/dark preference (the desktop portal's "color-scheme" setting) so our windows,
// and the pages' prefers-color-scheme, match the rest of the desktop.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace platform {

// The portal's value: 0 no preference, 1 prefer dark, 2 prefer light. Returns GTK's prefer-dark setting for
// it, or nothing to keep GTK's own default (no preference, an unknown value, or no portal at all).
std::optional<bool> prefer_dark_for(std::optional<std::uint32_t> color_scheme);

// Reads the setting once and then follows the portal's SettingChanged signal, on a thread of its own that
// sleeps on the bus connection; each value is applied on the main thread. Call once, after GTK is up.
void follow_desktop_appearance();

// The watcher under follow_desktop_appearance: on the session bus, reads the portal's "color-scheme" once, then
// follows its changes; `changed` gets each value (nothing when the portal did not answer) on the main thread, in
// order. The thread lives as long as the bus connection. False, and no thread, when there is no session bus.
bool watch_color_scheme(std::function<void(std::optional<std::uint32_t>)> changed);

}  // namespace platform
