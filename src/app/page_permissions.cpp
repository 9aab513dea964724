#include "app/page_permissions.h"

#include "app/permission_rule.h"
#include "commands/window_labels.h"
#include "platform/webkit_owners.h"
#include "support/callback_guard.h"
#include "support/glib_owners.h"

#include <memory>

namespace app {
namespace {

// Whose requests a view's handlers decide.
struct ViewPermissions {
  std::string window;
  std::string dashboard_origin;
};

PermissionKind kind_of(WebKitPermissionRequest* request) {
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return PermissionKind::notifications;
  if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return PermissionKind::geolocation;
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    if (webkit_user_media_permission_is_for_display_device(media)) return PermissionKind::screen;
    if (webkit_user_media_permission_is_for_video_device(media)) return PermissionKind::camera;
    return PermissionKind::microphone;
  }
  if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) return PermissionKind::device_info;
  if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return PermissionKind::clipboard_read;
  if (WEBKIT_IS_POINTER_LOCK_PERMISSION_REQUEST(request)) return PermissionKind::pointer_lock;
  if (WEBKIT_IS_MEDIA_KEY_SYSTEM_PERMISSION_REQUEST(request)) return PermissionKind::media_keys;
  if (WEBKIT_IS_WEBSITE_DATA_ACCESS_PERMISSION_REQUEST(request)) return PermissionKind::storage_access;
  return PermissionKind::other;
}

// The origin of the page the view shows, serialised; null when it has none.
support::GCharPtr page_origin(WebKitWebView* web_view) {
  const char* address = webkit_web_view_get_uri(web_view);
  if (!address) return nullptr;
  const platform::SecurityOriginPtr origin(webkit_security_origin_new_for_uri(address));
  return support::GCharPtr(webkit_security_origin_to_string(origin.get()));
}

// A request does not say which document asks. The engine asks only for a top-level document, or one of its
// origin (it refuses frames of other origins itself), and only on the user's gesture: the page shown asks.
gboolean on_request(WebKitWebView* web_view, WebKitPermissionRequest* request, gpointer data) {
  const auto& view = *static_cast<const ViewPermissions*>(data);
  const auto origin = page_origin(web_view);
  const PermissionAsk ask{kind_of(request), view.window,
                          origin ? std::optional<std::string_view>(origin.get()) : std::nullopt};
  const bool allowed = allows(ask, view.dashboard_origin);
  const std::string kind(describe(ask.kind));
  g_debug("%s for the %s window's page: %s", kind.c_str(), view.window.c_str(), allowed ? "allowed" : "denied");
  if (allowed) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  return TRUE;
}

// navigator.permissions.query: the same rule, with the origin the engine gives (the top-level page's, also for a
// frame: a frame of another origin hears the page's answer, though the engine refuses it notifications).
gboolean on_query(WebKitWebView*, WebKitPermissionStateQuery* query, gpointer data) {
  const auto& view = *static_cast<const ViewPermissions*>(data);
  const support::GCharPtr origin(
      webkit_security_origin_to_string(webkit_permission_state_query_get_security_origin(query)));
  const PermissionAsk ask{permission_kind_named(webkit_permission_state_query_get_name(query)), view.window,
                          origin ? std::optional<std::string_view>(origin.get()) : std::nullopt};
  webkit_permission_state_query_finish(
      query, allows(ask, view.dashboard_origin) ? WEBKIT_PERMISSION_STATE_GRANTED : WEBKIT_PERMISSION_STATE_DENIED);
  return TRUE;
}

// When a web process starts, the engine learns the origins that may show notifications.
void on_initialize_notifications(WebKitWebContext* context, gpointer data) {
  const auto& dashboard_origin = *static_cast<const std::string*>(data);
  const PermissionAsk ask{PermissionKind::notifications, commands::kMainLabel, dashboard_origin};
  GList* allowed = nullptr;
  if (allows(ask, dashboard_origin)) {
    allowed = g_list_prepend(allowed, webkit_security_origin_new_for_uri(dashboard_origin.c_str()));
  }
  webkit_web_context_initialize_notification_permissions(context, allowed, nullptr);
  g_list_free_full(allowed, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
}

}  // namespace

void install_page_permissions(const platform::WebEngine& engine, platform::Windows& windows,
                              std::string dashboard_origin) {
  g_signal_connect_data(
      engine.context(), "initialize-notification-permissions",
      G_CALLBACK(support::guarded<&on_initialize_notifications>), new std::string(dashboard_origin),
      +[](gpointer data, GClosure*) { delete static_cast<std::string*>(data); }, GConnectFlags(0));
  windows.on_view_created([dashboard_origin](const platform::WebViewWindow& window) {
    auto* view = support::keep_with(window.view, "velmora-permissions",
                                    std::make_unique<ViewPermissions>(ViewPermissions{window.label, dashboard_origin}));
    g_signal_connect(window.view, "permission-request", G_CALLBACK(support::guarded<&on_request>), view);
    g_signal_connect(window.view, "query-permission-state", G_CALLBACK(support::guarded<&on_query>), view);
  });
}

}  // namespace app
