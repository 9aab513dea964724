#include "shell/update_commands.h"

#include "build_config.h"
#include "platform/events.h"
#include "shell/app_context.h"
#include "shell/arguments.h"
#include "updater/install.h"
#include "updater/package.h"
#include "updater/update_loop.h"
#include "updater/updates.h"

namespace shell {
namespace {

// Without the facilities (tests of pure handlers) the routine still gives its own answers, and a package
// fails the signature check against no key.
const updater::Installer& installer_of(const Host& host) {
  static const updater::Installer none;
  return host.installer ? *host.installer : none;
}

}  // namespace

void run_update_state(const platform::Invocation& call, platform::Responder& responder, Host& host) {
  auto updates = required_record<updater::Updates>(host.records, call, "Updates");
  responder.resolve(updater::to_json(updates->snapshot()));
}

void run_set_live(const platform::Invocation& call, platform::Responder& responder, Host& host) {
  const bool live = bool_argument(call, "live");
  auto updates = required_record<updater::Updates>(host.records, call, "Updates");
  const updater::Installer& installer = installer_of(host);
  // The install routine's error text is discarded; set_live answers either way.
  updater::report_live(*updates, live, [&] { updater::install(*updates, installer, nullptr); });
  responder.resolve(nullptr);
}

void run_install_update(const platform::Invocation& call, platform::Responder& responder, Host& host) {
  auto updates = required_record<updater::Updates>(host.records, call, "Updates");
  auto pending = std::make_shared<platform::Responder>(std::move(responder));
  updater::install(*updates, installer_of(host), [pending](std::optional<std::string> error) {
    if (error) {
      pending->reject(*error);
    } else {
      pending->abandon();  // the process restarts into the new version: no answer
    }
  });
}

std::unique_ptr<updater::UpdateLoop> start_update_loop(Host& host, platform::UpdaterHttp& http) {
  auto updates = host.records.get<updater::Updates>();
  if (!updates) return nullptr;
  platform::Events* events = host.events;
  updates->set_event_sink([events](const std::string& payload) {
    if (events) events->emit_all(updater::kStateEvent, payload);
  });
  const updater::Installer* installer = host.installer;
  std::optional<std::string> install_target;
  if (installer) {
    // What an install killed midway left beside the program goes first.
    updater::remove_install_leftovers(installer->target);
    install_target = installer->target;
  }
  auto loop = std::make_unique<updater::UpdateLoop>(
      updates, http,
      updater::LoopSettings{.endpoint = build_config::kUpdateEndpoint,
                            .running_version = host.context.version,
                            .public_key = build_config::kUpdaterPubkey,
                            .install_target = std::move(install_target)},
      [updates, installer] {
        if (installer) updater::install(*updates, *installer, nullptr);
      });
  loop->start();
  return loop;
}

}  // namespace shell
