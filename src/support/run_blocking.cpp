#include "support/run_blocking.h"

#include "support/glib_owners.h"
#include "support/thread_handoff.h"

#include <gio/gio.h>

namespace support::detail {
namespace {

void work_in_pool(GTask* task, gpointer, gpointer data, GCancellable*) {
  auto* job = static_cast<BlockingJob*>(data);
  taken_over(job);
  job->work();
  handing_over(job);
  g_task_return_boolean(task, TRUE);
}

void work_done(GObject*, GAsyncResult* result, gpointer) {
  auto* job = static_cast<BlockingJob*>(g_task_get_task_data(G_TASK(result)));
  taken_over(job);
  job->then();
  handing_over(job);  // the pool thread may drop the task last
}

}  // namespace

void start_blocking(std::unique_ptr<BlockingJob> job) {
  // A task without a source object or cancellable answers on the thread-default main context of this thread.
  auto task = adopt(g_task_new(nullptr, nullptr, &work_done, nullptr));
  auto* data = job.release();
  g_task_set_task_data(task.get(), data, &delete_handed_over<BlockingJob>);
  handing_over(data);
  g_task_run_in_thread(task.get(), &work_in_pool);
}

}  // namespace support::detail
