// Blocking work off the main thread: `run_blocking(what, work, then)` runs `work` on a GLib pool thread and
// hands its result to `then` on the main context that was thread-default where it was called (the GTK main
// loop, for code on the main thread). GLib's own locks order the hand-off, and ThreadSanitizer is told so.
#pragma once

#include "support/callback_guard.h"

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace support {

namespace detail {

// One job between the two threads: `work` runs on the pool thread, `then` on the caller's main context.
// Both never throw (they run under the guard); the job is deleted on whichever thread drops it last.
struct BlockingJob {
  virtual ~BlockingJob() = default;
  virtual void work() noexcept = 0;
  virtual void then() noexcept = 0;
};

void start_blocking(std::unique_ptr<BlockingJob> job);

template <typename Work, typename Then>
class BlockingJobOf final : public BlockingJob {
 public:
  using Result = std::invoke_result_t<Work&>;

  BlockingJobOf(const char* what, Work work, Then then)
      : what_(what), work_(std::in_place, std::move(work)), then_(std::in_place, std::move(then)) {}

  void work() noexcept override {
    guard_void(what_, [&] { result_.emplace((*work_)()); });
    // What the work held (a large buffer, say) goes now, not when the last reference to the job does.
    work_.reset();
  }

  void then() noexcept override {
    guard_void(what_, [&] {
      // Moved out, so that what `then` holds ends on this thread, whichever thread deletes the job.
      Then then = std::move(*then_);
      then_.reset();
      then(std::move(result_));
    });
  }

 private:
  const char* what_;
  std::optional<Work> work_;
  std::optional<Then> then_;
  std::optional<Result> result_;
};

}  // namespace detail

// Runs `work()` on a GLib pool thread, then `then(std::optional<Result>)` on the main context that is
// thread-default here, once that context runs. The optional is empty when `work` threw. Neither may let an
// exception reach GLib: the guard stops it and notes it on the debug log under `what` (a string literal).
// There is no cancelling: `then` always runs, so whatever it needs must outlive the work or be held by it.
// What `work` holds is released on the pool thread as soon as it has run; what `then` holds, after `then`,
// on the caller's thread.
template <typename Work, typename Then>
void run_blocking(const char* what, Work work, Then then) {
  using Result = std::invoke_result_t<Work&>;
  static_assert(!std::is_void_v<Result>, "the work hands a result to `then`");
  static_assert(std::is_invocable_v<Then&, std::optional<Result>&&>, "`then` takes the work's result");
  detail::start_blocking(std::make_unique<detail::BlockingJobOf<Work, Then>>(what, std::move(work), std::move(then)));
}

}  // namespace support
