// The update loop: a pass at start, then one every 6 hours after the previous pass ended, on
// the main context. Requests are asynchronous and a main-context timer does the waiting: no thread is held.
#pragma once

#include "support/glib_owners.h"
#include "updater/http_client.h"
#include "updater/manifest.h"
#include "updater/updates.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace updater {

struct LoopSettings {
  std::string endpoint{};         // the manifest's address
  std::string running_version{};  // the running program's version
  std::string public_key{};       // base64 of the minisign public-key file that signs the packages
  std::string platform = std::string(platform_key());
  unsigned interval_seconds = 21600;
  // After a wake from sleep or the network's return, how long a due pass waits for the network to settle.
  unsigned wake_delay_seconds = 10;
  std::size_t manifest_limit = std::size_t{1} << 20;   // 1 MiB
  std::size_t package_limit = std::size_t{512} << 20;  // 512 MiB: far above the program, bounds a bad server
  // Each request ends by its deadline, so a server that trickles bytes cannot hold up every later pass.
  unsigned manifest_deadline_seconds = 120;
  unsigned package_deadline_seconds = 1800;
  // The program an install would replace: while it cannot be replaced (see can_replace), a pass downloads
  // nothing and the state stays as it is. Nothing: no such check.
  std::optional<std::string> install_target{};
};

struct Download {
  std::string error;  // empty on success
  std::string bytes;  // the whole package, its signature verified
};

// The package download of a release: its "url" fetched whole into memory, the signature checked against
// `public_key` as the package streams in (the check covers the whole package). A package served over http is
// refused when `secure_only` (the manifest came over https). Errors: the request, a status other than
// success, a broken stream, the size limit, the signature.
void download_package(HttpClient& http, const Release& release, const std::string& public_key, bool secure_only,
                      std::size_t limit, std::function<void(Download)> done, GCancellable* cancellable = nullptr,
                      unsigned deadline_seconds = 0);

class UpdateLoop {
 public:
  // `install_now` runs the install routine, its error discarded.
  UpdateLoop(std::shared_ptr<Updates> updates, HttpClient& http, LoopSettings settings,
             std::function<void()> install_now);
  // Stops the timer; a pass under way ends without publishing anything more.
  ~UpdateLoop();
  UpdateLoop(const UpdateLoop&) = delete;
  UpdateLoop& operator=(const UpdateLoop&) = delete;

  // The first pass now, then each next one `interval_seconds` after the previous pass ended, for as long as
  // the loop lives.
  void start();

  // One pass: check, then download what is newer; `finished` runs when it has ended, whatever happened. A release that
  // is already "ready" with its package pending is not downloaded again.
  void run_pass(std::function<void()> finished = {});

  // The computer woke from sleep or the network came back: when the last check failed, or the next pass is
  // overdue by the wall clock (the waiting timer does not count time asleep), the next pass runs
  // `wake_delay_seconds` from now instead of at its timer. Nothing while a pass is under way.
  void on_wake();

  // The waiting timer's end (public for the timer's callback only).
  void start_from_timer();

 private:
  void schedule_next();
  // When `release` is already "ready" with its package pending: keeps it (publishing only what changed) and
  // answers true.
  bool keep_ready_release(const Release& release, bool required);
  void download(Release release, bool required, std::function<void()> finished);

  std::shared_ptr<Updates> updates_;
  HttpClient& http_;
  LoopSettings settings_;
  std::function<void()> install_now_;
  support::GObjectPtr<GCancellable> cancellable_;
  guint timer_ = 0;                 // set only between the passes started by start()
  bool last_failed_ = false;        // the last check (or its download) failed
  gint64 last_pass_ended_us_ = 0;   // wall clock, g_get_real_time()
  bool wake_pass_pending_ = false;  // the timer is the short one after a wake
};

// Whether a wake should bring the next pass forward.
bool pass_due_after_wake(bool last_failed, gint64 last_pass_ended_us, gint64 now_us, unsigned interval_seconds);

}  // namespace updater
