// When a page has stopped answering for good: its script runs without end (a loop that never returns), so the
// window shows a frozen page, and the events sent to it pile up in its web process. The engine itself does not
// notice without input to the window, so the window asks its page a trivial question now and then; a question
// left unanswered for the limit means the page is hung, and its web process is ended (recovery then reloads it).
// A page waiting on the user is not hung, and a page that hangs again after each reload is given longer each
// time (HangBackoff), so that the watch never ends a page in a tight loop. Pure: no GTK, the caller's clock.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>

namespace app {

// How long a page may leave a question open before it is ended. The first time, `base` (30 s); a page that
// hangs again before it has answered for a healthy stretch (`healthy`, 10 min) since it was last ended gets
// twice the limit it was last ended at, up to `cap` (10 min): 30 s, 1 min, 2 min, 4 min, 8 min, 10 min, 10 min…
// A page that answered for the healthy stretch is back at `base`.
class HangBackoff {
 public:
  using Clock = std::chrono::steady_clock;

  static constexpr std::chrono::seconds kBase{30};
  static constexpr std::chrono::minutes kCap{10};

  explicit HangBackoff(Clock::duration base = kBase, Clock::duration cap = kCap, Clock::duration healthy = kCap)
      : base_(base), cap_(std::max(cap, base)), healthy_(healthy) {}

  // The limit for a question that the page has left open since `hung_since`.
  Clock::duration limit(Clock::time_point hung_since) const {
    if (last_limit_ == Clock::duration::zero() || hung_since - last_end_ >= healthy_) return base_;
    return std::min(last_limit_ * 2, cap_);
  }

  // The page that had left its question open since `hung_since` was ended at `now`.
  void ended(Clock::time_point hung_since, Clock::time_point now) {
    last_limit_ = limit(hung_since);
    last_end_ = now;
  }

 private:
  Clock::duration base_, cap_, healthy_;
  Clock::duration last_limit_{};  // zero: never ended yet
  Clock::time_point last_end_{};
};

class HangCheck {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Step { nothing, ask, end_web_process };

  explicit HangCheck(HangBackoff backoff = HangBackoff()) : backoff_(backoff) {}

  // What to do at a tick of the window's timer. `ask` comes with the number the answer must carry.
  Step tick(Clock::time_point now) {
    if (!asked_at_) {
      asked_at_ = now;
      ++question_;
      return Step::ask;
    }
    if (excused_) return Step::nothing;
    const auto limit = backoff_.limit(*asked_at_);
    if (now - *asked_at_ < limit) return Step::nothing;
    backoff_.ended(*asked_at_, now);
    ended_at_limit_ = limit;
    asked_at_.reset();
    return Step::end_web_process;
  }
  std::uint64_t question() const { return question_; }
  // The limit that the last `end_web_process` applied.
  Clock::duration ended_at_limit() const { return ended_at_limit_; }

  // The page answered question `number` (an error counts: the engine was there to give it); a late answer to an
  // earlier question, or one from before a page change or a dialog, does not.
  void answered(std::uint64_t number) {
    if (number != question_) return;
    asked_at_.reset();
    excused_ = false;
  }

  // The page is waiting on the user (a script dialog, print, a chooser, an authentication): not hung, however
  // long the user takes. No question is held against it until it answers one asked from now on, which a page
  // blocked by the dialog does once the user has closed it (and a page that goes on running at once).
  void waiting_on_user() {
    excused_ = true;
    asked_at_.reset();
    ++question_;
  }

  // A new page, or a new web process: nothing is owed from before. (The back-off stays: a page that hangs again
  // after its reload is a page that hangs again.)
  void restart() {
    asked_at_.reset();
    excused_ = false;
    ++question_;
  }

 private:
  HangBackoff backoff_;
  std::optional<Clock::time_point> asked_at_;
  bool excused_ = false;
  std::uint64_t question_ = 0;
  Clock::duration ended_at_limit_{};
};

}  // namespace app
