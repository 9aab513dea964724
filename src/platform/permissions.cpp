/*
 * Maps command names to "allow-" and "deny-" permission names and answers whether a window label
 * and page origin together are granted a command by the capabilities that apply to them.
 */
#include "platform/permissions.h"

#include <algorithm>

namespace platform {
namespace {

// "app_info" becomes "app-info"; only underscores change, and case is kept.
std::string dashed(std::string_view command) {
  std::string name(command);
  std::replace(name.begin(), name.end(), '_', '-');
  return name;
}

bool contains(const std::vector<std::string>& list, std::string_view item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace

std::string allow_permission(std::string_view command) { return "allow-" + dashed(command); }
std::string deny_permission(std::string_view command) { return "deny-" + dashed(command); }

PermissionTable::PermissionTable(std::string local_origin, std::vector<std::string> commands,
                                 std::vector<Capability> capabilities)
    : local_origin_(std::move(local_origin)), commands_(std::move(commands)), capabilities_(std::move(capabilities)) {}

bool PermissionTable::applies(const Capability& capability, std::string_view window_label,
                              std::string_view origin) const {
  // A capability needs the window label listed, then either the local flag with an exact
  // local-origin match or the origin among remote_origins, compared as whole strings.
  if (!contains(capability.windows, window_label)) return false;
  if (capability.local && origin == local_origin_) return true;
  return contains(capability.remote_origins, origin);
}

bool PermissionTable::allows(std::string_view window_label, std::string_view origin, std::string_view command) const {
  // Only exact names are mapped to permissions: "app-info" or "App_Info" must not reach "allow-app-info".
  if (!contains(commands_, command)) return false;
  const std::string allow = allow_permission(command);
  const std::string deny = deny_permission(command);
  bool allowed = false;
  for (const auto& capability : capabilities_) {
    if (!applies(capability, window_label, origin)) continue;
    // A deny returns at once even after an earlier capability allowed; with no capability
    // applying, or none allowing, the result is false.
    if (contains(capability.permissions, deny)) return false;
    allowed = allowed || contains(capability.permissions, allow);
  }
  return allowed;
}

}  // namespace platform
