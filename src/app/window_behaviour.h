// The main window as a desktop program's window rather than a bare browser view: its context menu, its keys and
// remembered zoom, spelling, the pages' permissions, and the dashboard's notifications.
#pragma once

#include "app/app_context.h"
#include "app/dashboard_notifications.h"
#include "platform/application.h"
#include "platform/desktop_notifications.h"
#include "platform/web_engine.h"
#include "platform/windows.h"

#include <memory>

namespace app {

struct WindowBehaviour {
  std::unique_ptr<platform::DesktopNotifications> desktop_notifications;
  std::unique_ptr<DashboardNotifications> dashboard_notifications;
};

// Before the first window is created; everything given must outlive the result.
std::unique_ptr<WindowBehaviour> install_window_behaviour(const AppContext& context, const platform::WebEngine& engine,
                                                          platform::Windows& windows,
                                                          platform::Application& application);

}  // namespace app
