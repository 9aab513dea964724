// Running a test's main context: until a condition holds, within the suites' hang bound, or for a while.
#pragma once

#include <glib.h>

#include <chrono>
#include <functional>

namespace test_loop {

// How long a test waits for something that must happen before it counts as hung. A bound for hangs only, never a
// measure of speed: loaded machines and sanitized builds take their time.
inline constexpr double kHangBound = 20;

// Iterates the calling thread's default main context (the one pushed with g_main_context_push_thread_default,
// else the global one) until `done` holds; false when `seconds` passed first. `done` is checked at least every
// 20 ms, so a condition another thread makes true is seen without any event of the context.
inline bool run_until(const std::function<bool()>& done, double seconds = kHangBound) {
  GMainContext* context = g_main_context_ref_thread_default();
  GSource* tick = g_timeout_source_new(20);
  g_source_set_callback(tick, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
  g_source_attach(tick, context);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  bool held = true;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) {
      held = false;
      break;
    }
    g_main_context_iteration(context, TRUE);
  }
  g_source_destroy(tick);
  g_source_unref(tick);
  g_main_context_unref(context);
  return held;
}

// Iterates the calling thread's default main context for `seconds`.
inline void run_for(double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  run_until([&] { return std::chrono::steady_clock::now() >= until; }, seconds + kHangBound);
}

}  // namespace test_loop
