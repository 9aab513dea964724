#include "app/startup.h"

#include "app/app_context.h"
#include "app/dashboard_downloads.h"
#include "app/main_window.h"
#include "app/navigation_handler.h"
#include "app/program_commands.h"
#include "app/recovery.h"
#include "app/startup_timeline.h"
#include "app/tray_menu.h"
#include "app/window_behaviour.h"
#include "app/window_icon.h"
#include "autostart/autostart.h"
#include "autostart/start_at_login.h"
#include "build_config.h"
#include "obs/obs_sockets.h"
#include "platform/appearance.h"
#include "platform/application.h"
#include "platform/audio_identity.h"
#include "platform/bridge.h"
#include "platform/deep_links.h"
#include "platform/events.h"
#include "platform/main_thread.h"
#include "platform/process.h"
#include "platform/render_fallback.h"
#include "platform/running_executable.h"
#include "platform/tray.h"
#include "platform/wake_watch.h"
#include "platform/web_engine.h"
#include "platform/windows.h"
#include "signin/commands.h"
#include "signin/pending_sign_in.h"
#include "sound/sound_window.h"
#include "support/callback_guard.h"
#include "support/config_directory.h"
#include "updater/commands.h"
#include "updater/http_client.h"
#include "updater/install.h"
#include "updater/update_loop.h"
#include "updater/updates.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>

namespace app {
namespace {

// Everything the running program is made of. Built once and kept for the life of the process.
struct Program {
  std::optional<AppContext> context;
  std::optional<std::string> config_directory;
  // What the bridge offers, and to which pages.
  commands::CommandTable command_table;
  std::optional<platform::PermissionTable> permissions;
  // The features' state, which their commands work on.
  signin::PendingSignIn pending_sign_in;
  std::shared_ptr<updater::Updates> updates = std::make_shared<updater::Updates>();  // idle, no package, live unset
  std::unique_ptr<obs::ObsSockets> obs_sockets;
  std::unique_ptr<platform::Application> application;
  std::unique_ptr<platform::DeepLinks> deep_links;
  std::unique_ptr<platform::WebEngine> engine;
  std::unique_ptr<platform::Windows> windows;
  std::unique_ptr<platform::Events> events;
  std::unique_ptr<platform::Bridge> bridge;
  std::unique_ptr<autostart::Autostart> autostart;
  std::unique_ptr<platform::Tray> tray;
  std::unique_ptr<platform::Downloads> downloads;
  std::unique_ptr<WindowBehaviour> window_behaviour;  // context menu, keys, zoom, spelling, permissions, notifications
  // The updater and process facilities and the update loop, started by the setup routine.
  std::unique_ptr<updater::HttpClient> updater_http;
  std::unique_ptr<platform::Process> process;
  updater::Installer installer;
  std::unique_ptr<updater::UpdateLoop> update_loop;
  // Brings a failed or overdue update check forward after a wake or the network's return.
  std::unique_ptr<platform::WakeWatch> wake_watch;
};

std::string user_directory(const char* base, const std::string& identifier) {
  support::GCharPtr path(g_build_filename(base, identifier.c_str(), nullptr));
  return path.get();
}

void set_default_icon() { gtk_window_set_default_icon(window_icon().pixbuf.get()); }

// The tray's update item: the install routine; an error text is discarded and the main window comes
// forward instead. On success the program restarts into the new version.
void install_from_tray(Program& program, const std::function<void()>& show_main) {
  updater::install(*program.updates, program.installer, [show_main](std::optional<std::string> error) {
    if (error) show_main();
  });
}

// The tray icon: a left click or "open" brings the main window forward, "update" installs a ready update,
// "quit" ends the program.
std::unique_ptr<platform::Tray> create_tray(Program& program, std::string* error) {
  platform::TrayIcon icon{kWindowIconSize, kWindowIconSize, window_icon().rgba};
  auto show_main = [&program] {
    program.windows->bring_to_front(commands::kMainLabel,
                                    program.tray ? program.tray->take_activation_token() : std::string());
  };
  platform::Tray::Handlers handlers{
      show_main,
      [&program, show_main](const std::string& id) {
        if (id == "open") show_main();
        if (id == "update") install_from_tray(program, show_main);
        if (id == "quit") program.application->quit();
      },
  };
  return platform::Tray::create(g_application_get_dbus_connection(G_APPLICATION(program.application->gtk())), "velmora",
                                "Velmora", std::move(icon), tray_menu("idle", std::nullopt, program.context->version),
                                std::move(handlers), error);
}

// Registers our link scheme with the desktop, listens for new links, and hands over the links this process
// was started with, once. Failures change nothing and leave no trace.
void set_up_deep_links(Program& program, const platform::Launch& launch) {
  program.deep_links->register_schemes(platform::running_executable());
  auto hand_off = [&program](const std::vector<support::Url>& links) {
    signin::hand_off_sign_in_links(program.context->channel, program.pending_sign_in, *program.windows, links);
  };
  program.deep_links->on_new_links(hand_off);
  if (auto links = program.deep_links->start_links(launch.arguments); !links.empty()) hand_off(links);
}

// The setup routine: runs once on the main thread when the loop starts.
std::string set_up(Program& program, const platform::Launch& launch) {
  const commands::Channel& channel = program.context->channel;
  if (!program.windows->create(main_window_settings(channel))) return "the main window could not be created";
  g_debug("start-up: main window created, its start page loading");

  if (wants_hidden_start(launch.arguments)) {
    if (auto* main = program.windows->find(commands::kMainLabel)) gtk_widget_hide(GTK_WIDGET(main->window));
  }

  std::string error;
  program.tray = create_tray(program, &error);
  if (!program.tray) return "the tray icon could not be created: " + error;
  g_debug("start-up: tray icon created");
  // Each published update state rebuilds the menu whole, after the "update-state" event.
  program.updates->add_publish_listener([&program](const updater::UpdateState& state) {
    if (program.tray) program.tray->set_menu(tray_menu(state.status, state.version, program.context->version));
  });

  // The steps that follow are not essential: each one's failure, even an unexpected one, leaves the others to run.
  const auto& config_directory = program.config_directory;
  support::guard_void("reopening the sound window",
                      [&] { sound::reopen_sound_window(*program.windows, channel.app_url, config_directory); });
  support::guard_void("the first-run step",
                      [&] { autostart::apply_first_run_rule(config_directory, *program.autostart); });

  g_debug("start-up: sound window restored, first-run rule applied");
  support::guard_void("registering deep links", [&] { set_up_deep_links(program, launch); });
  g_debug("start-up: deep links registered");
  // Last: the update loop, once everything its publishing reaches exists.
  support::guard_void("starting the update loop", [&] {
    program.update_loop = updater::start_update_loop(program.updates, program.installer, *program.events,
                                                     program.context->version, *program.updater_http);
  });
  support::guard_void("watching for wake and network changes", [&] {
    program.wake_watch = std::make_unique<platform::WakeWatch>([&program](const char* what) {
      g_debug("%s", what);
      if (program.update_loop) program.update_loop->on_wake();
    });
  });
  g_debug("start-up: update loop and wake watch started");
  return {};
}

// A later launch: its links go to the deep-link listener first; its other arguments are not read. Then the main
// window comes to the front.
void hand_over(Program& program, const platform::Launch& launch) {
  program.deep_links->examine_forwarded(launch.arguments);
  program.windows->bring_to_front(commands::kMainLabel, launch.startup_id);
}

// The command and permission tables, over the parts the commands work on (all built by now).
void build_commands(Program& program) {
  run_on_large_stack([&program] {
    program.command_table = program_commands(CommandParts{*program.context, program.config_directory, *program.windows,
                                                          *program.obs_sockets, *program.updates, program.installer,
                                                          program.pending_sign_in, *program.autostart});
    program.permissions.emplace(
        program.command_table.permissions(platform::kLocalOrigin, program.context->channel.app_url));
  });
}

// Builds the desktop layer in the primary instance; a failure ends the process before anything is shown.
std::string build(Program& program) {
  set_default_icon();
  platform::follow_desktop_appearance();
  g_debug("start-up: window icon set, following the desktop's appearance");
  const std::string& identifier = program.context->identifier;
  program.engine = std::make_unique<platform::WebEngine>(user_directory(g_get_user_data_dir(), identifier),
                                                         user_directory(g_get_user_cache_dir(), identifier));
  g_debug("start-up: web engine ready (data, cache, memory-pressure settings)");
  program.windows = std::make_unique<platform::Windows>(
      [&program](bool background_audio) { return program.engine->create_web_view(background_audio); },
      program.application->gtk());
  program.events = std::make_unique<platform::Events>(*program.windows);
  const commands::Channel& channel = program.context->channel;
  program.autostart = std::make_unique<autostart::Autostart>(
      autostart::login_entry(identifier, commands::window_title(channel), platform::running_executable()));
  build_commands(program);
  program.bridge =
      std::make_unique<platform::Bridge>(*program.permissions, *program.windows, *program.events,
                                         [&program](platform::Invocation&& call, platform::Responder& responder) {
                                           return program.command_table.dispatch(std::move(call), responder);
                                         });
  program.engine->set_ipc_handler([&program](WebKitURISchemeRequest* request) { program.bridge->handle(request); });
  program.engine->set_message_handler(
      [&program](WebKitWebView* view, const std::string& message, WebKitScriptMessageReply* reply) {
        program.bridge->handle_message(view, message, reply);
      });
  g_debug("start-up: windows, events, command table and bridge ready");

  // The main window's navigations follow its policy, for the dashboard of the running variant.
  program.windows->on_view_created([&program](const platform::WebViewWindow& window) {
    if (window.label != commands::kMainLabel) return;
    note_first_paint(window.view);
    install_navigation_handler(window.view, main_window_navigation_policy(program.context->channel));
  });
  // After the navigation handler: a dead web process reloads, a failed load falls back to the start page.
  install_recovery(*program.windows, *program.events);
  sound::apply_sound_window_rule(*program.windows, channel.app_url);
  program.downloads = save_dashboard_downloads(*program.engine, *program.windows,
                                               G_APPLICATION(program.application->gtk()), channel.app_url);
  g_debug("start-up: recovery, hang watch, sound window rule, downloads installed");
  program.window_behaviour =
      install_window_behaviour(*program.context, *program.engine, *program.windows, *program.application);
  g_debug("start-up: window behaviour installed (menu, keys, zoom, spelling, permissions, notifications)");
  return {};
}

// Socket workers report from their own threads; each event is handed to the main thread in order and goes only
// to the window that opened the socket.
std::unique_ptr<obs::ObsSockets> create_obs_sockets(Program& program) {
  return std::make_unique<obs::ObsSockets>(
      [&program](const std::string& label, const std::string& event, std::string payload) {
        platform::post_to_main(
            [&program, label, event, payload = std::move(payload)] { program.events->emit_to(label, event, payload); });
      });
}

}  // namespace

int run(int argc, char** argv) {
  // Lives until the process ends, like the state it holds; never torn down while workers may still report.
  static Program& program = *new Program;
  g_debug("start-up: started");
  // Decided before any thread or web view exists: it changes the environment the web engine reads.
  platform::apply_render_fallback();
  // Also before the first web process starts: those processes play the pages' sound, named after the program.
  platform::name_audio_streams(build_config::kProductName, build_config::kIdentifier);

  g_debug("start-up: render fallback and audio names applied");
  run_on_large_stack([] { program.context.emplace(build_app_context()); });
  program.config_directory = support::app_config_directory(program.context->identifier);

  // Facilities: the single-instance application first; the others arrive with their subsystems.
  program.application = std::make_unique<platform::Application>(
      program.context->identifier, platform::Application::Callbacks{
                                       [] { return build(program); },
                                       [](const platform::Launch& launch) { return set_up(program, launch); },
                                       [](const platform::Launch& launch) { hand_over(program, launch); },
                                   });
  program.deep_links = std::make_unique<platform::DeepLinks>(
      platform::ProgramIdentity{program.context->identifier, build_config::kProductName,
                                build_config::kPackageDescription},
      std::vector<std::string>{program.context->channel.scheme});
  // The updater's HTTP client, and the process facility, which reads the installed program's path now, before an
  // update can replace the file.
  program.updater_http = std::make_unique<updater::HttpClient>();
  program.process = std::make_unique<platform::Process>(*program.application, argc, argv);
  program.installer = updater::Installer{build_config::kUpdaterPubkey, program.process->installed_binary(),
                                         [] { program.process->restart(); }};
  program.obs_sockets = create_obs_sockets(program);
  g_debug("start-up: context and facilities ready, registering the application");
  return program.application->run(argc, argv);
}

}  // namespace app
