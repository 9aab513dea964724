#include "platform/permissions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace platform {
namespace {

constexpr const char* kLocal = "velmora-app://localhost";
constexpr const char* kDashboard = "https://app.velmora.live";

struct Case {
  const char* window;
  const char* origin;
  const char* command;
  bool allowed;
};

TEST(PermissionTable, ResolvedGrants) {
  const PermissionTable table = make_permission_table(kLocal, kDashboard);
  const Case cases[] = {
      // The main window: every command but app_audio, from the start page and the dashboard, plus events.
      {"main", kLocal, "app_info", true},
      {"main", kDashboard, "app_info", true},
      {"main", kLocal, "set_live", true},
      {"main", kDashboard, "sound_window_on", true},
      {"main", kDashboard, "install_update", true},
      {"main", kDashboard, "listen", true},
      {"main", kDashboard, "unlisten", true},
      {"main", kLocal, "listen", true},
      {"main", kDashboard, "app_audio", false},
      {"main", kLocal, "app_audio", false},
      // The sound window: app_audio only.
      {"sound", kDashboard, "app_audio", true},
      {"sound", kLocal, "app_audio", true},
      {"sound", kDashboard, "app_info", false},
      {"sound", kDashboard, "listen", false},
      // Any other origin, window or name: nothing.
      {"main", "https://evil.example", "app_info", false},
      {"main", "https://app.velmora.live:8443", "app_info", false},
      {"main", "http://app.velmora.live", "app_info", false},
      {"main", "null", "app_info", false},
      {"main", "", "app_info", false},
      {"sound", "https://evil.example", "app_audio", false},
      {"other", kDashboard, "app_info", false},
      {"", kDashboard, "app_info", false},
      {"Main", kDashboard, "app_info", false},
      {"main", kDashboard, "APP_INFO", false},
      {"main", kDashboard, "app_info ", false},
      {"main", kDashboard, "app-info", false},
      {"main", kDashboard, "emit", false},
      {"main", kDashboard, "plugin:event|emit", false},
      {"main", kDashboard, "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(table.allows(c.window, c.origin, c.command), c.allowed)
        << c.window << " | " << c.origin << " | " << c.command;
  }
}

// Every command of the table: its two permission names, and the grants it resolves to.
TEST(PermissionTable, EveryCommandHasItsAllowAndDenyNames) {
  EXPECT_EQ(allow_permission("sound_window_on"), "allow-sound-window-on");
  EXPECT_EQ(deny_permission("app_info"), "deny-app-info");
  const PermissionTable table = make_permission_table(kLocal, kDashboard);
  ASSERT_FALSE(command_names().empty());
  for (const auto& name : command_names()) {
    const std::string command(name);
    std::string dashed = command;
    std::replace(dashed.begin(), dashed.end(), '_', '-');
    EXPECT_EQ(allow_permission(command), "allow-" + dashed);
    EXPECT_EQ(deny_permission(command), "deny-" + dashed);
    const bool audio = command == "app_audio";
    EXPECT_EQ(table.allows("main", kDashboard, command), !audio) << command;
    EXPECT_EQ(table.allows("main", kLocal, command), !audio) << command;
    EXPECT_EQ(table.allows("sound", kDashboard, command), audio) << command;
    EXPECT_FALSE(table.allows("main", "https://evil.example", command)) << command;
  }
}

TEST(PermissionTable, DenyWinsOverAllow) {
  const PermissionTable table(kLocal, {
                                          {"a", {"main"}, true, {}, {"allow-app-info"}},
                                          {"b", {"main"}, true, {}, {"deny-app-info"}},
                                      });
  EXPECT_FALSE(table.allows("main", kLocal, "app_info"));
}

}  // namespace
}  // namespace platform
