// The dashboard's commands for the sound window, and the sound page's audio:
// - sound_window {page?}: a text page opens or re-targets the hidden sound window ("page" when the address is not
//   a sound page of the dashboard); absent or null closes it. Null, or the window's error text.
// - sound_window_on: whether the sound window exists.
// - app_audio (raw body, from the sound window): false when the offer passes its checks, else the failing
//   check's text.
#pragma once

#include "commands/channel.h"
#include "commands/command_table.h"

#include <optional>
#include <string>

namespace platform {
class Windows;
}  // namespace platform

namespace sound {

// The sound window is one of `windows`, on a sound page of `channel`'s dashboard; its address is kept in
// `config_directory` (nowhere when the directory is unknown).
void register_commands(commands::CommandTable& table, platform::Windows& windows, const commands::Channel& channel,
                       const std::optional<std::string>& config_directory);

}  // namespace sound
