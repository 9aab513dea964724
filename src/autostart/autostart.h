// Start at login: an XDG autostart entry for the current user, "<identifier>.desktop" in
// "<user configuration directory>/autostart", starting the program's binary with fixed arguments.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace autostart {

class Autostart {
 public:
  // `entry_path` is nothing when the user's configuration directory is unknown: every operation then fails.
  // `name` is the entry's display name in the desktop's startup settings. A binary whose path an entry cannot
  // name (a "%" or a control character in it) is started through a symbolic link at `plain_link`.
  Autostart(std::optional<std::string> entry_path, std::string name, std::string binary,
            std::vector<std::string> arguments, std::string plain_link = {});

  // The entry of `identifier` inside `user_config_directory`.
  static std::string entry_path_for(std::string_view user_config_directory, std::string_view identifier);

  // Whether the entry would start the program at the next login; nothing, with `error` set, when the entry
  // exists but cannot be read.
  std::optional<bool> is_enabled(std::string* error = nullptr) const;
  // Writes the entry afresh (atomically), replacing any edits. Returns "" or the error text.
  std::string enable() const;
  // Removes the entry; no entry is success. Returns "" or the error text.
  std::string disable() const;

 private:
  std::optional<std::string> entry_path_;
  std::string name_;
  std::string binary_;
  std::vector<std::string> arguments_;
  std::string plain_link_;
};

}  // namespace autostart
