// The command bridge alone, in one window on the address given: its page may call "probe_echo" only from the
// origin given, and the answer is what the host saw of the call (window and origin), so a test reads the origin
// a call arrived with. Unlike the program's main window, this one follows any navigation of its page.
//
// Usage: bridge_probe <granted origin> <address>
#include "platform/bridge.h"
#include "platform/events.h"
#include "platform/permissions.h"
#include "platform/web_engine.h"
#include "platform/windows.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <string>

namespace {

constexpr const char* kCommand = "probe_echo";
constexpr const char* kWindow = "main";

std::string user_directory(const char* base) { return std::string(base) + "/velmora-bridge-probe"; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <granted origin> <address>\n", argv[0]);
    return 2;
  }
  gtk_init(&argc, &argv);
  const std::string granted_origin = argv[1];
  const std::string address = argv[2];

  platform::WebEngine engine(user_directory(g_get_user_data_dir()), user_directory(g_get_user_cache_dir()));
  platform::Windows windows([&engine](bool background_audio) { return engine.create_web_view(background_audio); },
                            nullptr);
  platform::Events events(windows);
  const platform::PermissionTable permissions(
      platform::kLocalOrigin, {kCommand},
      {platform::Capability{"probe", {kWindow}, false, {granted_origin}, {platform::allow_permission(kCommand)}}});
  platform::Bridge bridge(permissions, windows, events,
                          [](platform::Invocation&& call, platform::Responder& responder) {
                            if (call.command != kCommand) return false;
                            responder.resolve({{"window", call.window_label}, {"origin", call.origin}});
                            return true;
                          });
  engine.set_ipc_handler([&bridge](WebKitURISchemeRequest* request) { bridge.handle(request); });
  engine.set_message_handler([&bridge](WebKitWebView* view, const std::string& message, WebKitScriptMessageReply* reply) {
    bridge.handle_message(view, message, reply);
  });

  platform::WindowSettings settings;
  settings.label = kWindow;
  settings.title = "Bridge probe";
  settings.url = address;
  windows.create(settings);
  gtk_main();
  return 0;
}
