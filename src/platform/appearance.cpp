#include "platform/appearance.h"

#include "support/callback_guard.h"

#include <gtk/gtk.h>

#include <cstring>

namespace platform {
namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";
constexpr int kReadTimeoutMs = 2000;  // a portal that never answers leaves GTK's default, and holds nothing up

// Unwraps variants (Read answers a variant holding a variant) down to a uint32.
std::optional<std::uint32_t> uint32_in(GVariant* value) {
  support::GVariantPtr current = support::retain(value);
  while (g_variant_is_of_type(current.get(), G_VARIANT_TYPE_VARIANT)) {
    current.reset(g_variant_get_variant(current.get()));
  }
  if (!g_variant_is_of_type(current.get(), G_VARIANT_TYPE_UINT32)) return std::nullopt;
  return g_variant_get_uint32(current.get());
}

std::optional<std::uint32_t> answered_value(GVariant* reply) {
  if (!g_variant_is_of_type(reply, G_VARIANT_TYPE_TUPLE) || g_variant_n_children(reply) == 0) return std::nullopt;
  return uint32_in(support::adopt(g_variant_get_child_value(reply, 0)).get());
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

}  // namespace

std::optional<bool> prefer_dark_for(std::optional<std::uint32_t> color_scheme) {
  if (color_scheme == 1u) return true;
  if (color_scheme == 2u) return false;
  return std::nullopt;
}

void follow_desktop_appearance() {
  // Kept until the process ends and never destroyed, so nothing of it runs at exit.
  static const ColorSchemeWatch* const watch = watch_color_scheme(&apply_to_gtk).release();
  static_cast<void>(watch);
}

std::unique_ptr<ColorSchemeWatch> watch_color_scheme(ColorSchemeWatch::Changed changed) {
  support::GCharPtr address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!address) return nullptr;  // no session bus: GTK's default
  return std::make_unique<ColorSchemeWatch>(address.get(), std::move(changed));
}

// A connection of our own, as the application's is its GApplication's to open when it registers its name; and,
// unlike the shared one, a connection made this way does not end the program when the bus goes away.
ColorSchemeWatch::ColorSchemeWatch(const std::string& bus_address, Changed changed)
    : changed_(std::move(changed)), cancellable_(support::adopt(g_cancellable_new())) {
  g_dbus_connection_new_for_address(bus_address.c_str(),
                                    static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                      G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                    nullptr, cancellable_.get(), support::guarded<&on_connected>, this);
}

ColorSchemeWatch::~ColorSchemeWatch() {
  g_cancellable_cancel(cancellable_.get());
  if (subscription_) g_dbus_connection_signal_unsubscribe(bus_.get(), subscription_);
  if (bus_) g_dbus_connection_close(bus_.get(), nullptr, nullptr, nullptr);
}

void ColorSchemeWatch::on_connected(GObject*, GAsyncResult* result, gpointer self) {
  support::GErrorOut error;
  GDBusConnection* bus = g_dbus_connection_new_for_address_finish(result, error.out());
  // No bus to reach keeps GTK's default; cancelled means the watch is gone and may not be touched.
  if (!bus) return;
  auto* watch = static_cast<ColorSchemeWatch*>(self);
  watch->bus_ = support::adopt(bus);
  // Subscribed before the Read on the same connection: a change the portal makes after answering comes after
  // the answer, and one it made before is already in the answer.
  watch->subscription_ = g_dbus_connection_signal_subscribe(bus, kPortalName, kSettingsInterface, "SettingChanged",
                                                            kPortalPath, kNamespace, G_DBUS_SIGNAL_FLAGS_NONE,
                                                            support::guarded<&on_setting_changed>, watch, nullptr);
  g_dbus_connection_call(bus, kPortalName, kPortalPath, kSettingsInterface, "Read",
                         g_variant_new("(ss)", kNamespace, kKey), nullptr, G_DBUS_CALL_FLAGS_NONE, kReadTimeoutMs,
                         watch->cancellable_.get(), support::guarded<&on_read>, watch);
}

void ColorSchemeWatch::on_read(GObject* bus, GAsyncResult* result, gpointer self) {
  support::GErrorOut error;
  auto reply = support::adopt(g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, error.out()));
  if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;  // the watch is gone
  static_cast<ColorSchemeWatch*>(self)->changed_(reply ? answered_value(reply.get()) : std::nullopt);
}

// SettingChanged(namespace, key, value): only our key counts.
void ColorSchemeWatch::on_setting_changed(GDBusConnection*, const char*, const char*, const char*, const char*,
                                          GVariant* parameters, gpointer self) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
  const char* name_space = nullptr;
  const char* key = nullptr;
  GVariant* value = nullptr;
  g_variant_get(parameters, "(&s&s@v)", &name_space, &key, &value);
  const support::GVariantPtr owned(value);
  if (std::strcmp(name_space, kNamespace) != 0 || std::strcmp(key, kKey) != 0) return;
  static_cast<ColorSchemeWatch*>(self)->changed_(uint32_in(value));
}

}  // namespace platform
