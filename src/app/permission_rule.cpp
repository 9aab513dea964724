/*
 * Holds the single permission rule and its name mappings: allows grants only notifications, to the
 * main window, when the asking origin matches the dashboard's; describe gives log names;
 * permission_kind_named maps Permissions API names to kinds. Origins are compared by parsing both
 * addresses and serialising their origins, so paths never take part.
 */
#include "app/permission_rule.h"

#include "commands/window_labels.h"
#include "support/url.h"

#include <array>
#include <utility>

namespace app {
namespace {

// Scheme, host and port, compared as the address parser gives them; an opaque origin is nobody's.
bool same_origin(std::string_view origin, std::string_view dashboard_origin) {
  const auto asking = support::Url::parse(origin);
  const auto dashboard = support::Url::parse(dashboard_origin);
  if (!asking || !dashboard) return false;
  const std::string serialised = asking->origin();
  // Excluding "null" keeps two opaque origins, which serialise alike, from matching; an unparsable
  // dashboard origin matches nothing.
  return serialised != "null" && serialised == dashboard->origin();
}

}  // namespace

bool allows(const PermissionAsk& ask, std::string_view dashboard_origin) {
  // A missing origin, any other window or any other kind is denied.
  return ask.kind == PermissionKind::notifications && ask.window == commands::kMainLabel && ask.origin &&
         same_origin(*ask.origin, dashboard_origin);
}

std::string_view describe(PermissionKind kind) {
  switch (kind) {
    case PermissionKind::notifications:
      return "notifications";
    case PermissionKind::geolocation:
      return "location";
    case PermissionKind::camera:
      return "camera";
    case PermissionKind::microphone:
      return "microphone";
    case PermissionKind::screen:
      return "screen";
    case PermissionKind::device_info:
      return "device list";
    case PermissionKind::clipboard_read:
      return "clipboard read";
    case PermissionKind::pointer_lock:
      return "pointer lock";
    case PermissionKind::media_keys:
      return "media keys";
    case PermissionKind::storage_access:
      return "storage access";
    case PermissionKind::other:
      // other leaves the switch to share the final return.
      break;
  }
  return "other";
}

PermissionKind permission_kind_named(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, PermissionKind>, 9> kNames{{
      {"notifications", PermissionKind::notifications},
      {"geolocation", PermissionKind::geolocation},
      {"camera", PermissionKind::camera},
      {"microphone", PermissionKind::microphone},
      {"display-capture", PermissionKind::screen},
      {"clipboard-read", PermissionKind::clipboard_read},
      {"pointer-lock", PermissionKind::pointer_lock},
      {"speaker-selection", PermissionKind::device_info},
      {"storage-access", PermissionKind::storage_access},
  }};
  // A linear scan over nine names; any name not listed becomes other, which allows always denies.
  for (const auto& [known, kind] : kNames) {
    if (known == name) return kind;
  }
  return PermissionKind::other;
}

}  // namespace app
