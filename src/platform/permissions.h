// Which page may call which command: capabilities grant permissions to windows and page origins.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The commands a page may ever name; anything else is refused before any permission is looked at.
const std::vector<std::string>& command_names();
// Event subscription is itself a command pair.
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
  PermissionTable(std::string local_origin, std::vector<Capability> capabilities);

  // Whether `command` is granted to a page of `origin` in the window `window_label`.
  // A deny in any capability that applies wins over an allow.
  bool allows(std::string_view window_label, std::string_view origin, std::string_view command) const;

  const std::vector<Capability>& capabilities() const { return capabilities_; }

 private:
  bool applies(const Capability& capability, std::string_view window_label, std::string_view origin) const;

  std::string local_origin_;
  std::vector<Capability> capabilities_;
};

// The program's three capabilities, "local", "dashboard" and "sound", for the given dashboard origin.
PermissionTable make_permission_table(const std::string& local_origin, const std::string& dashboard_origin);

}  // namespace platform
