#include "app/dashboard_notifications.h"

#include "commands/window_labels.h"
#include "support/callback_guard.h"
#include "support/glib_owners.h"

namespace app {

// A notification on the desktop, held until it closes on either side.
struct DashboardNotifications::Shown {
  support::GObjectPtr<WebKitNotification> notification;
  gulong closed_handler = 0;
  platform::DesktopNotifications::Handle handle = 0;
};

DashboardNotifications::DashboardNotifications(platform::Windows& windows, platform::DesktopNotifications& desktop)
    : windows_(windows), desktop_(desktop) {
  windows_.on_view_created([this](const platform::WebViewWindow& window) {
    if (window.label == commands::kMainLabel) {
      g_signal_connect(window.view, "show-notification", G_CALLBACK(on_show), this);
    } else {
      // Handled by showing nothing: a page nobody sees has nothing to tell the user.
      g_signal_connect(window.view, "show-notification",
                       G_CALLBACK(+[](WebKitWebView*, WebKitNotification*, gpointer) -> gboolean { return TRUE; }),
                       nullptr);
    }
  });
}

DashboardNotifications::~DashboardNotifications() {
  for (auto& [notification, shown] : shown_) {
    g_signal_handler_disconnect(notification, shown->closed_handler);
    desktop_.close(shown->handle);
  }
}

gboolean DashboardNotifications::on_show(WebKitWebView*, WebKitNotification* notification, gpointer self) {
  // TRUE either way: the engine's own way of showing it would not carry our name and icon.
  support::guard_void("showing a notification",
                      [&] { static_cast<DashboardNotifications*>(self)->show(notification); });
  return TRUE;
}

void DashboardNotifications::show(WebKitNotification* notification) {
  if (shown_.count(notification)) return;
  auto shown = std::make_unique<Shown>();
  shown->notification = support::retain(notification);
  shown->closed_handler = g_signal_connect(notification, "closed", G_CALLBACK(on_closed_by_page), this);
  const char* title = webkit_notification_get_title(notification);
  const char* body = webkit_notification_get_body(notification);
  shown->handle = desktop_.show(
      title ? title : "", body ? body : "", [this, notification] { clicked(notification); },
      [this, notification] {
        // Gone from the desktop: the page hears its close event.
        auto found = shown_.find(notification);
        if (found == shown_.end()) return;
        const auto keep = support::retain(notification);
        forget(notification);
        webkit_notification_close(keep.get());
      });
  shown_.emplace(notification, std::move(shown));
}

void DashboardNotifications::clicked(WebKitNotification* notification) {
  if (!shown_.count(notification)) return;
  windows_.bring_to_front(commands::kMainLabel);
  webkit_notification_clicked(notification);
}

// The page closed it, or the engine replaced it with another of the same tag.
void DashboardNotifications::on_closed_by_page(WebKitNotification* notification, gpointer self) {
  support::guard_void("a notification closed", [&] {
    auto& notifications = *static_cast<DashboardNotifications*>(self);
    auto found = notifications.shown_.find(notification);
    if (found == notifications.shown_.end()) return;
    notifications.desktop_.close(found->second->handle);
    notifications.forget(notification);
  });
}

void DashboardNotifications::forget(WebKitNotification* notification) {
  auto found = shown_.find(notification);
  if (found == shown_.end()) return;
  g_signal_handler_disconnect(notification, found->second->closed_handler);
  shown_.erase(found);  // drops our reference last
}

}  // namespace app
