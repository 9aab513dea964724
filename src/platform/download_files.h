// Where downloads are saved and under which names: the user's downloads folder, a plain file name taken from
// what the page suggested, and never the name of something already there.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The user's downloads folder: XDG_DOWNLOAD_DIR of the user's directories, else "Downloads" in the home
// directory (also when the setting points at the home directory itself, which means "none").
std::string downloads_directory();

// A file name made from the name a page suggested: only its last path component, control characters and
// backslashes as "_", no leading dots or blanks (nothing hidden), no trailing blanks or dots, at most 255 bytes
// with its extension kept and UTF-8 left whole. "download" when nothing is left.
std::string safe_file_name(std::string_view suggested);

// The path in `directory` for `name` that names nothing yet (not even a dangling link): "name.ext", then
// "name (1).ext", "name (2).ext" and so on. Nothing when no such name is found after many tries.
std::optional<std::string> unused_path(const std::string& directory, const std::string& name);

}  // namespace platform
