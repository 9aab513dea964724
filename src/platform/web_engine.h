// The one web engine context shared by every window: our URI schemes, the page-side bridge script,
// and the persistent website data of the dashboard.
#pragma once

#include "support/glib_owners.h"

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

namespace platform {

inline constexpr const char* kAppScheme = "velmora-app";  // embedded pages: velmora-app://localhost/index.html
inline constexpr const char* kIpcScheme = "velmora-ipc";  // command calls: velmora-ipc://localhost/<command>
inline constexpr const char* kLocalHost = "localhost";
inline constexpr const char* kLocalOrigin = "velmora-app://localhost";
inline constexpr const char* kStartPageUrl = "velmora-app://localhost/index.html";

class WebEngine {
 public:
  using RequestHandler = std::function<void(WebKitURISchemeRequest*)>;

  // Website data and cache live under the given directories. Must be created before any web view.
  WebEngine(const std::string& data_directory, const std::string& cache_directory);
  WebEngine(const WebEngine&) = delete;
  WebEngine& operator=(const WebEngine&) = delete;

  // Who answers the command bridge's requests.
  void set_ipc_handler(RequestHandler handler) { ipc_handler_ = std::move(handler); }

  // A new web view on the shared context, with the bridge script injected into all its frames. With a
  // `related` view, the new one shares its web process instead of starting one of its own. With
  // `background_audio`, its page is one nobody looks at or clicks that plays sound: media and Web Audio start
  // without a user gesture, and its timers are not slowed down while it is hidden. Other views keep the
  // engine's defaults (sound waits for a gesture; hidden pages are throttled).
  WebKitWebView* create_web_view(WebKitWebView* related = nullptr, bool background_audio = false) const;

  // The shared context, for what concerns all views (downloads).
  WebKitWebContext* context() const { return context_.get(); }

 private:
  static void serve_asset(WebKitURISchemeRequest* request, gpointer self);
  static void serve_asset_now(WebKitURISchemeRequest* request, gpointer self, bool& finished);
  static void serve_ipc(WebKitURISchemeRequest* request, gpointer self);

  support::GObjectPtr<WebKitWebContext> context_;
  support::GObjectPtr<WebKitUserContentManager> content_;
  RequestHandler ipc_handler_;
};

}  // namespace platform
