#include "sound/sound_window.h"

#include "platform/navigation_rules.h"
#include "sound/sound_page_address.h"
#include "sound/sound_page_file.h"
#include "support/url.h"

namespace sound {

using shell::kMainLabel;
using shell::kSoundLabel;

platform::WindowSettings sound_window_settings(const std::string& address) {
  platform::WindowSettings settings;
  settings.label = kSoundLabel;
  settings.title = "Velmora sound";
  settings.url = address;
  settings.width = 440;
  settings.height = 720;
  settings.visible = false;  // nothing ever shows it
  // One web process for both windows: the sound page costs no second process (measured: about 45 MiB less
  // private memory for the whole program with both windows open).
  settings.related_to = kMainLabel;
  // Nobody can click in it, so its sound may start without a gesture and it runs at full speed while hidden.
  settings.background_audio = true;
  return settings;
}

namespace {

// Nobody can see a dialog in the hidden window, so nobody could ever answer it, and its page (with the main
// window's, which shares the process) would wait for good. It is dismissed at once: an alert returns, a
// confirmation is declined, a prompt gets no text.
gboolean dismiss_script_dialog(WebKitWebView*, WebKitScriptDialog*, gpointer) { return TRUE; }

}  // namespace

void guard_sound_window(platform::Windows& windows, std::string dashboard_origin) {
  windows.on_view_created([origin = std::move(dashboard_origin)](const platform::WebViewWindow& window) {
    if (window.label != kSoundLabel) return;
    g_signal_connect(window.view, "script-dialog", G_CALLBACK(dismiss_script_dialog), nullptr);
    // Frames are held to the same rule: the engine cannot tell them from the page itself when it asks.
    // Responses and failed loads keep the engine's own handling.
    platform::NavigationRules rules;
    rules.navigation = [origin](const platform::NavigationRequest& request) {
      const bool allowed = sound_navigation_allowed(request.address, origin);
      return platform::LoadStep{allowed ? platform::LoadAction::proceed : platform::LoadAction::stop, {}};
    };
    platform::install_navigation_rules(window.view, std::move(rules));
  });
}

std::string show_sound_window(platform::Windows& windows, const std::string& address) {
  if (auto* window = windows.find(kSoundLabel)) {
    const char* current = webkit_web_view_get_uri(window->view);
    const auto parsed = support::Url::parse(current ? current : "");
    if (parsed && parsed->href() == address) return {};
    webkit_web_view_load_uri(window->view, address.c_str());
    return {};
  }
  if (!windows.create(sound_window_settings(address))) return "the sound window could not be created";
  return {};
}

void reopen_sound_window(platform::Windows& windows, const std::string& dashboard_origin,
                         const std::optional<std::string>& app_config_directory) {
  if (!app_config_directory) return;
  const auto saved = saved_sound_page(*app_config_directory);
  if (!saved) return;
  const auto address = sound_page_address(*saved, dashboard_origin);
  if (!address) {
    g_debug("sound window not restored: the saved page is not a sound page of this dashboard");
    return;  // the file is left as it is
  }
  const std::string error = show_sound_window(windows, *address);
  if (error.empty()) {
    g_debug("sound window restored on its saved page");
  } else {
    g_debug("sound window not restored: %s", error.c_str());
  }
}

}  // namespace sound
