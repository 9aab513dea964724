/*
 * Builds the tray's five entries, in which only the update entry's label and enablement follow the
 * update status.
 */
#include "app/tray_menu.h"

namespace app {

std::vector<platform::TrayMenuEntry> tray_menu(std::string_view status, const std::optional<std::string>& version,
                                               std::string_view running_version) {
  const bool ready = status == "ready";
  std::vector<platform::TrayMenuEntry> menu;
  menu.push_back({"open", "Open Velmora", true, false});
  // The version is read only when ready; an absent one leaves nothing after "Restart to update to
  // ".
  menu.push_back({"update", ready ? "Restart to update to " + version.value_or("") : "Up to date", ready, false});
  menu.push_back({"", "", false, true});
  // Never enabled, so it only shows the running version.
  menu.push_back({"version", "Velmora " + std::string(running_version), false, false});
  menu.push_back({"quit", "Quit Velmora", true, false});
  return menu;
}

}  // namespace app
