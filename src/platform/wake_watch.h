// Tells when the computer woke from sleep (logind's PrepareForSleep on the system bus, when there is one) or
// the network came back (GIO's network monitor), so that work that waits on a timer can catch up.
#pragma once

#include "support/glib_owners.h"

#include <gio/gio.h>

#include <functional>

namespace platform {

class WakeWatch {
 public:
  // `woke` runs on the main context with a short description of what happened.
  explicit WakeWatch(std::function<void(const char* what)> woke);
  ~WakeWatch();
  WakeWatch(const WakeWatch&) = delete;
  WakeWatch& operator=(const WakeWatch&) = delete;

 private:
  static void on_system_bus(GObject*, GAsyncResult* result, gpointer self);
  static void on_prepare_for_sleep(GDBusConnection*, const char*, const char*, const char*, const char*,
                                   GVariant* parameters, gpointer self);
  static void on_network_changed(GNetworkMonitor* monitor, gboolean available, gpointer self);

  std::function<void(const char*)> woke_;
  support::GObjectPtr<GCancellable> cancellable_;
  support::GObjectPtr<GDBusConnection> system_bus_;
  guint sleep_subscription_ = 0;
  support::GObjectPtr<GNetworkMonitor> monitor_;
  gulong network_handler_ = 0;
  bool network_available_ = true;
};

}  // namespace platform
