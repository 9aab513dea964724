/*
 * Implements the shared update record. Each piece of state has its own mutex, and each method
 * takes one lock at a time. publish stores the new state, copies the sink and listeners under the
 * outlets lock, then calls them with no lock held.
 */
#include "updater/updates.h"

#include "support/json_text.h"

namespace updater {

UpdateState Updates::snapshot() const {
  std::lock_guard lock(state_mutex_);
  UpdateState copy = state_;
  // The "idle" substitution applies to the copy only; the stored state keeps its empty status.
  if (copy.status.empty()) copy.status = "idle";
  return copy;
}

void Updates::publish(const UpdateState& state) {
  {
    std::lock_guard lock(state_mutex_);
    state_ = state;
  }
  EventSink sink;
  std::vector<PublishListener> listeners;
  {
    std::lock_guard lock(outlets_mutex_);
    // Copies are taken so that outlets run unlocked; a listener added during a publish is first
    // called on the next one.
    sink = event_sink_;
    listeners = listeners_;
  }
  UpdateState published = state;
  if (published.status.empty()) published.status = "idle";
  try {
    if (sink) sink(support::json_text(to_json(published)));
  } catch (...) {
    // Emit failures are ignored.
  }
  for (const auto& listener : listeners) {
    try {
      listener(published);
    } catch (...) {
      // A menu that cannot be built or set leaves the tray as it was.
    }
  }
}

void Updates::set_event_sink(EventSink sink) {
  std::lock_guard lock(outlets_mutex_);
  event_sink_ = std::move(sink);
}

void Updates::add_publish_listener(PublishListener listener) {
  std::lock_guard lock(outlets_mutex_);
  listeners_.push_back(std::move(listener));
}

void Updates::put_pending(PendingPackage package) {
  std::optional<PendingPackage> previous;
  {
    std::lock_guard lock(pending_mutex_);
    // The old package is moved into `previous` and destroyed when the function returns.
    previous = std::exchange(pending_, std::move(package));
  }
  // The earlier package is released here, outside the lock.
}

std::optional<PendingPackage> Updates::take_pending() {
  std::lock_guard lock(pending_mutex_);
  return std::exchange(pending_, std::nullopt);
}

bool Updates::has_pending() const {
  std::lock_guard lock(pending_mutex_);
  return pending_.has_value();
}

bool Updates::has_pending_release(const Release& release) const {
  std::lock_guard lock(pending_mutex_);
  // All three fields must match; the same version at a new address or with a new signature counts
  // as different.
  return pending_ && pending_->release.version == release.version && pending_->release.url == release.url &&
         pending_->release.signature == release.signature;
}

void Updates::set_live(bool live) {
  std::lock_guard lock(live_mutex_);
  live_ = live ? Live::yes : Live::no;
}

Live Updates::live() const {
  std::lock_guard lock(live_mutex_);
  return live_;
}

}  // namespace updater
