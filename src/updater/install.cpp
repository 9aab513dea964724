#include "updater/install.h"

#include "support/callback_guard.h"
#include "support/glib_owners.h"
#include "support/thread_handoff.h"
#include "updater/package.h"

#include <gio/gio.h>

namespace updater {
namespace {

struct InstallJob {
  Updates& updates;
  Installer installer;
  std::optional<PendingPackage> package;
  std::string version;  // of the package's release
  std::string error;
  InstallDone done;
};

// The package that failed its check or its write is gone: the state says so ("error", no notes) instead of
// offering an update that cannot install, and the next pass of the update loop downloads the release again.
// A state that has moved on since (a pass downloading a newer release) is the loop's to publish.
void publish_failed_install(Updates& updates, const std::string& version) {
  const UpdateState state = updates.snapshot();
  if (state.status != "ready" || state.version != version) return;
  updates.publish(UpdateState{"error", version, std::nullopt, state.required});
}

void install_in_thread(GTask* task, gpointer, gpointer data, GCancellable*) {
  auto* job = static_cast<InstallJob*>(data);
  support::taken_over(job);
  support::guard_void("installing an update", [&] { job->error = verify_and_install(job->installer, *job->package); },
                      [&] { job->error = "the update could not be installed"; });
  job->package.reset();  // released after step 5, whether it succeeded or not
  support::handing_over(job);
  g_task_return_boolean(task, TRUE);
}

void report_installed(GAsyncResult* result) {
  auto* job = static_cast<InstallJob*>(g_task_get_task_data(G_TASK(result)));
  if (!job->error.empty()) {
    publish_failed_install(job->updates, job->version);
    if (job->done) job->done(job->error);
    return;
  }
  if (job->done) job->done(std::nullopt);
  if (job->installer.restart) job->installer.restart();
}

void installed(GObject*, GAsyncResult* result, gpointer) {
  auto* job = g_task_get_task_data(G_TASK(result));
  support::taken_over(job);
  support::guard_void("an installed update", [&] { report_installed(result); });
  support::handing_over(job);  // the pool thread may drop the task last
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
  auto* job = new InstallJob{updates, installer, std::move(package), std::move(version), {}, std::move(done)};
  // The task answers on the main context of the calling thread.
  auto task = support::adopt(g_task_new(nullptr, nullptr, installed, nullptr));
  g_task_set_task_data(task.get(), job, &support::delete_handed_over<InstallJob>);
  support::handing_over(job);
  g_task_run_in_thread(task.get(), install_in_thread);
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
