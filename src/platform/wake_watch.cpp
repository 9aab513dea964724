/*
 * Reports two kinds of catching-up events through `woke_`: a wake from sleep, and the network
 * becoming available again. The constructor connects to the default network monitor and starts an
 * asynchronous fetch of the system bus. That fetch is tied to `cancellable_`; when it succeeds,
 * `on_system_bus` subscribes to logind's PrepareForSleep. The destructor cancels the fetch before
 * dropping the subscription and the signal handler. `network_available_` holds the last known
 * state, so only a change from unavailable to available counts.
 */
#include "platform/wake_watch.h"

#include "support/callback_guard.h"

namespace platform {

WakeWatch::WakeWatch(std::function<void(const char* what)> woke)
    : woke_(std::move(woke)), cancellable_(support::adopt(g_cancellable_new())) {
  // No system bus (a container, the tests): only the network monitor is watched.
  g_bus_get(G_BUS_TYPE_SYSTEM, cancellable_.get(), support::guarded<&on_system_bus>, this);
  monitor_ = support::retain(g_network_monitor_get_default());
  if (monitor_) {
    // Seeding with the current state keeps a first "network-changed" while already online from
    // being reported as a return.
    network_available_ = g_network_monitor_get_network_available(monitor_.get());
    network_handler_ =
        g_signal_connect(monitor_.get(), "network-changed", G_CALLBACK(support::guarded<&on_network_changed>), this);
  }
}

WakeWatch::~WakeWatch() {
  // A still-pending fetch then finishes with CANCELLED, and `on_system_bus` returns without using
  // `self`.
  g_cancellable_cancel(cancellable_.get());
  if (sleep_subscription_) g_dbus_connection_signal_unsubscribe(system_bus_.get(), sleep_subscription_);
  if (network_handler_) g_signal_handler_disconnect(monitor_.get(), network_handler_);
}

void WakeWatch::on_system_bus(GObject*, GAsyncResult* result, gpointer self) {
  support::GErrorOut error;
  GDBusConnection* bus = g_bus_get_finish(result, error.out());
  if (!bus) {
    // Cancelled means the watch is gone: it may not be touched.
    if (!g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
      g_debug("no system bus: %s", error.get()->message);
    }
    return;
  }
  auto* watch = static_cast<WakeWatch*>(self);
  watch->system_bus_ = support::adopt(bus);
  watch->sleep_subscription_ = g_dbus_connection_signal_subscribe(
      bus, "org.freedesktop.login1", "org.freedesktop.login1.Manager", "PrepareForSleep", "/org/freedesktop/login1",
      nullptr, G_DBUS_SIGNAL_FLAGS_NONE, support::guarded<&on_prepare_for_sleep>, watch, nullptr);
}

void WakeWatch::on_prepare_for_sleep(GDBusConnection*, const char*, const char*, const char*, const char*,
                                     GVariant* parameters, gpointer self) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) return;
  gboolean going_to_sleep = FALSE;
  g_variant_get(parameters, "(b)", &going_to_sleep);
  if (going_to_sleep) return;  // the wake is the same signal with false
  static_cast<WakeWatch*>(self)->woke_("woke from sleep");
}

void WakeWatch::on_network_changed(GNetworkMonitor*, gboolean available, gpointer self) {
  auto* watch = static_cast<WakeWatch*>(self);
  // A previous false and a new true give a report; true followed by true gives none.
  const bool came_back = available && !watch->network_available_;
  watch->network_available_ = available;
  if (!came_back) return;
  watch->woke_("the network came back");
}

}  // namespace platform
