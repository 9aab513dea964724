#include "sound/sound_window.h"

#include "platform/navigation_rules.h"
#include "sound/sound_page_address.h"
#include "sound/sound_page_file.h"
#include "support/url.h"

namespace sound {

using commands::kSoundLabel;

platform::WindowSettings sound_window_settings(const std::string& address) {
  platform::WindowSettings settings;
  settings.label = kSoundLabel;
  settings.title = "Velmora sound";
  settings.url = address;
  settings.width = 440;
  settings.height = 720;
  settings.visible = false;  // nothing ever shows it
  // Its view runs in a web process of its own (the engine's default): a dialog, a hang, a crash or a memory
  // kill of the dashboard stops or reloads nothing here, and the sound page's never reach the dashboard. That
  // costs a second web process (bench/sound/sound_bench.py prints what); no memory goal brings the sharing back.
  // Nobody can click in it, so its sound may start without a gesture and it runs at full speed while hidden.
  settings.background_audio = true;
  return settings;
}

namespace {

// Nobody can see the hidden window, so nobody could ever answer what its page asks of the user, and the page
// would wait for good (the hang watch excuses a page that waits on the user). Each such question is answered at
// once, the way a user who declines would: an alert returns, a confirmation is declined, a prompt gets no text;
// print does nothing; a file or colour chooser is cancelled; an authentication is cancelled (the load fails).
// Nothing of it shows on the screen.
gboolean dismiss_script_dialog(WebKitWebView*, WebKitScriptDialog*, gpointer) { return TRUE; }
gboolean refuse_print(WebKitWebView*, WebKitPrintOperation*, gpointer) { return TRUE; }
gboolean cancel_file_chooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer) {
  webkit_file_chooser_request_cancel(request);
  return TRUE;
}
gboolean cancel_colour_chooser(WebKitWebView*, WebKitColorChooserRequest* request, gpointer) {
  webkit_color_chooser_request_cancel(request);
  return TRUE;
}
gboolean cancel_authentication(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer) {
  webkit_authentication_request_cancel(request);
  return TRUE;
}

}  // namespace

void apply_sound_window_rule(platform::Windows& windows, std::string dashboard_origin) {
  windows.on_view_created([origin = std::move(dashboard_origin)](const platform::WebViewWindow& window) {
    if (window.label != kSoundLabel) return;
    g_signal_connect(window.view, "script-dialog", G_CALLBACK(dismiss_script_dialog), nullptr);
    g_signal_connect(window.view, "print", G_CALLBACK(refuse_print), nullptr);
    g_signal_connect(window.view, "run-file-chooser", G_CALLBACK(cancel_file_chooser), nullptr);
    g_signal_connect(window.view, "run-color-chooser", G_CALLBACK(cancel_colour_chooser), nullptr);
    g_signal_connect(window.view, "authenticate", G_CALLBACK(cancel_authentication), nullptr);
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
