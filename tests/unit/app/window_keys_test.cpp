/*
 * Checks window_key, which reads a key value with the Ctrl, Shift, Alt and Super states and
 * returns the window action the program takes for itself, or nothing when the key is left to the
 * page.
 */
#include "app/window_keys.h"

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

namespace app {
namespace {

// In these cases letters and zoom keys need Ctrl, and F5 counts only without Ctrl or Alt. With Alt
// or Super the key goes to the page. Shift is accepted only for the cache-bypassing reload or as
// part of typing plus; Ctrl+Shift+Q and Ctrl+Shift+W go to the page.
TEST(WindowKeys, OnlyTheProgramsKeysAreTaken) {
  struct Case {
    unsigned keyval;
    // Passed to window_key in this order: ctrl, shift, alt, super.
    bool ctrl, shift, alt, super;
    std::optional<WindowKey> key;
  } cases[] = {
      {GDK_KEY_q, true, false, false, false, WindowKey::quit},
      {GDK_KEY_w, true, false, false, false, WindowKey::hide},
      {GDK_KEY_r, true, false, false, false, WindowKey::reload},
      {GDK_KEY_r, true, true, false, false, WindowKey::reload_bypassing_cache},
      {GDK_KEY_F5, false, false, false, false, WindowKey::reload},
      {GDK_KEY_F5, false, true, false, false, WindowKey::reload_bypassing_cache},
      {GDK_KEY_plus, true, true, false, false, WindowKey::zoom_in},  // Shift+Equal on a US layout
      {GDK_KEY_equal, true, false, false, false, WindowKey::zoom_in},
      {GDK_KEY_KP_Add, true, false, false, false, WindowKey::zoom_in},
      {GDK_KEY_minus, true, false, false, false, WindowKey::zoom_out},
      {GDK_KEY_KP_Subtract, true, false, false, false, WindowKey::zoom_out},
      {GDK_KEY_0, true, false, false, false, WindowKey::zoom_reset},
      {GDK_KEY_KP_0, true, false, false, false, WindowKey::zoom_reset},
      // The page's: without Ctrl, with Alt or Super, Shift where it changes the meaning, other keys.
      {GDK_KEY_q, false, false, false, false, std::nullopt},
      {GDK_KEY_r, false, false, false, false, std::nullopt},
      {GDK_KEY_q, true, true, false, false, std::nullopt},
      {GDK_KEY_w, true, true, false, false, std::nullopt},
      {GDK_KEY_q, true, false, true, false, std::nullopt},
      {GDK_KEY_r, true, false, false, true, std::nullopt},
      {GDK_KEY_F5, false, false, true, false, std::nullopt},
      {GDK_KEY_F5, true, false, false, false, std::nullopt},
      {GDK_KEY_c, true, false, false, false, std::nullopt},
      {GDK_KEY_v, true, false, false, false, std::nullopt},
      {GDK_KEY_1, true, false, false, false, std::nullopt},
      {GDK_KEY_F4, false, false, false, false, std::nullopt},
  };
  for (const auto& c : cases) {
    // The key value prints in hex, the form of the constants in gdkkeysyms.h.
    EXPECT_EQ(window_key({c.keyval, c.ctrl, c.shift, c.alt, c.super}), c.key)
        << std::hex << c.keyval << " ctrl " << c.ctrl << " shift " << c.shift << " alt " << c.alt;
  }
}

}  // namespace
}  // namespace app
