// The main window's own keys: quit, hide, reload and zoom. Every other key goes to the page.
#pragma once

#include <optional>

namespace app {

enum class WindowKey { quit, hide, reload, reload_bypassing_cache, zoom_in, zoom_out, zoom_reset };

struct KeyPress {
  unsigned keyval = 0;  // a GDK key value, already lower-cased (Shift+R arrives as "r")
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  bool super = false;  // Super, Hyper or Meta
};

// Ctrl+Q quits, Ctrl+W hides, Ctrl+R and F5 reload (with Shift: past the cache), Ctrl with Plus, Equal or Minus
// zooms in or out and Ctrl+0 back to 100 % (Shift does not matter for zoom: Plus is Shift+Equal on many
// layouts). Any key with Alt or Super belongs to the page.
std::optional<WindowKey> window_key(const KeyPress& press);

}  // namespace app
