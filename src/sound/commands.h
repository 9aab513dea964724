// The dashboard's commands for the sound window, and the sound page's audio:
// - sound_window {page?}: a text page opens or re-targets the hidden sound window ("page" when the address is not
//   a sound page of the dashboard); absent or null closes it. Null, or the window's error text.
// - sound_window_on: whether the sound window exists.
// - app_audio (raw body, from the sound window): false when the offer passes its checks, else the failing
//   check's text.
#pragma once

#include "shell/command_table.h"

namespace sound {

void register_commands(shell::CommandTable& table);

}  // namespace sound
