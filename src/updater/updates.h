// The `Updates` record: the update state, the pending package and the live flag, each behind
// its own mutex. No method holds two of them at once.
#pragma once

#include "updater/manifest.h"
#include "updater/update_state.h"

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace updater {

// A downloaded package whose signature verified, and the release it belongs to.
struct PendingPackage {
  Release release;
  std::string bytes;  // the program's new executable, whole
};

// Whether the user is broadcasting live, as the dashboard last reported it (`set_live`).
enum class Live { unset, no, yes };

class Updates {
 public:
  using EventSink = std::function<void(const std::string& payload_json)>;
  using PublishListener = std::function<void(const UpdateState& state)>;

  Updates() = default;
  Updates(const Updates&) = delete;
  Updates& operator=(const Updates&) = delete;

  // The update state. A snapshot reports an empty status as "idle".
  UpdateState snapshot() const;

  // Publish (the update loop only): stores the whole state, then sends it as "update-state" to all pages
  // through the event sink, then runs each publish listener, in the order they were added. The state lock
  // is released before the event goes out, so a page reacting to it reads the new state. A failing outlet
  // is ignored.
  void publish(const UpdateState& state);

  // Where "update-state" goes: set once at start-up, when the update loop starts.
  void set_event_sink(EventSink sink);
  // The hook for whatever follows the event on each publish: the tray menu rebuild registers
  // here ("builds a fresh menu from the state and sets it on the icon with id velmora").
  void add_publish_listener(PublishListener listener);

  // The pending package. `put_pending` replaces (and discards) any earlier one; `take_pending` empties
  // the slot, so of several callers exactly one receives the package.
  void put_pending(PendingPackage package);
  std::optional<PendingPackage> take_pending();
  bool has_pending() const;
  // Whether the pending package is that of `release`: the same version, address and signature.
  bool has_pending_release(const Release& release) const;

  // The live flag: unset until the first `set_live`, never unset again.
  void set_live(bool live);
  Live live() const;

 private:
  mutable std::mutex state_mutex_;
  UpdateState state_;

  mutable std::mutex pending_mutex_;
  std::optional<PendingPackage> pending_;

  mutable std::mutex live_mutex_;
  Live live_ = Live::unset;

  mutable std::mutex outlets_mutex_;
  EventSink event_sink_;
  std::vector<PublishListener> listeners_;
};

}  // namespace updater
