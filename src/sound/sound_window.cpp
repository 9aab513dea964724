#include "sound/sound_window.h"

#include "sound/sound_page_address.h"
#include "sound/sound_page_file.h"
#include "support/callback_guard.h"
#include "support/url.h"

namespace sound {
namespace {

using shell::kMainLabel;
using shell::kSoundLabel;

gboolean decide_sound_navigation_now(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer dashboard_origin) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;  // responses keep the engine's own handling
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* target = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // Frames are held to the same rule: the 4.1 API cannot tell them from the page itself.
  if (sound_navigation_allowed(target ? target : "", *static_cast<std::string*>(dashboard_origin))) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;  // decided here: no other rule of the program applies to this window
}

// A decision that fails on the way refuses the navigation.
gboolean decide_sound_navigation(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer dashboard_origin) {
  return support::guard("a sound window navigation",
                        [&] { return decide_sound_navigation_now(decision, type, dashboard_origin); }, TRUE,
                        [&] { webkit_policy_decision_ignore(decision); });
}

}  // namespace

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

void guard_sound_window_navigation(platform::Windows& windows, std::string dashboard_origin) {
  windows.on_view_created([origin = std::move(dashboard_origin)](const platform::WebViewWindow& window) {
    if (window.label != kSoundLabel) return;
    g_signal_connect_data(window.view, "decide-policy", G_CALLBACK(decide_sound_navigation), new std::string(origin),
                          [](gpointer data, GClosure*) { delete static_cast<std::string*>(data); },
                          GConnectFlags{});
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
