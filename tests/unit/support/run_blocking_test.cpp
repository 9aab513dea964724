// Blocking work handed to a pool thread: the work runs off the calling thread, its result comes back to the
// main context that was thread-default at the call, and nothing either side throws reaches GLib.
#include "support/run_blocking.h"

#include "main_loop.h"
#include "support/glib_owners.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// A main context of the test's own, thread-default while the test runs, as the GTK main loop's is on the
// main thread. The global default context is never iterated, so a result that went there never arrives.
class RunBlocking : public ::testing::Test {
 protected:
  void SetUp() override { g_main_context_push_thread_default(context_); }
  void TearDown() override {
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }

  // Iterates the test's context (the thread default here) until `done` holds; the hang bound fails the test.
  template <typename Done>
  void run_until(Done done) {
    ASSERT_TRUE(test_loop::run_until(done)) << "the result never came back to the caller's context";
  }

  GMainContext* context_ = g_main_context_new();
};

// Records the thread its last holder ends on.
struct EndWatch {
  explicit EndWatch(std::thread::id* where) : ended_on(where) {}
  EndWatch(const EndWatch&) = delete;
  EndWatch& operator=(const EndWatch&) = delete;
  ~EndWatch() { *ended_on = std::this_thread::get_id(); }
  std::thread::id* ended_on;
};

}  // namespace

TEST_F(RunBlocking, WorkRunsOffThisThreadAndItsResultComesBackHere) {
  const auto caller = std::this_thread::get_id();
  std::thread::id worked_on;
  std::thread::id answered_on;
  std::thread::id work_state_ended_on;
  std::thread::id then_state_ended_on;
  bool work_state_gone_before_then = false;
  bool on_callers_context = false;
  std::unique_ptr<std::string> received;

  support::run_blocking(
      "a test",
      [&, watch = std::make_shared<EndWatch>(&work_state_ended_on)] {
        worked_on = std::this_thread::get_id();
        return std::make_unique<std::string>("moved through");  // move-only: the result is moved, never copied
      },
      [&,
       watch = std::make_shared<EndWatch>(&then_state_ended_on)](std::optional<std::unique_ptr<std::string>> result) {
        answered_on = std::this_thread::get_id();
        on_callers_context = g_main_context_is_owner(context_) && g_main_context_get_thread_default() == context_;
        work_state_gone_before_then = work_state_ended_on != std::thread::id{};
        ASSERT_TRUE(result.has_value());
        received = std::move(*result);
      });
  EXPECT_EQ(received, nullptr) << "the result came back before the caller's context ran";
  run_until([&] { return received != nullptr; });

  EXPECT_NE(worked_on, caller);
  EXPECT_EQ(answered_on, caller);
  EXPECT_TRUE(on_callers_context);
  EXPECT_EQ(*received, "moved through");
  // What the work held goes on the pool thread as soon as it ran (a package's bytes, say), what `then` held
  // goes on the caller's thread.
  EXPECT_TRUE(work_state_gone_before_then);
  EXPECT_EQ(work_state_ended_on, worked_on);
  run_until([&] { return then_state_ended_on != std::thread::id{}; });
  EXPECT_EQ(then_state_ended_on, caller);
}

TEST_F(RunBlocking, WhatEitherSideThrowsStopsAtTheBoundary) {
  struct Case {
    const char* name;
    bool work_throws;
    bool then_throws;
    bool result_expected;
    unsigned long escaped;
  } cases[] = {
      {"nothing thrown", false, false, true, 0},
      {"the work throws: `then` still runs, without a result", true, false, false, 1},
      {"`then` throws", false, true, true, 1},
      {"both throw", true, true, false, 2},
  };
  for (const auto& c : cases) {
    const unsigned long before = support::escaped_count();
    bool answered = false;
    std::optional<int> got;
    support::run_blocking(
        "a test",
        [&]() -> int {
          if (c.work_throws) throw std::runtime_error("work");
          return 7;
        },
        [&](std::optional<int> result) {
          answered = true;
          got = result;
          if (c.then_throws) throw std::logic_error("then");
        });
    run_until([&] { return answered; });
    EXPECT_EQ(got.has_value(), c.result_expected) << c.name;
    if (c.result_expected && got) {
      EXPECT_EQ(*got, 7) << c.name;
    }
    EXPECT_EQ(support::escaped_count() - before, c.escaped) << c.name;
  }
}

TEST_F(RunBlocking, EachResultReachesItsOwnCallerAfterItsWork) {
  // Several jobs at once on the pool: each `then` sees its own work's result, and only after that work ran.
  constexpr int kJobs = 8;
  std::vector<int> answers(kJobs, -1);
  std::vector<int> worked(kJobs, 0);  // not vector<bool>: the pool threads write neighbouring elements
  std::vector<int> work_seen_first(kJobs, 0);
  int answered = 0;
  for (int i = 0; i < kJobs; ++i) {
    support::run_blocking(
        "a test",
        [&worked, i] {
          worked[i] = 1;
          return i * i;
        },
        [&, i](std::optional<int> result) {
          work_seen_first[i] = worked[i];
          answers[i] = result.value_or(-2);
          ++answered;
        });
  }
  run_until([&] { return answered == kJobs; });
  for (int i = 0; i < kJobs; ++i) {
    EXPECT_EQ(answers[i], i * i) << "job " << i;
    EXPECT_TRUE(work_seen_first[i]) << "job " << i;
  }
}
