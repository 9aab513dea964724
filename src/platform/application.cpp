#include "platform/application.h"

#include "support/callback_guard.h"
#include "support/glib_owners.h"

#include <cstdio>
#include <cstdlib>

// A GtkApplication that leaves argv alone and forwards the activation token of a second launch.
#define VELMORA_TYPE_GTK_APPLICATION (velmora_gtk_application_get_type())
G_DECLARE_FINAL_TYPE(VelmoraGtkApplication, velmora_gtk_application, VELMORA, GTK_APPLICATION, GtkApplication)

struct _VelmoraGtkApplication {
  GtkApplication parent_instance;
};

G_DEFINE_TYPE(VelmoraGtkApplication, velmora_gtk_application, GTK_TYPE_APPLICATION)

namespace {

// Returning FALSE skips GApplication's own option parsing (which would eat GTK's options and "--"),
// so the primary instance receives argv exactly as it was given.
gboolean keep_command_line(GApplication*, gchar***, int*) { return FALSE; }

void add_activation_token(GApplication* application, GVariantBuilder* builder) {
  G_APPLICATION_CLASS(velmora_gtk_application_parent_class)->add_platform_data(application, builder);
  if (const char* token = g_getenv("XDG_ACTIVATION_TOKEN"); token && *token) {
    g_variant_builder_add(builder, "{sv}", "activation-token", g_variant_new_string(token));
  }
}

// GTK would abort on its own when the display cannot be opened; report it as a build failure instead.
void start_up(GApplication* application) {
  g_debug("start-up: application registered on the session bus");
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "error while building Velmora: cannot open the display\n");
    std::abort();
  }
  G_APPLICATION_CLASS(velmora_gtk_application_parent_class)->startup(application);
  g_debug("start-up: toolkit started");
}

}  // namespace

static void velmora_gtk_application_class_init(VelmoraGtkApplicationClass* klass) {
  auto* application_class = G_APPLICATION_CLASS(klass);
  application_class->local_command_line = keep_command_line;
  application_class->add_platform_data = add_activation_token;
  application_class->startup = start_up;
}

static void velmora_gtk_application_init(VelmoraGtkApplication*) {}

namespace platform {
namespace {

Launch launch_of(GApplicationCommandLine* command_line) {
  Launch launch;
  int argc = 0;
  const support::GStrvPtr argv(g_application_command_line_get_arguments(command_line, &argc));
  for (int i = 0; i < argc; ++i) launch.arguments.emplace_back(argv.get()[i]);
  if (const char* cwd = g_application_command_line_get_cwd(command_line)) launch.working_directory = cwd;
  const auto data = support::adopt(g_application_command_line_get_platform_data(command_line));
  if (data) {
    const char* token = nullptr;
    if (g_variant_lookup(data.get(), "activation-token", "&s", &token) ||
        g_variant_lookup(data.get(), "desktop-startup-id", "&s", &token)) {
      launch.startup_id = token;
    }
  }
  return launch;
}

}  // namespace

Application::Application(const std::string& identifier, Callbacks callbacks)
    : application_(GTK_APPLICATION(g_object_new(VELMORA_TYPE_GTK_APPLICATION, "application-id", identifier.c_str(),
                                                "flags", G_APPLICATION_HANDLES_COMMAND_LINE, nullptr))),
      callbacks_(std::move(callbacks)) {
  g_signal_connect(application_.get(), "startup", G_CALLBACK(support::guarded<&Application::on_startup>), this);
  g_signal_connect(application_.get(), "command-line", G_CALLBACK(support::guarded<&Application::on_command_line>),
                   this);
}

int Application::run(int argc, char** argv) { return g_application_run(G_APPLICATION(application_.get()), argc, argv); }

void Application::quit() { g_application_quit(G_APPLICATION(application_.get())); }

void Application::release_name() {
  GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(application_.get()));
  const char* name = g_application_get_application_id(G_APPLICATION(application_.get()));
  if (!bus || !name) return;
  support::GVariantPtr result(g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
      g_variant_new("(s)", name), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr));
}

void Application::on_startup(GApplication*, gpointer self) {
  auto* application = static_cast<Application*>(self);
  // A build that throws has failed like one that reports an error: the program cannot run without it.
  const std::string error = support::guard(
      "building the program",
      [&] { return application->callbacks_.build ? application->callbacks_.build() : std::string(); },
      std::string("an unexpected failure"));
  if (!error.empty()) {
    std::fprintf(stderr, "error while building Velmora: %s\n", error.c_str());
    std::abort();
  }
}

int Application::on_command_line(GApplication* app, GApplicationCommandLine* command_line, gpointer self) {
  auto* application = static_cast<Application*>(self);
  const Launch launch = launch_of(command_line);
  if (application->set_up_) {
    // A later launch of the program, handed over by the single-instance name. Kept quick: it waits for us.
    // Whatever it sends, the running copy goes on.
    support::guard_void("a second launch", [&] {
      if (application->callbacks_.second_instance) application->callbacks_.second_instance(launch);
    });
    return 0;
  }
  application->set_up_ = true;
  // A program living in the tray may have no visible window: keep the loop running regardless.
  g_application_hold(app);
  const std::string error = support::guard(
      "setting up the program",
      [&] { return application->callbacks_.setup ? application->callbacks_.setup(launch) : std::string(); },
      std::string("an unexpected failure"));
  if (!error.empty()) {
    std::fprintf(stderr, "failed to set up Velmora: %s\n", error.c_str());
    std::abort();
  }
  return 0;
}

}  // namespace platform
