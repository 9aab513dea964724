// Desktop notifications through the desktop's notification server (org.freedesktop.Notifications on the
// session bus), under the program's own name and icon, with a click and a dismissal reported back.
#pragma once

#include "support/glib_owners.h"

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace platform {

struct NotificationIdentity {
  std::string app_name;       // what the server shows as the sender
  std::string icon_name;      // the program's icon in the icon theme (its identifier)
  std::string desktop_entry;  // the program's desktop entry, without ".desktop"
  int icon_size = 0;          // the icon's pixels, shown when the theme has no such icon: RGBA, square
  std::vector<std::uint8_t> icon_rgba;
};

class DesktopNotifications {
 public:
  using Handle = unsigned;

  // On `bus` (the session bus), which must outlive this object. Main thread only.
  DesktopNotifications(GDBusConnection* bus, NotificationIdentity identity);
  ~DesktopNotifications();
  DesktopNotifications(const DesktopNotifications&) = delete;
  DesktopNotifications& operator=(const DesktopNotifications&) = delete;

  // Shows a notification. `clicked` runs when the user clicks it; `dismissed` once when the server closes it
  // (expired, dismissed, or after a click), not after close(). A server that cannot be reached shows nothing
  // and reports nothing.
  Handle show(const std::string& title, const std::string& body, std::function<void()> clicked,
              std::function<void()> dismissed);
  // Takes it off the screen; nothing when it is gone already.
  void close(Handle handle);

 private:
  struct Shown {
    std::uint32_t server_id = 0;  // 0 until the server has answered
    bool closing = false;         // closed before the server answered
    std::function<void()> clicked;
    std::function<void()> dismissed;
  };

  GVariant* notify_parameters(const std::string& title, const std::string& body) const;
  static void on_notified(GObject* bus, GAsyncResult* result, gpointer data);
  void notified(Handle handle, std::uint32_t server_id);
  static void on_signal(GDBusConnection*, const char*, const char*, const char*, const char* signal,
                        GVariant* parameters, gpointer self);
  void signalled(const char* signal, GVariant* parameters);
  void close_on_server(std::uint32_t server_id) const;
  std::map<Handle, Shown>::iterator find_server_id(std::uint32_t server_id);

  GDBusConnection* bus_;
  NotificationIdentity identity_;
  support::GObjectPtr<GCancellable> cancellable_;
  guint subscription_ = 0;
  Handle last_handle_ = 0;
  std::map<Handle, Shown> shown_;
};

}  // namespace platform
