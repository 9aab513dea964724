// The dashboard's web notifications on the desktop: those of the main window's page show under the program's
// name and icon, and a click on one brings the main window to the front and tells the page (its notification's
// click event). The other windows' pages show none. Which origins may notify at all is the permission rule's
// (see page_permissions.h).
#pragma once

#include "platform/desktop_notifications.h"
#include "platform/windows.h"

#include <map>
#include <memory>

namespace app {

class DashboardNotifications {
 public:
  // For every window created from now on; both must outlive this object.
  DashboardNotifications(platform::Windows& windows, platform::DesktopNotifications& desktop);
  ~DashboardNotifications();
  DashboardNotifications(const DashboardNotifications&) = delete;
  DashboardNotifications& operator=(const DashboardNotifications&) = delete;

 private:
  struct Shown;

  static gboolean on_show(WebKitWebView* view, WebKitNotification* notification, gpointer self);
  static void on_closed_by_page(WebKitNotification* notification, gpointer self);
  void show(WebKitNotification* notification);
  void clicked(WebKitNotification* notification);
  void forget(WebKitNotification* notification);

  platform::Windows& windows_;
  platform::DesktopNotifications& desktop_;
  std::map<WebKitNotification*, std::unique_ptr<Shown>> shown_;
};

}  // namespace app
