/*
 * Decides from the session type, the loaded kernel module and the environment whether to set
 * WEBKIT_DISABLE_DMABUF_RENDERER, keeping the decision itself a pure function of three flags.
 */
#include "platform/render_fallback.h"

#include <glib.h>

#include <string_view>

namespace platform {
namespace {

// GDK_BACKEND decides first by prefix, so "wayland,x11" counts as Wayland; otherwise a non-empty
// WAYLAND_DISPLAY means Wayland and a non-empty DISPLAY means X11.
bool x11_session() {
  const char* backend = g_getenv("GDK_BACKEND");
  if (backend && std::string_view(backend).starts_with("x11")) return true;
  if (backend && std::string_view(backend).starts_with("wayland")) return false;
  const char* wayland = g_getenv("WAYLAND_DISPLAY");
  if (wayland && *wayland) return false;
  const char* display = g_getenv("DISPLAY");
  return display && *display;
}

// The kernel lists the proprietary driver's module once it is loaded.
bool nvidia_driver_loaded() { return g_file_test("/sys/module/nvidia", G_FILE_TEST_IS_DIR); }

}  // namespace

bool should_disable_dmabuf_renderer(bool x11, bool nvidia, bool user_already_chose) {
  return x11 && nvidia && !user_already_chose;
}

void apply_render_fallback() {
  // Any value, even an empty one, counts as the user's choice and is never overwritten.
  const bool chose = g_getenv("WEBKIT_DISABLE_DMABUF_RENDERER") != nullptr;
  if (should_disable_dmabuf_renderer(x11_session(), nvidia_driver_loaded(), chose)) {
    g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", TRUE);
  }
}

}  // namespace platform
