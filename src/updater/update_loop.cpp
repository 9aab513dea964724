#include "updater/update_loop.h"

#include "support/callback_guard.h"
#include "support/url.h"
#include "updater/package.h"

#include <optional>

namespace updater {
namespace {

bool is_https(const std::string& address) {
  const auto url = support::Url::parse(address);
  return url && url->scheme() == "https";
}

}  // namespace

void download_package(HttpClient& http, const Release& release, const std::string& public_key, bool secure_only,
                      std::size_t limit, std::function<void(Download)> done, GCancellable* cancellable,
                      unsigned deadline_seconds) {
  if (secure_only && !is_https(release.url)) {
    done(Download{"refused a package address that is not https: " + release.url, {}});
    return;
  }
  std::string error;
  auto check = StreamingCheck::start(public_key, release.signature, &error);
  if (!check) {
    done(Download{std::move(error), {}});
    return;
  }
  // The check hashes each piece as it arrives, so the end of the download is not held up by hashing it all.
  auto shared_check = std::make_shared<StreamingCheck>(std::move(*check));
  http.get(
      release.url, limit, [shared_check](std::span<const uint8_t> piece) { shared_check->feed(piece); },
      [shared_check, done = std::move(done)](updater::HttpResult result) {
        if (!result.error.empty()) {
          done(Download{std::move(result.error), {}});
        } else if (result.status < 200 || result.status > 299) {
          done(Download{"the package request answered " + std::to_string(result.status), {}});
        } else if (std::string failure = shared_check->finish(); !failure.empty()) {
          done(Download{std::move(failure), {}});
        } else {
          done(Download{{}, std::move(result.body)});
        }
      },
      cancellable, deadline_seconds);
}

UpdateLoop::UpdateLoop(std::shared_ptr<Updates> updates, HttpClient& http, LoopSettings settings,
                       std::function<void()> install_now)
    : updates_(std::move(updates)),
      http_(http),
      settings_(std::move(settings)),
      install_now_(std::move(install_now)),
      cancellable_(support::adopt(g_cancellable_new())) {}

UpdateLoop::~UpdateLoop() {
  if (timer_) g_source_remove(timer_);
  g_cancellable_cancel(cancellable_.get());
}

void UpdateLoop::start() {
  run_pass([this] { schedule_next(); });
}

static gboolean next_pass_due(gpointer data) {
  auto* loop = static_cast<UpdateLoop*>(data);
  loop->start_from_timer();
  return G_SOURCE_REMOVE;
}

void UpdateLoop::start_from_timer() {
  timer_ = 0;
  wake_pass_pending_ = false;
  // A pass that fails unexpectedly costs only that pass: the next one is still due.
  support::guard_void(
      "an update pass", [&] { start(); },
      [&] {
        if (!timer_) schedule_next();
      });
}

void UpdateLoop::schedule_next() {
  last_pass_ended_us_ = g_get_real_time();
  timer_ = g_timeout_add_seconds_full(G_PRIORITY_DEFAULT, settings_.interval_seconds, next_pass_due, this, nullptr);
}

bool pass_due_after_wake(bool last_failed, gint64 last_pass_ended_us, gint64 now_us, unsigned interval_seconds) {
  return last_failed || now_us - last_pass_ended_us >= gint64{interval_seconds} * G_USEC_PER_SEC;
}

void UpdateLoop::on_wake() {
  if (!timer_ || wake_pass_pending_) return;
  if (!pass_due_after_wake(last_failed_, last_pass_ended_us_, g_get_real_time(), settings_.interval_seconds)) return;
  g_debug("update check in %u s: the last one %s", settings_.wake_delay_seconds,
          last_failed_ ? "failed" : "is overdue");
  g_source_remove(timer_);
  wake_pass_pending_ = true;
  timer_ = g_timeout_add_seconds_full(G_PRIORITY_DEFAULT, settings_.wake_delay_seconds, next_pass_due, this, nullptr);
}

void UpdateLoop::run_pass(std::function<void()> finished) {
  // A program that could never install a package (one the package manager updates) downloads none.
  if (settings_.install_target && !can_replace(*settings_.install_target)) {
    if (finished) finished();
    return;
  }
  // Is there a newer release?
  http_.get(
      settings_.endpoint, settings_.manifest_limit, {},
      [this, finished = std::move(finished)](updater::HttpResult result) mutable {
        // A failed check, or nothing newer: nothing is published and the pending package stays.
        // (204 No Content is the server's way of saying there is nothing to offer.)
        last_failed_ = !result.error.empty() || result.status < 200 || result.status > 299;
        if (last_failed_ || result.status == 204) {
          if (last_failed_) {
            g_debug("update check failed: %s",
                    result.error.empty() ? ("status " + std::to_string(result.status)).c_str() : result.error.c_str());
          } else {
            g_debug("update check: nothing newer");
          }
          if (finished) finished();
          return;
        }
        CheckResult checked = check_manifest(result.body, settings_.running_version, settings_.platform);
        auto* release = std::get_if<Release>(&checked);
        if (!release) {
          if (const auto* failed = std::get_if<CheckFailed>(&checked)) {
            g_debug("update check: the manifest was refused: %s", failed->reason.c_str());
          } else {
            g_debug("update check: nothing newer");
          }
          if (finished) finished();
          return;
        }
        // Required by the running version and the manifest's "minimum".
        const bool required = is_required(settings_.running_version, release->manifest);
        if (keep_ready_release(*release, required)) {
          g_debug("update check: version %s is ready already", release->version.c_str());
          if (finished) finished();
          return;
        }
        g_debug("update check: version %s offered, downloading it", release->version.c_str());
        // The pages learn of the download before it starts.
        updates_->publish(UpdateState{"downloading", release->version, release->notes, required});
        download(std::move(*release), required, std::move(finished));
      },
      cancellable_.get(), settings_.manifest_deadline_seconds);
}

bool UpdateLoop::keep_ready_release(const Release& release, bool required) {
  const UpdateState current = updates_->snapshot();
  if (current.status != "ready" || current.version != release.version || !updates_->has_pending_release(release)) {
    return false;
  }
  // The package at hand stays; only a changed "minimum" or notes are published. A mandatory release installs
  // as it would have right after its download.
  const UpdateState ready{"ready", release.version, release.notes, required};
  if (ready != current) updates_->publish(ready);
  if (required && updates_->live() == Live::no && install_now_) install_now_();
  return true;
}

void UpdateLoop::download(Release release, bool required, std::function<void()> finished) {
  auto shared_release = std::make_shared<Release>(std::move(release));
  download_package(
      http_, *shared_release, settings_.public_key, is_https(settings_.endpoint), settings_.package_limit,
      [this, shared_release, required, finished = std::move(finished)](Download download) {
        const std::string version = shared_release->version;
        if (!download.error.empty()) {
          last_failed_ = true;
          g_debug("update download of version %s failed: %s", version.c_str(), download.error.c_str());
          // A failed download: "error" with the version, no notes; the pending package stays as it was.
          updates_->publish(UpdateState{"error", version, std::nullopt, required});
        } else {
          g_debug("update to version %s downloaded and verified: ready", version.c_str());
          // The package replaces any pending one, then "ready"; a mandatory release installs at once when
          // the user is known not to be live.
          const std::optional<std::string> notes = shared_release->notes;
          updates_->put_pending(PendingPackage{std::move(*shared_release), std::move(download.bytes)});
          updates_->publish(UpdateState{"ready", version, notes, required});
          if (required && updates_->live() == Live::no && install_now_) install_now_();
        }
        if (finished) finished();
      },
      cancellable_.get(), settings_.package_deadline_seconds);
}

}  // namespace updater
