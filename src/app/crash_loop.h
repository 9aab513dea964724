// When a web process that keeps ending should stop being reloaded: a window whose page died `limit` times
// within `window` is in a crash loop, and reloading it at once would only feed the loop.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>

namespace app {

class CrashLoopBrake {
 public:
  using Clock = std::chrono::steady_clock;

  explicit CrashLoopBrake(std::size_t limit = 3, Clock::duration window = std::chrono::minutes(1))
      : limit_(limit), window_(window) {}

  // Records an end at `now`; true while reloading at once is still sound, false once this end makes `limit`
  // within the window.
  bool record_end(Clock::time_point now) {
    while (!ends_.empty() && now - ends_.front() >= window_) ends_.pop_front();
    ends_.push_back(now);
    return ends_.size() < limit_;
  }

 private:
  std::size_t limit_;
  Clock::duration window_;
  std::deque<Clock::time_point> ends_;
};

}  // namespace app
