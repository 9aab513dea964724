// Follows the desktop's light/dark preference (the desktop portal's "color-scheme" setting) so our windows,
// and the pages' prefers-color-scheme, match the rest of the desktop.
#pragma once

#include "support/glib_owners.h"

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform {

// The portal's value: 0 no preference, 1 prefer dark, 2 prefer light. Returns GTK's prefer-dark setting for
// it, or nothing to keep GTK's own default (no preference, an unknown value, or no portal at all).
std::optional<bool> prefer_dark_for(std::optional<std::uint32_t> color_scheme);

// Reads the setting once and then follows the portal's SettingChanged signal, applying each value to GTK, until
// the process ends. Nothing waits on the bus or the portal. Call once, on the main thread, after GTK is up.
void follow_desktop_appearance();

// The watcher under follow_desktop_appearance, on a session-bus connection of its own (not the application's,
// and one whose loss does not end the program): reads the portal's "color-scheme" once, then follows its
// changes. `changed` gets each value (nothing when the portal did not answer) on the calling thread's main
// context, in the order the bus delivered them, so the last one is the portal's current value. Connecting and
// reading are asynchronous; nothing is reported after the watch is gone.
class ColorSchemeWatch {
 public:
  using Changed = std::function<void(std::optional<std::uint32_t>)>;

  ColorSchemeWatch(const std::string& bus_address, Changed changed);
  ~ColorSchemeWatch();
  ColorSchemeWatch(const ColorSchemeWatch&) = delete;
  ColorSchemeWatch& operator=(const ColorSchemeWatch&) = delete;

 private:
  static void on_connected(GObject*, GAsyncResult* result, gpointer self);
  static void on_read(GObject* bus, GAsyncResult* result, gpointer self);
  static void on_setting_changed(GDBusConnection*, const char*, const char*, const char*, const char*,
                                 GVariant* parameters, gpointer self);

  Changed changed_;
  support::GObjectPtr<GCancellable> cancellable_;
  support::GObjectPtr<GDBusConnection> bus_;
  guint subscription_ = 0;
};

// A watch on the session bus the environment names; nothing (and no watch) when it names none.
std::unique_ptr<ColorSchemeWatch> watch_color_scheme(ColorSchemeWatch::Changed changed);

}  // namespace platform
