#include "updater/install.h"

#include "support/run_blocking.h"
#include "updater/package.h"

namespace updater {
namespace {

// The package that failed its check or its write is gone: the state says so ("error", no notes) instead of
// offering an update that cannot install, and the next pass of the update loop downloads the release again.
// A state that has moved on since (a pass downloading a newer release) is the loop's to publish.
void publish_failed_install(Updates& updates, const std::string& version) {
  const UpdateState state = updates.snapshot();
  if (state.status != "ready" || state.version != version) return;
  updates.publish(UpdateState{"error", version, std::nullopt, state.required});
}

void report_installed(Updates& updates, const std::string& version, const std::string& error, const InstallDone& done,
                      const std::function<void()>& restart) {
  if (!error.empty()) {
    publish_failed_install(updates, version);
    if (done) done(error);
    return;
  }
  if (done) done(std::nullopt);
  if (restart) restart();
}

}  // namespace

std::variant<PendingPackage, std::string> take_package(Updates& updates) {
  if (updates.live() != Live::no) return std::string(kLive);
  auto package = updates.take_pending();
  if (!package) return std::string(kNothingToInstall);
  return std::move(*package);
}

std::string verify_and_install(const Installer& installer, const PendingPackage& package) {
  if (std::string error = verify_package(installer.public_key, package.release.signature, package.bytes);
      !error.empty()) {
    return error;
  }
  return install_package(installer.target, package.bytes);
}

void install(Updates& updates, const Installer& installer, InstallDone done) {
  auto taken = take_package(updates);
  if (auto* error = std::get_if<std::string>(&taken)) {
    if (done) done(*error);
    return;
  }
  auto& package = std::get<PendingPackage>(taken);
  std::string version = package.release.version;
  support::run_blocking(
      "installing an update",
      // The package (and its bytes) is released on the worker as soon as it is installed or refused.
      [installer, package = std::move(package)] { return verify_and_install(installer, package); },
      [&updates, version = std::move(version), done = std::move(done),
       restart = installer.restart](std::optional<std::string> error) {
        report_installed(updates, version, error.value_or("the update could not be installed"), done, restart);
      });
}

bool report_live(Updates& updates, bool live, const std::function<void()>& install_now) {
  updates.set_live(live);
  const UpdateState state = updates.snapshot();
  if (state.status == "ready" && state.required && !live) {
    if (install_now) install_now();
    return true;
  }
  return false;
}

}  // namespace updater
