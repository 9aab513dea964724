#include "platform/appearance.h"

#include "main_loop.h"
#include "platform/render_fallback.h"
#include "support/glib_owners.h"
#include "test_files.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace platform {
namespace {

TEST(Appearance, PortalValueToPreferDark) {
  EXPECT_EQ(prefer_dark_for(1u), true);
  EXPECT_EQ(prefer_dark_for(2u), false);
  EXPECT_EQ(prefer_dark_for(0u), std::nullopt);            // no preference: GTK's default
  EXPECT_EQ(prefer_dark_for(3u), std::nullopt);            // a value from a newer portal
  EXPECT_EQ(prefer_dark_for(std::nullopt), std::nullopt);  // no portal
}

TEST(RenderGuard, OnlyX11WithTheNvidiaDriverAndNoChoiceOfTheUser) {
  struct Case {
    bool x11, nvidia, chose, disable;
  } cases[] = {
      {true, true, false, true},   {true, true, true, false},    {true, false, false, false},
      {false, true, false, false}, {false, false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(should_disable_dmabuf_renderer(c.x11, c.nvidia, c.chose), c.disable) << c.x11 << c.nvidia << c.chose;
  }
}

// A private session bus (a real dbus-daemon, listening in a directory of its own) with a stand-in portal served
// on the test's main context: the watcher reads the value at start, then follows SettingChanged for its key only,
// and every value comes to the main thread in order.
class PortalBus {
 public:
  PortalBus() {
    const std::string listen = "--address=unix:path=" + (dir_ / "bus").string();
    const char* argv[] = {"dbus-daemon", "--session", "--nofork", listen.c_str(), "--print-address=1", nullptr};
    support::GErrorOut error;
    daemon_ = support::adopt(g_subprocess_newv(argv, G_SUBPROCESS_FLAGS_STDOUT_PIPE, error.out()));
    if (!daemon_) return;
    auto lines = support::adopt(g_data_input_stream_new(g_subprocess_get_stdout_pipe(daemon_.get())));
    support::GCharPtr address(g_data_input_stream_read_line(lines.get(), nullptr, nullptr, nullptr));
    if (!address) return;
    address_ = address.get();
    bus_ = support::adopt(g_dbus_connection_new_for_address_sync(
        address.get(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, error.out()));
  }
  ~PortalBus() {
    if (bus_) g_dbus_connection_close_sync(bus_.get(), nullptr, nullptr);
    if (daemon_) {
      g_subprocess_send_signal(daemon_.get(), SIGTERM);  // it removes its socket as it goes
      g_subprocess_wait(daemon_.get(), nullptr, nullptr);
    }
  }
  const std::string& address() const { return address_; }

  // Serves Settings.Read with `color_scheme` under the portal's name.
  bool serve(std::uint32_t color_scheme) {
    if (!bus_) return false;
    color_scheme_ = color_scheme;
    support::GErrorOut error;
    const support::GDBusNodeInfoPtr node(g_dbus_node_info_new_for_xml(
        "<node><interface name='org.freedesktop.portal.Settings'><method name='Read'>"
        "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='v' direction='out'/>"
        "</method></interface></node>",
        error.out()));
    if (!node) return false;
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*,
           GDBusMethodInvocation* invocation, gpointer data) {
          const auto value = static_cast<PortalBus*>(data)->color_scheme_;
          // The portal answers a variant holding the setting's variant.
          g_dbus_method_invocation_return_value(
              invocation, g_variant_new("(v)", g_variant_new_variant(g_variant_new_uint32(value))));
        },
        nullptr,
        nullptr,
        {}};
    if (!g_dbus_connection_register_object(bus_.get(), "/org/freedesktop/portal/desktop", node->interfaces[0], &vtable,
                                           this, nullptr, error.out())) {
      return false;
    }
    support::GVariantPtr owned(g_dbus_connection_call_sync(bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                           "org.freedesktop.DBus", "RequestName",
                                                           g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u),
                                                           nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, error.out()));
    return owned != nullptr;
  }

  void change(const char* key, std::uint32_t value) {
    g_dbus_connection_emit_signal(
        bus_.get(), nullptr, "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings", "SettingChanged",
        g_variant_new("(ssv)", "org.freedesktop.appearance", key, g_variant_new_uint32(value)), nullptr);
  }

 private:
  test_files::TempDir dir_{"velmora-portal-bus"};
  support::GObjectPtr<GSubprocess> daemon_;
  support::GObjectPtr<GDBusConnection> bus_;
  std::string address_;
  std::uint32_t color_scheme_ = 0;
};

// Points the process's session bus at `address` while this lives, then puts back what was there.
class SessionBusAddress {
 public:
  explicit SessionBusAddress(const std::string& address) {
    if (const char* old = g_getenv("DBUS_SESSION_BUS_ADDRESS")) previous_ = old;
    g_setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), TRUE);
  }
  ~SessionBusAddress() {
    if (previous_) {
      g_setenv("DBUS_SESSION_BUS_ADDRESS", previous_->c_str(), TRUE);
    } else {
      g_unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
  }
  SessionBusAddress(const SessionBusAddress&) = delete;
  SessionBusAddress& operator=(const SessionBusAddress&) = delete;

 private:
  std::optional<std::string> previous_;
};

TEST(Appearance, WatcherReadsThenFollowsThePortalOnTheMainThread) {
  PortalBus bus;
  ASSERT_FALSE(bus.address().empty()) << "no private bus";
  ASSERT_TRUE(bus.serve(1));
  const SessionBusAddress session(bus.address());

  const auto main_id = std::this_thread::get_id();
  std::vector<std::optional<std::uint32_t>> seen;  // touched only on the main thread
  bool off_main = false;
  const auto watch = watch_color_scheme([&](std::optional<std::uint32_t> value) {
    off_main = off_main || std::this_thread::get_id() != main_id;
    seen.push_back(value);
  });
  ASSERT_TRUE(watch);
  ASSERT_TRUE(test_loop::run_until([&] { return seen.size() == 1; }));  // the Read, answered on this context

  bus.change("accent-color", 7);  // another key of the namespace: not ours
  bus.change("color-scheme", 2);
  bus.change("color-scheme", 0);
  ASSERT_TRUE(test_loop::run_until([&] { return seen.size() == 3; }));
  EXPECT_EQ(seen, (std::vector<std::optional<std::uint32_t>>{1u, 2u, 0u}));
  EXPECT_FALSE(off_main);
}

// A bus without a portal (a desktop that has none): the failed Read reports no value, so GTK's default stays.
TEST(Appearance, WithoutAPortalTheWatcherReportsNoValue) {
  PortalBus bus;
  ASSERT_FALSE(bus.address().empty()) << "no private bus";
  const SessionBusAddress session(bus.address());

  std::vector<std::optional<std::uint32_t>> seen;
  const auto watch = watch_color_scheme([&](std::optional<std::uint32_t> value) { seen.push_back(value); });
  ASSERT_TRUE(watch);
  ASSERT_TRUE(test_loop::run_until([&] { return !seen.empty(); }));
  EXPECT_EQ(seen, (std::vector<std::optional<std::uint32_t>>{std::nullopt}));
}

}  // namespace
}  // namespace platform
