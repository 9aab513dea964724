/*
 * Maps one key press to a window action, or to nothing so that the key goes on to the page. Alt or
 * Super rule a key out first. Ctrl then picks from the Ctrl table, and F5 alone reloads.
 */
#include "app/window_keys.h"

#include <gdk/gdkkeysyms.h>

namespace app {
namespace {

std::optional<WindowKey> ctrl_key(unsigned keyval, bool shift) {
  switch (keyval) {
    case GDK_KEY_q:
      // Ctrl+Shift+Q and Ctrl+Shift+W break out of the switch and end as nothing, so only the
      // plain chords quit or hide.
      if (!shift) return WindowKey::quit;
      break;
    case GDK_KEY_w:
      if (!shift) return WindowKey::hide;
      break;
    case GDK_KEY_r:
      return shift ? WindowKey::reload_bypassing_cache : WindowKey::reload;
    case GDK_KEY_plus:
    case GDK_KEY_equal:
    case GDK_KEY_KP_Add:
      return WindowKey::zoom_in;
    case GDK_KEY_minus:
    case GDK_KEY_KP_Subtract:
      return WindowKey::zoom_out;
    case GDK_KEY_0:
    case GDK_KEY_KP_0:
      return WindowKey::zoom_reset;
    default:
      break;
  }
  return std::nullopt;
}

}  // namespace

std::optional<WindowKey> window_key(const KeyPress& press) {
  if (press.alt || press.super) return std::nullopt;
  if (press.ctrl) return ctrl_key(press.keyval, press.shift);
  if (press.keyval == GDK_KEY_F5) return press.shift ? WindowKey::reload_bypassing_cache : WindowKey::reload;
  return std::nullopt;
}

}  // namespace app
