#include "updater/commands.h"

#include "build_config.h"
#include "platform/events.h"
#include "shell/app_context.h"
#include "shell/arguments.h"
#include "updater/install.h"
#include "updater/package.h"
#include "updater/update_loop.h"
#include "updater/updates.h"

namespace updater {
namespace {

using platform::Invocation;
using platform::Responder;
using shell::bool_argument;
using shell::Host;
using shell::required_record;

// Without the facilities (tests of pure handlers) the routine still gives its own answers, and a package
// fails the signature check against no key.
const Installer& installer_of(const Host& host) {
  static const Installer none;
  return host.installer ? *host.installer : none;
}

void run_update_state(const Invocation& call, Responder& responder, Host& host) {
  auto updates = required_record<Updates>(host.records, call, "Updates");
  responder.resolve(to_json(updates->snapshot()));
}

void run_set_live(const Invocation& call, Responder& responder, Host& host) {
  const bool live = bool_argument(call, "live");
  auto updates = required_record<Updates>(host.records, call, "Updates");
  const Installer& installer = installer_of(host);
  // The install routine's error text is discarded; set_live answers either way.
  report_live(*updates, live, [&] { install(*updates, installer, nullptr); });
  responder.resolve(nullptr);
}

void run_install_update(const Invocation& call, Responder& responder, Host& host) {
  auto updates = required_record<Updates>(host.records, call, "Updates");
  auto pending = std::make_shared<platform::Responder>(std::move(responder));
  install(*updates, installer_of(host), [pending](std::optional<std::string> error) {
    if (error) {
      pending->reject(*error);
    } else {
      pending->abandon();  // the process restarts into the new version: no answer
    }
  });
}

}  // namespace

void register_commands(shell::CommandTable& table) {
  table.add("update_state", run_update_state, {shell::kDashboardCapability});
  table.add("set_live", run_set_live, {shell::kDashboardCapability});
  table.add("install_update", run_install_update, {shell::kDashboardCapability});
}

std::unique_ptr<UpdateLoop> start_update_loop(shell::Host& host, HttpClient& http) {
  auto updates = host.records.get<Updates>();
  if (!updates) return nullptr;
  platform::Events* events = host.events;
  updates->set_event_sink([events](const std::string& payload) {
    if (events) events->emit_all(kStateEvent, payload);
  });
  const Installer* installer = host.installer;
  std::optional<std::string> install_target;
  if (installer) {
    // What an install killed midway left beside the program goes first.
    remove_install_leftovers(installer->target);
    install_target = installer->target;
  }
  auto loop = std::make_unique<UpdateLoop>(updates, http,
                                           LoopSettings{.endpoint = build_config::kUpdateEndpoint,
                                                        .running_version = host.context.version,
                                                        .public_key = build_config::kUpdaterPubkey,
                                                        .install_target = std::move(install_target)},
                                           [updates, installer] {
                                             if (installer) install(*updates, *installer, nullptr);
                                           });
  loop->start();
  return loop;
}

}  // namespace updater
