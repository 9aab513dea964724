#include "platform/appearance.h"

#include "platform/main_thread.h"
#include "support/callback_guard.h"

#include <dbus/dbus.h>
#include <gtk/gtk.h>

#include <cstring>
#include <memory>
#include <thread>

namespace platform {
namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";
constexpr int kReadTimeoutMs = 2000;  // a portal that never answers must not hold anything up

struct ConnectionClose {
  void operator()(DBusConnection* connection) const {
    dbus_connection_close(connection);
    dbus_connection_unref(connection);
  }
};
using Connection = std::unique_ptr<DBusConnection, ConnectionClose>;

struct MessageUnref {
  void operator()(DBusMessage* message) const { dbus_message_unref(message); }
};
using Message = std::unique_ptr<DBusMessage, MessageUnref>;

// Unwraps variants (Read answers a variant holding a variant) down to a uint32.
std::optional<std::uint32_t> read_uint32(DBusMessageIter* iter) {
  while (dbus_message_iter_get_arg_type(iter) == DBUS_TYPE_VARIANT) {
    DBusMessageIter inner;
    dbus_message_iter_recurse(iter, &inner);
    *iter = inner;
  }
  if (dbus_message_iter_get_arg_type(iter) != DBUS_TYPE_UINT32) return std::nullopt;
  dbus_uint32_t value = 0;
  dbus_message_iter_get_basic(iter, &value);
  return value;
}

std::optional<std::uint32_t> read_color_scheme(DBusConnection* connection) {
  Message call(dbus_message_new_method_call(kPortalName, kPortalPath, kSettingsInterface, "Read"));
  if (!call) return std::nullopt;
  const char* name_space = kNamespace;
  const char* key = kKey;
  dbus_message_append_args(call.get(), DBUS_TYPE_STRING, &name_space, DBUS_TYPE_STRING, &key, DBUS_TYPE_INVALID);
  DBusError error;
  dbus_error_init(&error);
  Message reply(dbus_connection_send_with_reply_and_block(connection, call.get(), kReadTimeoutMs, &error));
  dbus_error_free(&error);
  if (!reply) return std::nullopt;
  DBusMessageIter iter;
  if (!dbus_message_iter_init(reply.get(), &iter)) return std::nullopt;
  return read_uint32(&iter);
}

// SettingChanged(namespace, key, value) for our key: its value; anything else: nothing.
std::optional<std::optional<std::uint32_t>> color_scheme_change(DBusMessage* message) {
  if (!dbus_message_is_signal(message, kSettingsInterface, "SettingChanged")) return std::nullopt;
  DBusMessageIter iter;
  if (!dbus_message_iter_init(message, &iter)) return std::nullopt;
  const char* strings[2] = {nullptr, nullptr};
  for (auto& text : strings) {
    if (dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_STRING) return std::nullopt;
    dbus_message_iter_get_basic(&iter, &text);
    dbus_message_iter_next(&iter);
  }
  if (std::strcmp(strings[0], kNamespace) != 0 || std::strcmp(strings[1], kKey) != 0) return std::nullopt;
  return read_uint32(&iter);
}

void apply_to_gtk(std::optional<std::uint32_t> color_scheme) {
  static const gboolean gtk_default = [] {
    gboolean value = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &value, nullptr);
    return value;
  }();
  const auto dark = prefer_dark_for(color_scheme);
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
               dark ? static_cast<gboolean>(*dark) : gtk_default, nullptr);
}

using Changed = std::function<void(std::optional<std::uint32_t>)>;

void report(const Changed& changed, std::optional<std::uint32_t> color_scheme) {
  post_to_main([changed, color_scheme] { changed(color_scheme); });
}

void watch(Connection connection, const Changed& changed) {
  DBusError error;
  dbus_error_init(&error);
  const std::string rule = std::string("type='signal',sender='") + kPortalName + "',path='" + kPortalPath +
                           "',interface='" + kSettingsInterface + "',member='SettingChanged',arg0='" + kNamespace + "'";
  dbus_bus_add_match(connection.get(), rule.c_str(), &error);
  dbus_error_free(&error);

  report(changed, read_color_scheme(connection.get()));
  // Blocks in the kernel until the bus has something for us: no polling, no wake-ups while nothing changes.
  while (dbus_connection_read_write(connection.get(), -1)) {
    while (Message message{dbus_connection_pop_message(connection.get())}) {
      if (auto change = color_scheme_change(message.get())) report(changed, *change);
    }
  }
}

}  // namespace

std::optional<bool> prefer_dark_for(std::optional<std::uint32_t> color_scheme) {
  if (color_scheme == 1u) return true;
  if (color_scheme == 2u) return false;
  return std::nullopt;
}

void follow_desktop_appearance() { watch_color_scheme(&apply_to_gtk); }

bool watch_color_scheme(std::function<void(std::optional<std::uint32_t>)> changed) {
  dbus_threads_init_default();
  DBusError error;
  dbus_error_init(&error);
  Connection connection(dbus_bus_get_private(DBUS_BUS_SESSION, &error));
  dbus_error_free(&error);
  if (!connection) return false;  // no session bus: GTK's default
  dbus_connection_set_exit_on_disconnect(connection.get(), FALSE);
  // The watcher thread reads what the bus sends; nothing it meets may end the program.
  std::thread([connection = std::move(connection), changed = std::move(changed)]() mutable {
    support::guard_void("the appearance watcher", [&] { watch(std::move(connection), changed); });
  }).detach();
  return true;
}

}  // namespace platform
