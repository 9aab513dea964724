// When a page has stopped answering for good: its script runs without end (a loop that never returns), so the
// window shows a frozen page, and the events sent to it pile up in its web process. The engine itself does not
// notice without input to the window, so the window asks its page a trivial question now and then; a question
// left unanswered for `limit` means the page is hung, and its web process is ended (recovery then reloads it).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace shell {

class HangCheck {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Step { nothing, ask, end_web_process };

  static constexpr std::chrono::seconds kLimit{30};

  explicit HangCheck(Clock::duration limit = kLimit) : limit_(limit) {}

  // What to do at a tick of the window's timer. `ask` comes with the number the answer must carry.
  Step tick(Clock::time_point now) {
    if (!asked_at_) {
      asked_at_ = now;
      ++question_;
      return Step::ask;
    }
    if (excused_ || now - *asked_at_ < limit_) return Step::nothing;
    asked_at_.reset();
    return Step::end_web_process;
  }
  std::uint64_t question() const { return question_; }

  // The page answered question `number` (an error counts: the engine was there to give it); a late answer to an
  // earlier question, or one from before a page change, does not.
  void answered(std::uint64_t number) {
    if (number != question_) return;
    asked_at_.reset();
    excused_ = false;
  }

  // The page is waiting on the user (an alert, a confirmation): not hung, however long the user takes. No
  // question is held against it until the page answers one again, which it does once the dialog is closed.
  void dialog_shown() { excused_ = true; }

  // A new page, or a new web process: nothing is owed from before.
  void restart() {
    asked_at_.reset();
    excused_ = false;
    ++question_;
  }

 private:
  Clock::duration limit_;
  std::optional<Clock::time_point> asked_at_;
  bool excused_ = false;
  std::uint64_t question_ = 0;
};

}  // namespace shell
