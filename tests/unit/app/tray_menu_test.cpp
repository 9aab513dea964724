/*
 * Checks the tray menu built from the updater's status, the optional new version and the running
 * version, and the pixel conversion for the tray icon; the menu keeps five entries in one order
 * whatever the status.
 */
#include "app/tray_menu.h"

#include <gtest/gtest.h>

namespace app {
namespace {

// Flattens each entry to one comparable string: a separator as "---", a disabled entry with "
// (off)" appended.
std::vector<std::string> texts(const std::vector<platform::TrayMenuEntry>& menu) {
  std::vector<std::string> out;
  for (const auto& entry : menu) out.push_back(entry.separator ? "---" : entry.label + (entry.enabled ? "" : " (off)"));
  return out;
}

TEST(TrayMenu, FollowsTheUpdateState) {
  struct Case {
    const char* status;
    std::optional<std::string> version;
    const char* update_entry;
  } cases[] = {
      {"idle", std::nullopt, "Up to date (off)"},       {"downloading", "2.0.0", "Up to date (off)"},
      {"error", "2.0.0", "Up to date (off)"},           {"ready", "2.0.0", "Restart to update to 2.0.0"},
      {"ready", std::nullopt, "Restart to update to "},
  };
  // Only "ready" turns the update entry into an enabled restart offer; with no version its text
  // ends after "to ".
  for (const auto& c : cases) {
    const auto menu = tray_menu(c.status, c.version, "0.1.3");
    EXPECT_EQ(texts(menu),
              (std::vector<std::string>{"Open Velmora", c.update_entry, "---", "Velmora 0.1.3 (off)", "Quit Velmora"}))
        << c.status;
    EXPECT_EQ(menu[0].id, "open");
    EXPECT_EQ(menu[1].id, "update");
    EXPECT_EQ(menu[3].id, "version");
    EXPECT_EQ(menu[4].id, "quit");
  }
}

TEST(TrayMenu, PixmapIsArgbInNetworkOrder) {
  // Each four-byte pixel has its last byte moved to the front: 11 22 33 44 becomes 44 11 22 33.
  platform::TrayIcon icon{1, 2, {0x11, 0x22, 0x33, 0x44, 0xaa, 0xbb, 0xcc, 0xdd}};
  EXPECT_EQ(platform::argb32_network_order(icon),
            (std::vector<std::uint8_t>{0x44, 0x11, 0x22, 0x33, 0xdd, 0xaa, 0xbb, 0xcc}));
}

}  // namespace
}  // namespace app
