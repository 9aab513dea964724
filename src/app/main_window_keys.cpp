/*
 * Hooks up the main window's keyboard shortcuts and Ctrl+scroll zoom. When the main window's view
 * is created, a MainWindowKeys state is attached to the window and shared by the key and scroll
 * handlers; each maps its input to a WindowKey, and act carries it out. Zoom changes go through
 * set_zoom, which applies the level to the view and, when a config directory was given, stores it.
 */
#include "app/main_window_keys.h"

#include "app/window_keys.h"
#include "app/zoom_level.h"
#include "commands/window_labels.h"
#include "support/callback_guard.h"
#include "support/glib_owners.h"

#include <cmath>
#include <memory>

namespace app {
namespace {

// What the main window's keys reach. Lives as long as the window.
struct MainWindowKeys {
  GtkWindow* window;
  WebKitWebView* view;
  std::function<void()> quit;
  std::optional<std::string> config_directory;
  // Percent: 110 sets the view's zoom level to 1.1.
  int zoom = kDefaultZoom;
  double scrolled = 0;  // smooth scrolling with Ctrl held, not yet a whole step
};

void set_zoom(MainWindowKeys& keys, int percent) {
  // A step that yields the same percent returns here, so it neither touches the view nor rewrites
  // the stored value.
  if (percent == keys.zoom) return;
  keys.zoom = percent;
  webkit_web_view_set_zoom_level(keys.view, percent / 100.0);
  if (!keys.config_directory) return;
  // A failed save is only logged; the new zoom stays applied to the view.
  if (const std::string error = store_zoom(*keys.config_directory, percent); !error.empty()) {
    g_debug("the zoom was not saved: %s", error.c_str());
  }
}

void act(MainWindowKeys& keys, WindowKey key) {
  switch (key) {
    case WindowKey::quit:
      keys.quit();
      break;
    case WindowKey::hide:
      gtk_window_close(keys.window);  // as the close button does: the window hides
      break;
    case WindowKey::reload:
      webkit_web_view_reload(keys.view);
      break;
    case WindowKey::reload_bypassing_cache:
      webkit_web_view_reload_bypass_cache(keys.view);
      break;
    case WindowKey::zoom_in:
      set_zoom(keys, zoom_in(keys.zoom));
      break;
    case WindowKey::zoom_out:
      set_zoom(keys, zoom_out(keys.zoom));
      break;
    case WindowKey::zoom_reset:
      set_zoom(keys, kDefaultZoom);
      break;
  }
}

gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
  const auto state = event->state;
  // The key value is lowered so that Ctrl+Shift+letter reaches window_key as the lower-case
  // letter; Super, Hyper and Meta fold into one flag.
  const KeyPress press{gdk_keyval_to_lower(event->keyval), (state & GDK_CONTROL_MASK) != 0,
                       (state & GDK_SHIFT_MASK) != 0, (state & GDK_MOD1_MASK) != 0,
                       (state & (GDK_SUPER_MASK | GDK_HYPER_MASK | GDK_META_MASK)) != 0};
  const auto key = window_key(press);
  if (!key) return FALSE;  // the page's
  act(*static_cast<MainWindowKeys*>(data), *key);
  return TRUE;
}

// Ctrl+scroll zooms: a wheel notch is one step; smooth scrolling adds up to one.
gboolean on_scroll(GtkWidget*, GdkEventScroll* event, gpointer data) {
  if ((event->state & GDK_CONTROL_MASK) == 0) return FALSE;
  auto& keys = *static_cast<MainWindowKeys*>(data);
  double steps = 0;
  if (event->direction == GDK_SCROLL_UP) steps = -1;
  if (event->direction == GDK_SCROLL_DOWN) steps = 1;
  if (event->direction == GDK_SCROLL_SMOOTH) {
    keys.scrolled += event->delta_y;
    // trunc keeps the fraction: deltas of 0.4, 0.4 and 0.4 add up to 1.2, giving one zoom-out step
    // and carrying 0.2.
    steps = std::trunc(keys.scrolled);
    keys.scrolled -= steps;
  }
  // Negative is upward: up zooms in and down zooms out. Each event acts at most once, even when a
  // smooth delta adds up to several steps.
  if (steps < 0) act(keys, WindowKey::zoom_in);
  if (steps > 0) act(keys, WindowKey::zoom_out);
  return TRUE;
}

}  // namespace

void install_window_keys(platform::Windows& windows, std::function<void()> quit,
                         std::optional<std::string> config_directory) {
  windows.on_view_created([quit = std::move(quit), config_directory](const platform::WebViewWindow& window) {
    if (window.label != commands::kMainLabel) return;
    // The window owns them: its view, a child of it, goes with it.
    auto* keys = support::keep_with(
        window.window, "velmora-window-keys",
        std::make_unique<MainWindowKeys>(MainWindowKeys{window.window, window.view, quit, config_directory}));
    // Read before the level is set, so the view starts at the saved zoom rather than the default.
    if (config_directory) keys->zoom = saved_zoom(*config_directory);
    webkit_web_view_set_zoom_level(window.view, keys->zoom / 100.0);
    g_signal_connect(window.window, "key-press-event", G_CALLBACK(support::guarded<&on_key_press>), keys);
    g_signal_connect(window.view, "scroll-event", G_CALLBACK(support::guarded<&on_scroll>), keys);
  });
}

}  // namespace app
