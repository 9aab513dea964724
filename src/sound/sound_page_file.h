// The sound-page file: the address of the open sound window, kept in the application configuration
// directory so the next start reopens the window. Its failures are never reported to the page.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sound {

inline constexpr const char* kSoundPageFileName = "sound-page";

std::string sound_page_path(std::string_view config_directory);

// Creates the directory when missing and replaces the file's content with `address` (no line end), atomically.
// Returns "" or the error text.
std::string store_sound_page(const std::string& config_directory, std::string_view address);

// Deletes the file; returns "" or the error text (a missing file is an error too).
std::string forget_sound_page(const std::string& config_directory);

// The file's whole content, trimmed of white space at both ends; nothing when it cannot be read or is not UTF-8.
std::optional<std::string> saved_sound_page(const std::string& config_directory);

// Removes Unicode white space at both ends of valid UTF-8 text.
std::string trim_white_space(std::string_view text);

}  // namespace sound
