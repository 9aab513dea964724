/*
 * Sets up every window's behaviour through handlers registered on the windows registry before any
 * window exists: context menus (told whether the channel is "dev"), keys, spelling after the main
 * view's first load, page permissions and notifications. Only the two notification objects are
 * returned; the rest live in those handlers. The dashboard notifications hold the desktop
 * notifications by reference, so the returned struct must keep both alive.
 */
#include "app/window_behaviour.h"

#include "app/main_window_keys.h"
#include "app/main_window_menu.h"
#include "app/page_permissions.h"
#include "app/spelling.h"
#include "app/window_icon.h"
#include "commands/window_labels.h"
#include "support/config_directory.h"

namespace app {
namespace {

platform::NotificationIdentity notification_identity(const AppContext& context) {
  // The same window title and icon pixels the windows and tray use describe the program to the
  // notification service.
  return {commands::window_title(context.channel), context.identifier, context.identifier, kWindowIconSize,
          window_icon().rgba};
}

}  // namespace

std::unique_ptr<WindowBehaviour> install_window_behaviour(const AppContext& context, const platform::WebEngine& engine,
                                                          platform::Windows& windows,
                                                          platform::Application& application) {
  install_context_menus(windows, context.channel.channel == "dev");
  install_window_keys(
      windows, [&application] { application.quit(); }, support::app_config_directory(context.identifier));
  // Captures the engine's context by value rather than `engine`; each main-window view that is
  // created schedules its own spelling check.
  windows.on_view_created([context = engine.context()](const platform::WebViewWindow& window) {
    if (window.label == commands::kMainLabel) check_spelling_after_first_load(context, window.view);
  });
  install_page_permissions(engine, windows, context.channel.app_url);
  auto behaviour = std::make_unique<WindowBehaviour>();
  behaviour->desktop_notifications = std::make_unique<platform::DesktopNotifications>(
      g_application_get_dbus_connection(G_APPLICATION(application.gtk())), notification_identity(context));
  // Built after desktop_notifications, which it refers to; because it is declared later in
  // WindowBehaviour, it is also destroyed first.
  behaviour->dashboard_notifications =
      std::make_unique<DashboardNotifications>(windows, *behaviour->desktop_notifications);
  return behaviour;
}

}  // namespace app
