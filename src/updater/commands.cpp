/*
 * Registers the update commands in the command table and starts the update loop. Each handler is
 * bound over the shared Updates (and the Installer where it installs), and all three need the
 * dashboard capability. Call start_update_loop once setup is done. It first routes every published
 * state to all pages, then removes what interrupted installs left beside the target, then builds
 * and starts the loop. The loop's install callback uses the same install routine as the commands.
 */
#include "updater/commands.h"

#include "build_config.h"
#include "commands/arguments.h"
#include "updater/package.h"
#include "updater/update_loop.h"

namespace updater {
namespace {

using commands::bool_argument;
using platform::Invocation;
using platform::Responder;

// Changes nothing: it answers with the current snapshot as serialised by to_json.
void run_update_state(const Invocation&, Responder& responder, Updates& updates) {
  responder.resolve(to_json(updates.snapshot()));
}

void run_set_live(const Invocation& call, Responder& responder, Updates& updates, const Installer& installer) {
  const bool live = bool_argument(call, "live");
  // The install routine's error text is discarded; set_live answers either way.
  report_live(updates, live, [&] { install(updates, installer, nullptr); });
  responder.resolve(nullptr);
}

// The responder moves into a shared pointer because install may answer after this handler has
// returned, from its completion on the main context. The lambda's copy keeps it alive until then.
void run_install_update(const Invocation&, Responder& responder, Updates& updates, const Installer& installer) {
  auto pending = std::make_shared<platform::Responder>(std::move(responder));
  install(updates, installer, [pending](std::optional<std::string> error) {
    if (error) {
      pending->reject(*error);
    } else {
      pending->abandon();  // the process restarts into the new version: no answer
    }
  });
}

}  // namespace

void register_commands(commands::CommandTable& table, Updates& updates, const Installer& installer) {
  table.add("update_state", commands::handler_over(run_update_state, updates), {commands::kDashboardCapability});
  table.add("set_live", commands::handler_over(run_set_live, updates, installer), {commands::kDashboardCapability});
  table.add("install_update", commands::handler_over(run_install_update, updates, installer),
            {commands::kDashboardCapability});
}

std::unique_ptr<UpdateLoop> start_update_loop(std::shared_ptr<Updates> updates, const Installer& installer,
                                              platform::Events& events, const std::string& running_version,
                                              HttpClient& http) {
  // The sink captures events by reference, so events must stay alive for as long as updates may
  // publish through it.
  updates->set_event_sink([&events](const std::string& payload) { events.emit_all(kStateEvent, payload); });
  // What an install killed midway left beside the program goes first.
  remove_install_leftovers(installer.target);
  // The install callback shares ownership of updates with the loop but holds installer by
  // reference, so the installer must outlive the loop.
  auto loop = std::make_unique<UpdateLoop>(updates, http,
                                           LoopSettings{.endpoint = build_config::kUpdateEndpoint,
                                                        .running_version = running_version,
                                                        .public_key = build_config::kUpdaterPubkey,
                                                        .install_target = installer.target},
                                           [updates, &installer] { install(*updates, installer, nullptr); });
  loop->start();
  return loop;
}

}  // namespace updater
