// Which page may call which command: capabilities grant permissions to windows and page origins. The commands
// themselves, and which capability grants each, are the program's to say; this is only the machinery.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Event subscription is itself a command pair, answered by the bridge.
inline constexpr std::string_view kListenCommand = "listen";
inline constexpr std::string_view kUnlistenCommand = "unlisten";

// "allow-" / "deny-" followed by the command name with "_" turned into "-".
std::string allow_permission(std::string_view command);
std::string deny_permission(std::string_view command);

struct Capability {
  std::string name;
  std::vector<std::string> windows;         // window labels it applies to
  bool local = false;                       // applies to the program's own embedded pages
  std::vector<std::string> remote_origins;  // page origins it applies to (any path on them)
  std::vector<std::string> permissions;     // "allow-…" / "deny-…"
};

class PermissionTable {
 public:
  // `commands`: every name a page may ever call; anything else is refused before any permission is looked at.
  PermissionTable(std::string local_origin, std::vector<std::string> commands, std::vector<Capability> capabilities);

  // Whether `command` is granted to a page of `origin` in the window `window_label`.
  // A deny in any capability that applies wins over an allow.
  bool allows(std::string_view window_label, std::string_view origin, std::string_view command) const;

  const std::vector<std::string>& commands() const { return commands_; }
  const std::vector<Capability>& capabilities() const { return capabilities_; }

 private:
  bool applies(const Capability& capability, std::string_view window_label, std::string_view origin) const;

  std::string local_origin_;
  std::vector<std::string> commands_;
  std::vector<Capability> capabilities_;
};

}  // namespace platform
