#include "platform/main_thread.h"

#include "support/glib_owners.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Tasks posted from several threads at once all run, on the thread running the default main context, each
// thread's in the order it posted them; a task posted before the loop runs waits for it.
TEST(MainThreadQueue, RunsEveryTaskOnTheMainThreadInPostingOrder) {
  constexpr int kThreads = 4;
  constexpr int kTasks = 500;
  const auto main_id = std::this_thread::get_id();
  const support::GMainLoopPtr loop(g_main_loop_new(nullptr, FALSE));
  std::vector<std::vector<int>> seen(kThreads);  // touched only by tasks, on the main thread
  int ran = 0;
  bool off_main = false;

  bool early_ran = false;
  platform::post_to_main([&] { early_ran = true; });
  EXPECT_FALSE(early_ran);

  std::atomic<bool> go{false};
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      while (!go) std::this_thread::yield();
      for (int i = 0; i < kTasks; ++i) {
        platform::post_to_main([&, t, i] {
          off_main = off_main || std::this_thread::get_id() != main_id;
          seen[t].push_back(i);
          if (++ran == kThreads * kTasks) g_main_loop_quit(loop.get());
        });
      }
    });
  }
  go = true;
  g_main_loop_run(loop.get());
  for (auto& poster : posters) poster.join();

  EXPECT_TRUE(early_ran);
  EXPECT_FALSE(off_main);
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), static_cast<size_t>(kTasks)) << "thread " << t;
    for (int i = 0; i < kTasks; ++i) ASSERT_EQ(seen[t][i], i) << "thread " << t;
  }
}

}  // namespace
