// What the pages may use beyond what every page can: one rule for every permission the engine asks about.
// The dashboard's own origin, in the main window, may show desktop notifications; nothing else is granted to
// anyone (camera, microphone, screen, location, clipboard reads, pointer lock, media keys, storage access, …).
#pragma once

#include <optional>
#include <string_view>

namespace app {

enum class PermissionKind {
  notifications,
  geolocation,
  camera,
  microphone,
  screen,
  device_info,
  clipboard_read,
  pointer_lock,
  media_keys,
  storage_access,
  other,
};

struct PermissionAsk {
  PermissionKind kind = PermissionKind::other;
  std::string_view window;                 // the label of the window whose page (or frame) asks
  std::optional<std::string_view> origin;  // the asking document's origin; nothing when the engine does not say
};

bool allows(const PermissionAsk& ask, std::string_view dashboard_origin);

// A short English name of the kind ("notifications", "camera", …), for the debug log.
std::string_view describe(PermissionKind kind);

// The kind behind a name of the Permissions API ("notifications", "geolocation", "camera", …).
PermissionKind permission_kind_named(std::string_view name);

}  // namespace app
