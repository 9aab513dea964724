/*
 * Builds the program's login entry and runs the start-up rule that decides whether to write it.
 * The first run switches the entry on and leaves a marker file; later runs only refresh an entry
 * that is already on.
 */
#include "autostart/start_at_login.h"

#include "support/atomic_file.h"
#include "support/config_directory.h"
#include "support/desktop_entry.h"

#include <glib/gstdio.h>

namespace autostart {

Autostart login_entry(std::string_view identifier, std::string name, std::string binary) {
  auto directory = support::user_config_directory();
  std::optional<std::string> path;
  // Without a user configuration directory the path stays empty, and every Autostart operation
  // then reports that.
  if (directory) path = Autostart::entry_path_for(*directory, identifier);
  return Autostart(std::move(path), std::move(name), std::move(binary), {"--hidden"},
                   support::plain_link_path(identifier));
}

bool autostart_enabled(const Autostart& autostart) { return autostart.is_enabled().value_or(false); }

std::string switch_autostart(const Autostart& autostart, bool enabled) {
  return enabled ? autostart.enable() : autostart.disable();
}

void apply_first_run_rule(const std::optional<std::string>& app_config_directory, const Autostart& autostart) {
  if (!app_config_directory) return;
  const std::string marker = *app_config_directory + "/" + kFirstRunMarker;
  GStatBuf status;
  // Any stat failure, not only a missing file, counts as a first run.
  if (g_stat(marker.c_str(), &status) != 0) {
    g_mkdir_with_parents(app_config_directory->c_str(), 0700);
    autostart.enable();
    // Written even when enabling failed: the program switches start at login on by itself only once.
    support::write_file_atomically(marker, "1");
    return;
  }
  // Rewriting puts the current binary path and arguments into an entry the user left on.
  if (autostart_enabled(autostart)) autostart.enable();
}

}  // namespace autostart
