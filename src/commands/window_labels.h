// The labels of the program's windows: how commands, events and the assembly name the window a page runs in.
#pragma once

namespace commands {

inline constexpr const char* kMainLabel = "main";    // the dashboard's window
inline constexpr const char* kSoundLabel = "sound";  // the hidden sound window

}  // namespace commands
