// The user's configuration directory, and the folders in it: the program's own (named after the application
// identifier: "first-run-done", "sound-page"), and other programs' (OBS Studio's settings).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace support {

// What an empty HOME stands for: no directory at all (the program's own files, which it writes, never land in
// the working directory), or the working directory (where the OBS settings lookup has always read it).
enum class EmptyHome { no_directory, working_directory };

// The user's configuration directory: $XDG_CONFIG_HOME when it holds an absolute path, else ".config" in
// $HOME. The values are the environment's raw bytes (null when unset); nothing when neither is usable.
std::optional<std::string> user_config_directory(const char* xdg_config_home, const char* home,
                                                 EmptyHome empty_home = EmptyHome::no_directory);
// The folder `name` (an application identifier, "obs-studio") inside it.
std::optional<std::string> app_config_directory(const char* xdg_config_home, const char* home, std::string_view name,
                                                EmptyHome empty_home = EmptyHome::no_directory);

// The same, read from this process's environment.
std::optional<std::string> user_config_directory();
std::optional<std::string> app_config_directory(std::string_view identifier);

}  // namespace support
