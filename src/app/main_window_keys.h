// The main window's own keys (see window_keys.h) and its zoom: set from the saved zoom when the window is made,
// changed with the zoom keys and Ctrl+scroll, and saved at each change.
#pragma once

#include "platform/windows.h"

#include <functional>
#include <optional>
#include <string>

namespace app {

// For the main window, once it is created. `quit` ends the program as the tray's Quit does; the zoom lives in
// `config_directory` (nothing: not kept).
void install_window_keys(platform::Windows& windows, std::function<void()> quit,
                         std::optional<std::string> config_directory);

}  // namespace app
