#include "platform/main_thread.h"

#include "support/callback_guard.h"

#include <glib.h>

#include <deque>
#include <mutex>

namespace platform {
namespace {

// One queue drained by one idle source keeps the order of posts across threads.
struct MainQueue {
  std::mutex mutex;
  std::deque<std::function<void()>> tasks;
  bool scheduled = false;
};

MainQueue& queue() {
  static auto* instance = new MainQueue();  // lives for the process: workers may post during exit
  return *instance;
}

gboolean drain(gpointer) {
  auto& q = queue();
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(q.mutex);
    batch.swap(q.tasks);
    q.scheduled = false;
  }
  // One task that throws costs only itself: the others of the batch still run, and nothing reaches GLib.
  for (auto& task : batch) support::guard_void("a task for the main thread", task);
  return G_SOURCE_REMOVE;
}

}  // namespace

void post_to_main(std::function<void()> task) {
  auto& q = queue();
  std::lock_guard lock(q.mutex);
  q.tasks.push_back(std::move(task));
  if (q.scheduled) return;
  q.scheduled = true;
  // An idle source attached to the default context: runs on the main thread even when called from it
  // before the loop runs (g_main_context_invoke would run it at once on the calling thread instead).
  g_idle_add_full(G_PRIORITY_DEFAULT, drain, nullptr, nullptr);
}

}  // namespace platform
