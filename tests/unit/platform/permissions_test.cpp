#include "platform/permissions.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

constexpr const char* kLocal = "velmora-app://localhost";

TEST(PermissionTable, DenyWinsOverAllow) {
  const PermissionTable table(kLocal, {"app_info", "set_live"},
                              {
                                  {"a", {"main"}, true, {}, {"allow-app-info", "allow-set-live"}},
                                  {"b", {"main"}, true, {}, {"deny-app-info"}},
                              });
  EXPECT_FALSE(table.allows("main", kLocal, "app_info"));
  EXPECT_TRUE(table.allows("main", kLocal, "set_live"));
}

// Permission names are formed from exact command names only: a near-miss of a known name is no command at all.
TEST(PermissionTable, OnlyKnownNamesReachTheirPermissions) {
  const PermissionTable table(kLocal, {"app_info"}, {{"a", {"main"}, true, {}, {"allow-app-info", "allow-set-live"}}});
  EXPECT_TRUE(table.allows("main", kLocal, "app_info"));
  for (const char* name : {"app-info", "App_Info", "set_live", "set-live", ""}) {
    EXPECT_FALSE(table.allows("main", kLocal, name)) << name;
  }
}

}  // namespace
}  // namespace platform
