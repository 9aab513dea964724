// Healing the windows' pages: a web process that ends is replaced by reloading its window, and a main-frame
// load that fails on the network falls back to the start page's offline state instead of the engine's error
// page (the window has no address bar or back button to leave it by). A page whose script never returns is
// noticed (see HangCheck) and its web process ended, which reloads it like any other end.
#pragma once

#include "platform/events.h"
#include "platform/windows.h"

#include <glib.h>

#include <string>

namespace app {

// The start page, opened straight in its offline state: it retries on its own every 5 s.
inline constexpr const char* kOfflineStartPageUrl = "velmora-app://localhost/index.html#offline";

// A load that failed on the way (no route, name lookup, refused or reset connection, TLS), rather than one
// stopped by a policy decision, cancelled, or handed to a download.
bool failed_on_the_network(const GError* error);

// Watches the main window ("main") and the sound window ("sound") as their views are created.
void install_recovery(platform::Windows& windows, platform::Events& events);

}  // namespace app
