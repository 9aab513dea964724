// The sign-in in progress: the state value the browser must hand back, or nothing.
#pragma once

#include <mutex>
#include <optional>
#include <string>

namespace signin {

// At most one sign-in is pending: a newer one replaces the older. The value has no expiry; only an
// accepted link clears it. Each call holds the lock only briefly.
class PendingSignIn {
 public:
  void begin(std::string state);
  std::optional<std::string> current() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> state_;
};

}  // namespace signin
