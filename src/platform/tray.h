// The tray icon: a StatusNotifierItem with a com.canonical.dbusmenu menu on the session bus, or GTK's
// status icon on an X11 desktop that has no StatusNotifierWatcher.
#pragma once

#include "support/glib_owners.h"

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace platform {

struct TrayMenuEntry {
  std::string id;  // stable across rebuilds; empty for a separator
  std::string label;
  bool enabled = true;
  bool separator = false;
};

struct TrayIcon {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // non-premultiplied RGBA, rows top to bottom
};

class Tray {
 public:
  struct Handlers {
    std::function<void()> activate;                        // a left click on the icon
    std::function<void(const std::string& id)> menu_item;  // a menu entry chosen
  };

  // Creates the icon on `bus` (may be null: then only the X11 fallback can show it). Returns null and an
  // error text when no icon can be made.
  static std::unique_ptr<Tray> create(GDBusConnection* bus, std::string id, std::string tooltip, TrayIcon icon,
                                      std::vector<TrayMenuEntry> menu, Handlers handlers, std::string* error);
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  // Replaces the menu whole. Main thread only.
  void set_menu(std::vector<TrayMenuEntry> menu);
  // The activation token a desktop handed over with its last click (Wayland), used once.
  std::string take_activation_token();

  struct Impl;

 private:
  explicit Tray(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// ARGB32 in network byte order, as StatusNotifierItem pixmaps carry it.
std::vector<std::uint8_t> argb32_network_order(const TrayIcon& icon);

}  // namespace platform
