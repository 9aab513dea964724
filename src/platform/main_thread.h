// Hands work from any thread to the GTK main thread, in the order it was posted.
#pragma once

#include <functional>

namespace platform {

// Queues `task` to run on the default main context (the GTK main thread). Safe from any thread.
// Tasks run in posting order; none is dropped while the main loop runs.
void post_to_main(std::function<void()> task);

}  // namespace platform
