/*
 * Checks the rule that decides web permission requests, and the mapping of Permissions API names
 * to kinds. allows takes a request (kind, window name, optional origin) plus the dashboard origin.
 * The cases expect a grant only for notifications asked by the dashboard origin in the "main"
 * window. permission_kind_named turns a name into a PermissionKind, giving other for names it does
 * not know.
 */
#include "app/permission_rule.h"

#include <gtest/gtest.h>

namespace app {
namespace {

constexpr std::string_view kDashboard = "https://app.velmora.live";

TEST(PermissionRule, OnlyTheDashboardInTheMainWindowMayNotify) {
  using enum PermissionKind;
  struct Case {
    PermissionKind kind;
    const char* window;
    // Empty when the engine reported no requesting origin; such a request is expected to be
    // refused.
    std::optional<std::string_view> origin;
    bool allowed;
  } cases[] = {
      {notifications, "main", "https://app.velmora.live", true},
      {notifications, "main", "https://APP.velmora.live:443", true},  // as the parser gives it
      {notifications, "main", std::nullopt, false},                   // the engine did not say who asks
      {notifications, "main", "https://evil.example", false},
      {notifications, "main", "https://app.velmora.live:8443", false},
      {notifications, "main", "http://app.velmora.live", false},
      {notifications, "main", "https://www.velmora.live", false},
      {notifications, "main", "velmora-app://localhost", false},  // the start page
      {notifications, "main", "null", false},
      {notifications, "main", "", false},
      {notifications, "sound", "https://app.velmora.live", false},
      {notifications, "", "https://app.velmora.live", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(allows({c.kind, c.window, c.origin}, kDashboard), c.allowed)
        << c.window << " " << c.origin.value_or("(unknown)");
  }
  // Every kind but notifications is refused, even for the dashboard in the main window; other
  // stands for any permission without a name of its own.
  for (auto kind : {geolocation, camera, microphone, screen, device_info, clipboard_read, pointer_lock, media_keys,
                    storage_access, other}) {
    EXPECT_FALSE(allows({kind, "main", "https://app.velmora.live"}, kDashboard)) << static_cast<int>(kind);
  }
}

TEST(PermissionRule, NamesOfThePermissionsApi) {
  EXPECT_EQ(permission_kind_named("notifications"), PermissionKind::notifications);
  EXPECT_EQ(permission_kind_named("camera"), PermissionKind::camera);
  EXPECT_EQ(permission_kind_named("clipboard-read"), PermissionKind::clipboard_read);
  // Names match exactly: an unknown name, a different case or an empty string all map to other.
  EXPECT_EQ(permission_kind_named("push"), PermissionKind::other);
  EXPECT_EQ(permission_kind_named("Notifications"), PermissionKind::other);
  EXPECT_EQ(permission_kind_named(""), PermissionKind::other);
}

}  // namespace
}  // namespace app
