/*
 * Every accessor takes the same mutex, so calls may come from different threads; current returns
 * its own copy of the value.
 */
#include "signin/pending_sign_in.h"

namespace signin {

void PendingSignIn::begin(std::string state) {
  std::lock_guard lock(mutex_);
  state_ = std::move(state);
}

std::optional<std::string> PendingSignIn::current() const {
  std::lock_guard lock(mutex_);
  return state_;
}

void PendingSignIn::clear() {
  std::lock_guard lock(mutex_);
  state_.reset();
}

}  // namespace signin
