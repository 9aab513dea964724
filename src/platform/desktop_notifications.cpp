/*
 * Shows desktop notifications through the freedesktop Notifications service on D-Bus, and reports
 * clicks and closes back to callbacks given for each notification. show hands out a local handle
 * at once and sends Notify asynchronously. The server's id arrives later in on_notified, so shown_
 * maps each handle to that id, and a close requested earlier is marked and carried out once the id
 * comes. Signals from the service are matched to entries by server id. Without a bus, show only
 * hands out handles and records nothing, so no callback ever runs.
 */
#include "platform/desktop_notifications.h"

#include "support/callback_guard.h"

#include <utility>

namespace platform {
namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";

// Who is waiting for the server's answer to one Notify call.
struct Pending {
  DesktopNotifications* self;
  DesktopNotifications::Handle handle;
};

}  // namespace

DesktopNotifications::DesktopNotifications(GDBusConnection* bus, NotificationIdentity identity)
    : bus_(bus), identity_(std::move(identity)), cancellable_(support::adopt(g_cancellable_new())) {
  if (!bus_) return;
  // Subscribes to every signal of the service's interface at its path; signalled acts only on the
  // two it knows.
  subscription_ = g_dbus_connection_signal_subscribe(bus_, kService, kService, nullptr, kPath, nullptr,
                                                     G_DBUS_SIGNAL_FLAGS_NONE, on_signal, this, nullptr);
}

DesktopNotifications::~DesktopNotifications() {
  // Answers still on their way find the call cancelled and leave this object alone.
  g_cancellable_cancel(cancellable_.get());
  // subscription_ is nonzero only when the constructor had a bus to subscribe on.
  if (subscription_) g_dbus_connection_signal_unsubscribe(bus_, subscription_);
}

GVariant* DesktopNotifications::notify_parameters(const std::string& title, const std::string& body) const {
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE_STRING_ARRAY);
  // "default" is the click on the notification itself.
  g_variant_builder_add(&actions, "s", "default");
  // Actions come as key and label pairs; the empty string is the label of "default".
  g_variant_builder_add(&actions, "s", "");
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(identity_.desktop_entry.c_str()));
  const int size = identity_.icon_size;
  // The icon is attached only when the pixel buffer is exactly size by size RGBA. Size 48 needs
  // 48*48*4 = 9216 bytes; any other length sends no image.
  if (size > 0 && identity_.icon_rgba.size() == static_cast<std::size_t>(size) * size * 4) {
    GVariant* pixels =
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, identity_.icon_rgba.data(), identity_.icon_rgba.size(), 1);
    // The fields are width, height, row stride (4 bytes per pixel), alpha present, 8 bits per
    // sample and 4 channels.
    g_variant_builder_add(&hints, "{sv}", "image-data",
                          g_variant_new("(iiibii@ay)", size, size, size * 4, TRUE, 8, 4, pixels));
  }
  // A replaces id of 0 asks for a new notification, and a timeout of -1 leaves the duration to the
  // server.
  return g_variant_new("(susssasa{sv}i)", identity_.app_name.c_str(), 0u, identity_.icon_name.c_str(), title.c_str(),
                       body.c_str(), &actions, &hints, -1);
}

DesktopNotifications::Handle DesktopNotifications::show(const std::string& title, const std::string& body,
                                                        std::function<void()> clicked,
                                                        std::function<void()> dismissed) {
  // Handles count up from 1 and are handed out even when there is no bus.
  const Handle handle = ++last_handle_;
  if (!bus_) return handle;
  shown_[handle] = Shown{0, false, std::move(clicked), std::move(dismissed)};
  g_dbus_connection_call(bus_, kService, kPath, kService, "Notify", notify_parameters(title, body),
                         G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, cancellable_.get(),
                         support::guarded<&DesktopNotifications::on_notified>, new Pending{this, handle});
  return handle;
}

void DesktopNotifications::on_notified(GObject* bus, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  GError* raw_error = nullptr;
  auto reply = support::adopt(g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &raw_error));
  const support::GErrorPtr error(raw_error);
  if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;  // we are gone
  std::uint32_t server_id = 0;
  // A failed call leaves server_id at 0, which notified treats as nothing shown.
  if (reply) g_variant_get(reply.get(), "(u)", &server_id);
  pending->self->notified(pending->handle, server_id);
}

void DesktopNotifications::notified(Handle handle, std::uint32_t server_id) {
  auto found = shown_.find(handle);
  if (found == shown_.end()) return;
  if (server_id == 0) {  // no server, or it refused: nothing is shown, nothing will be reported
    shown_.erase(found);
    return;
  }
  // A close requested before the id arrived is carried out now that the id is known.
  if (found->second.closing) {
    close_on_server(server_id);
    shown_.erase(found);
    return;
  }
  found->second.server_id = server_id;
}

void DesktopNotifications::close(Handle handle) {
  auto found = shown_.find(handle);
  if (found == shown_.end()) return;
  if (found->second.server_id == 0) {
    found->second.closing = true;  // closed once the server says which one it is
    return;
  }
  close_on_server(found->second.server_id);
  shown_.erase(found);
}

void DesktopNotifications::close_on_server(std::uint32_t server_id) const {
  g_dbus_connection_call(bus_, kService, kPath, kService, "CloseNotification", g_variant_new("(u)", server_id), nullptr,
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
}

std::map<DesktopNotifications::Handle, DesktopNotifications::Shown>::iterator DesktopNotifications::find_server_id(
    std::uint32_t server_id) {
  // A linear scan over every entry, since shown_ is keyed by handle and not by server id.
  for (auto entry = shown_.begin(); entry != shown_.end(); ++entry) {
    if (entry->second.server_id == server_id) return entry;
  }
  return shown_.end();
}

void DesktopNotifications::on_signal(GDBusConnection*, const char*, const char*, const char*, const char* signal,
                                     GVariant* parameters, gpointer self) {
  support::guard_void("a notification signal",
                      [&] { static_cast<DesktopNotifications*>(self)->signalled(signal, parameters); });
}

void DesktopNotifications::signalled(const char* signal, GVariant* parameters) {
  const std::string_view name(signal ? signal : "");
  std::uint32_t server_id = 0;
  if (name == "ActionInvoked" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    const char* action = nullptr;
    g_variant_get(parameters, "(u&s)", &server_id, &action);
    // Id 0 is not looked up, because entries still waiting for their id hold 0 and must not match
    // a signal.
    auto found = server_id ? find_server_id(server_id) : shown_.end();
    // Only the "default" action, a click on the notification, runs the callback, and the entry
    // stays in shown_.
    if (found == shown_.end() || std::string_view(action) != "default") return;
    // Copied: what it runs may close the notification.
    const auto clicked = found->second.clicked;
    if (clicked) clicked();
  } else if (name == "NotificationClosed" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
    g_variant_get(parameters, "(uu)", &server_id, nullptr);
    auto found = server_id ? find_server_id(server_id) : shown_.end();
    if (found == shown_.end()) return;
    // The callback is moved out and the entry erased before it runs, so the callback may show or
    // close notifications without touching this entry.
    const auto dismissed = std::move(found->second.dismissed);
    shown_.erase(found);
    if (dismissed) dismissed();
  }
}

}  // namespace platform
