#include "platform/web_engine.h"

#include "platform/assets.h"
#include "support/callback_guard.h"

#include <memory>
#include <string_view>

namespace platform {
namespace {

void finish_with_bytes(WebKitURISchemeRequest* request, const std::string& content, const std::string& mime) {
  auto stream = support::adopt(g_memory_input_stream_new_from_data(g_memdup2(content.data(), content.size()),
                                                                   static_cast<gssize>(content.size()), g_free));
  auto response = support::adopt(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(content.size())));
  webkit_uri_scheme_response_set_content_type(response.get(), mime.c_str());
  webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// Bounds for a dashboard left open for days. Past the conservative share of the limit the engine frees caches,
// past the strict share it frees all it can, and a web process above the kill share is ended; the windows then
// reload (a web process that ends is recovered). The dashboard page needs about 150 MiB.
struct PressureBounds {
  guint limit_mib;
  double conservative, strict, kill;
};
constexpr PressureBounds kWebProcessBounds{1024, 0.33, 0.5, 2.0};   // ended above 2 GiB
constexpr PressureBounds kNetworkProcessBounds{256, 0.33, 0.5, 0};  // never ended: it holds every load

MemoryPressureSettingsPtr pressure_settings(const PressureBounds& bounds) {
  MemoryPressureSettingsPtr settings(webkit_memory_pressure_settings_new());
  webkit_memory_pressure_settings_set_memory_limit(settings.get(), bounds.limit_mib);
  // Thresholds are set upwards from the defaults (0.33, 0.5, 0): each must stay above the one below it.
  webkit_memory_pressure_settings_set_kill_threshold(settings.get(), bounds.kill);
  webkit_memory_pressure_settings_set_strict_threshold(settings.get(), bounds.strict);
  webkit_memory_pressure_settings_set_conservative_threshold(settings.get(), bounds.conservative);
  return settings;
}

// The settings of a background-audio view: its own object, so that nothing here reaches another view. A hidden
// page's timers are otherwise aligned to one second (9 ticks of a 10 ms interval in 3 s, measured), which starves
// any audio the page produces in chunks.
support::GObjectPtr<WebKitSettings> background_audio_settings() {
  auto settings = support::adopt(webkit_settings_new());
  const FeatureListPtr features(webkit_settings_get_all_features());
  for (gsize i = 0; i < webkit_feature_list_get_length(features.get()); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features.get(), i);
    if (std::string_view(webkit_feature_get_identifier(feature)) == "HiddenPageDOMTimerThrottling") {
      webkit_settings_set_feature_enabled(settings.get(), feature, FALSE);
    }
  }
  return settings;
}

}  // namespace

WebEngine::WebEngine(const std::string& data_directory, const std::string& cache_directory) {
  // The network process takes its settings when the data manager starts it: set them first.
  auto network_pressure = pressure_settings(kNetworkProcessBounds);
  webkit_website_data_manager_set_memory_pressure_settings(network_pressure.get());
  auto data = support::adopt(webkit_website_data_manager_new("base-data-directory", data_directory.c_str(),
                                                             "base-cache-directory", cache_directory.c_str(), nullptr));
  auto web_pressure = pressure_settings(kWebProcessBounds);
  context_ = support::adopt(WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data.get(),
                                                            "memory-pressure-settings", web_pressure.get(), nullptr)));
  webkit_web_context_set_cache_model(context_.get(), WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);

  // Both schemes are secure (https pages may call them without mixed-content blocking) and CORS-enabled
  // (the bridge answers cross-origin calls with the caller's exact origin).
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_.get());
  for (const char* scheme : {kAppScheme, kIpcScheme}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
  webkit_web_context_register_uri_scheme(context_.get(), kAppScheme, serve_asset, this, nullptr);
  webkit_web_context_register_uri_scheme(context_.get(), kIpcScheme, serve_ipc, this, nullptr);

  const std::string bridge(bridge_script());
  bridge_script_.reset(webkit_user_script_new(bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                              WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
  const std::string channel(bridge_channel_script());
  channel_script_.reset(webkit_user_script_new_for_world(channel.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kChannelWorld,
                                                         nullptr, nullptr));
}

support::GObjectPtr<WebKitUserContentManager> WebEngine::new_content_manager() const {
  auto content = support::adopt(webkit_user_content_manager_new());
  webkit_user_content_manager_add_script(content.get(), bridge_script_.get());
  webkit_user_content_manager_add_script(content.get(), channel_script_.get());
  // Only the channel's own world can reach the handler: not the page, not any frame.
  webkit_user_content_manager_register_script_message_handler_with_reply(content.get(), kChannelHandler, kChannelWorld);
  return content;
}

namespace {

// Whose messages a content manager carries. The view pointer clears itself when the view goes.
struct ChannelSender {
  const WebEngine* engine;
  WebKitWebView* view;
};

// The message's text: the channel sends strings only; anything else reads as no message at all.
std::string message_text(JSCValue* message) {
  if (!message || !jsc_value_is_string(message)) return {};
  support::GBytesPtr bytes(jsc_value_to_string_as_bytes(message));
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
  return std::string(data ? data : "", size);
}

}  // namespace

void WebEngine::listen_to_channel(WebKitUserContentManager* content, WebKitWebView* view) const {
  auto* sender = new ChannelSender{this, view};
  g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&sender->view));
  const std::string signal = std::string("script-message-with-reply-received::") + kChannelHandler;
  g_signal_connect_data(
      content, signal.c_str(), G_CALLBACK(on_channel_message), sender,
      +[](gpointer data, GClosure*) {
        auto* sender = static_cast<ChannelSender*>(data);
        if (sender->view) {
          g_object_remove_weak_pointer(G_OBJECT(sender->view), reinterpret_cast<gpointer*>(&sender->view));
        }
        delete sender;
      },
      GConnectFlags(0));
}

gboolean WebEngine::on_channel_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                       gpointer data) {
  const auto* sender = static_cast<const ChannelSender*>(data);
  const WebEngine* engine = sender->engine;
  if (!sender->view || !engine->message_handler_) return FALSE;  // the page hears "no answer"
  // The bridge answers every message itself, failures included; this guard only keeps the program alive.
  support::guard_void("the message channel",
                      [&] { engine->message_handler_(sender->view, message_text(message), reply); });
  return TRUE;
}

WebKitWebView* WebEngine::create_web_view(bool background_audio) const {
  // No "related-view": a related view would share that view's web process (and take its context, content
  // manager, settings and policies, which the engine then refuses to have set beside it).
  auto content = new_content_manager();
  WebKitWebView* view = nullptr;
  if (!background_audio) {
    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(), "user-content-manager",
                                        content.get(), nullptr));
  } else {
    // Both are fixed when the view is made: the autoplay policy is a construct-only property.
    auto policies =
        support::adopt(webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr));
    auto settings = background_audio_settings();
    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(), "user-content-manager",
                                        content.get(), "website-policies", policies.get(), "settings", settings.get(),
                                        nullptr));
  }
  listen_to_channel(content.get(), view);
  return view;
}

void WebEngine::serve_asset(WebKitURISchemeRequest* request, gpointer self) {
  bool finished = false;
  support::guard_void(
      "the page scheme", [&] { serve_asset_now(request, self, finished); },
      [&] {
        if (finished) return;
        support::GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "the page could not be served"));
        webkit_uri_scheme_request_finish_error(request, error.get());
      });
}

void WebEngine::serve_asset_now(WebKitURISchemeRequest* request, gpointer, bool& finished) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto asset = find_asset(path ? path : "");
  if (!asset) {
    support::GErrorPtr error(g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such page: %s", path ? path : ""));
    finished = true;
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  finished = true;
  finish_with_bytes(request, asset->content, asset->mime_type);
}

void WebEngine::serve_ipc(WebKitURISchemeRequest* request, gpointer self) {
  auto* engine = static_cast<WebEngine*>(self);
  if (engine->ipc_handler_) {
    // The bridge answers every request itself, failures included; this guard only keeps the program alive.
    support::guard_void("the command scheme", [&] { engine->ipc_handler_(request); });
    return;
  }
  support::GErrorPtr error(
      g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED, "the command bridge is not ready"));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

}  // namespace platform
