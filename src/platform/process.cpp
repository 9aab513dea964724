#include "platform/process.h"

#include "platform/application.h"
#include "platform/running_executable.h"
#include "support/callback_guard.h"
#include "support/glib_owners.h"

#include <gio/gio.h>
#include <glib.h>
#include <linux/close_range.h>
#include <unistd.h>

#include <cstdio>

namespace platform {
namespace {

// Takes the single-instance name back after a failed exec, so a later launch still finds this copy.
void reclaim_name(Application& application) {
  GApplication* app = G_APPLICATION(application.gtk());
  GDBusConnection* bus = g_application_get_dbus_connection(app);
  const char* name = g_application_get_application_id(app);
  if (!bus || !name) return;
  constexpr guint32 kDoNotQueue = 4;  // DBUS_NAME_FLAG_DO_NOT_QUEUE, as GApplication asks for it
  support::GVariantPtr result(g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", name, kDoNotQueue), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr));
}

}  // namespace

Process::Process(Application& application, int argc, char** argv)
    : application_(application), binary_(running_executable()) {
  for (int i = 0; i < argc; ++i) arguments_.emplace_back(argv[i]);
}

void Process::exit() { application_.quit(); }

void Process::restart() {
  if (restarting_) return;
  restarting_ = true;
  g_idle_add_full(G_PRIORITY_LOW, support::guarded<&Process::restart_now>, this, nullptr);
}

int Process::restart_now(void* data) {
  auto* self = static_cast<Process*>(data);
  self->application_.release_name();
  std::vector<char*> argv;
  for (auto& argument : self->arguments_) argv.push_back(argument.data());
  if (argv.empty()) argv.push_back(self->binary_.data());
  argv.push_back(nullptr);
  std::fflush(nullptr);
  // The new program starts with the same process id and only the standard descriptors: GLib's and GTK's are
  // close-on-exec already, and so is every other from here on (kept open should the exec fail).
  ::close_range(3, ~0u, CLOSE_RANGE_CLOEXEC);
  ::execv(self->binary_.c_str(), argv.data());
  reclaim_name(self->application_);
  self->restarting_ = false;
  return G_SOURCE_REMOVE;
}

}  // namespace platform
