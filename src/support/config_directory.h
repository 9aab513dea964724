// Where the program keeps its own small files ("first-run-done", "sound-page"): the directory named after
// the application identifier inside the user's configuration directory.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace support {

// The user's configuration directory: $XDG_CONFIG_HOME when it holds an absolute path, else ".config" in
// $HOME. The values are the environment's raw bytes (null when unset); nothing when neither is usable.
std::optional<std::string> user_config_directory(const char* xdg_config_home, const char* home);
std::optional<std::string> app_config_directory(const char* xdg_config_home, const char* home,
                                                std::string_view identifier);

// The same, read from this process's environment.
std::optional<std::string> user_config_directory();
std::optional<std::string> app_config_directory(std::string_view identifier);

}  // namespace support
