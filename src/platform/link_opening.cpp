#include "platform/link_opening.h"

#include "platform/audio_identity.h"
#include "support/glib_owners.h"

#include <gtk/gtk.h>

namespace platform {

std::string open_with_default_handler(const std::string& address) {
  // A launch context from the display lets the handler's window take the focus (startup notification).
  support::GObjectPtr<GAppLaunchContext> context;
  if (GdkDisplay* display = gdk_display_get_default()) {
    context = support::adopt(G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display)));
  } else {
    context = support::adopt(g_app_launch_context_new());
  }
  withhold_audio_identity(context.get());
  support::GErrorOut error;
  if (!g_app_info_launch_default_for_uri(address.c_str(), context.get(), error.out())) {
    return error ? error.message() : std::string("the address could not be opened");
  }
  return {};
}

}  // namespace platform
