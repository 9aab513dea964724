#include "platform/permissions.h"

#include <algorithm>

namespace platform {

const std::vector<std::string>& command_names() {
  static const std::vector<std::string> names = {
      "app_audio",    "app_info",      "begin_sign_in", "get_autostart",   "install_update",
      "obs_close",    "obs_open",      "obs_send",      "obs_settings",    "open_external",
      "set_autostart", "set_live",     "sound_window",  "sound_window_on", "update_state",
  };
  return names;
}

namespace {

std::string dashed(std::string_view command) {
  std::string name(command);
  std::replace(name.begin(), name.end(), '_', '-');
  return name;
}

bool is_known_command(std::string_view command) {
  if (command == kListenCommand || command == kUnlistenCommand) return true;
  const auto& names = command_names();
  return std::find(names.begin(), names.end(), command) != names.end();
}

bool contains(const std::vector<std::string>& list, std::string_view item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace

std::string allow_permission(std::string_view command) { return "allow-" + dashed(command); }
std::string deny_permission(std::string_view command) { return "deny-" + dashed(command); }

PermissionTable::PermissionTable(std::string local_origin, std::vector<Capability> capabilities)
    : local_origin_(std::move(local_origin)), capabilities_(std::move(capabilities)) {}

bool PermissionTable::applies(const Capability& capability, std::string_view window_label,
                              std::string_view origin) const {
  if (!contains(capability.windows, window_label)) return false;
  if (capability.local && origin == local_origin_) return true;
  return contains(capability.remote_origins, origin);
}

bool PermissionTable::allows(std::string_view window_label, std::string_view origin,
                             std::string_view command) const {
  // Only exact names are mapped to permissions: "app-info" or "App_Info" must not reach "allow-app-info".
  if (!is_known_command(command)) return false;
  const std::string allow = allow_permission(command);
  const std::string deny = deny_permission(command);
  bool allowed = false;
  for (const auto& capability : capabilities_) {
    if (!applies(capability, window_label, origin)) continue;
    if (contains(capability.permissions, deny)) return false;
    allowed = allowed || contains(capability.permissions, allow);
  }
  return allowed;
}

PermissionTable make_permission_table(const std::string& local_origin, const std::string& dashboard_origin) {
  std::vector<Capability> capabilities;
  capabilities.push_back({"local", {"main"}, true, {}, {"allow-app-info"}});

  Capability dashboard{"dashboard", {"main"}, true, {dashboard_origin}, {}};
  for (const auto& name : command_names()) {
    if (name != "app_audio") dashboard.permissions.push_back(allow_permission(name));
  }
  dashboard.permissions.push_back(allow_permission(kListenCommand));
  dashboard.permissions.push_back(allow_permission(kUnlistenCommand));
  capabilities.push_back(std::move(dashboard));

  capabilities.push_back({"sound", {"sound"}, true, {dashboard_origin}, {"allow-app-audio"}});
  return PermissionTable(local_origin, std::move(capabilities));
}

}  // namespace platform
