// The one web engine context shared by every window: our URI schemes, the page-side bridge scripts and the top
// frame's message channel, and the persistent website data of the dashboard.
#pragma once

#include "platform/webkit_owners.h"
#include "support/glib_owners.h"

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

namespace platform {

inline constexpr const char* kAppScheme = "velmora-app";  // embedded pages: velmora-app://localhost/index.html
inline constexpr const char* kIpcScheme = "velmora-ipc";  // command calls: velmora-ipc://localhost/<command>
inline constexpr const char* kLocalHost = "localhost";
inline constexpr const char* kLocalOrigin = "velmora-app://localhost";
inline constexpr const char* kStartPageUrl = "velmora-app://localhost/index.html";
// The script world of the program's end of the message channel, and its handler's name there.
inline constexpr const char* kChannelWorld = "velmora-bridge";
inline constexpr const char* kChannelHandler = "velmora";

class WebEngine {
 public:
  using RequestHandler = std::function<void(WebKitURISchemeRequest*)>;
  // A message on a view's channel, as its text ("" when it was not a string: no message of ours); the handler
  // takes the reply (a reference of its own to answer later). The engine's script value of the message is read
  // while the engine hands it over and never goes further.
  using MessageHandler =
      std::function<void(WebKitWebView* view, const std::string& message, WebKitScriptMessageReply* reply)>;

  // Website data and cache live under the given directories. Must be created before any web view.
  WebEngine(const std::string& data_directory, const std::string& cache_directory);
  WebEngine(const WebEngine&) = delete;
  WebEngine& operator=(const WebEngine&) = delete;

  // Who answers the command bridge's requests.
  void set_ipc_handler(RequestHandler handler) { ipc_handler_ = std::move(handler); }
  void set_message_handler(MessageHandler handler) { message_handler_ = std::move(handler); }

  // A new web view on the shared context, with the bridge script injected into all its frames and a message
  // channel of its own in its top frame: its content manager is its own, so a message names its view. Each view
  // runs its pages in a web process of its own (none is related to another): a page that waits on a dialog,
  // hangs, crashes or is ended for its memory stops no other view's page. With `background_audio`, its page is
  // one nobody looks at or clicks that plays sound: media and Web Audio start without a user gesture, and its
  // timers are not slowed down while it is hidden. Other views keep the engine's defaults (sound waits for a
  // gesture; hidden pages are throttled).
  WebKitWebView* create_web_view(bool background_audio = false) const;

  // The shared context, for what concerns all views (downloads).
  WebKitWebContext* context() const { return context_.get(); }

 private:
  static void serve_asset(WebKitURISchemeRequest* request, gpointer self);
  static void serve_asset_now(WebKitURISchemeRequest* request, gpointer self, bool& finished);
  static void serve_ipc(WebKitURISchemeRequest* request, gpointer self);
  support::GObjectPtr<WebKitUserContentManager> new_content_manager() const;
  void listen_to_channel(WebKitUserContentManager* content, WebKitWebView* view) const;
  static gboolean on_channel_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                     gpointer sender);

  support::GObjectPtr<WebKitWebContext> context_;
  UserScriptPtr bridge_script_;
  UserScriptPtr channel_script_;
  RequestHandler ipc_handler_;
  MessageHandler message_handler_;
};

}  // namespace platform
