// What the program is: its identifier, its version and the variant it runs as.
#pragma once

#include "commands/channel.h"

#include <functional>
#include <string>

namespace app {

struct AppContext {
  std::string identifier;
  std::string version;
  commands::Channel channel;  // of the running variant: the capabilities are granted to its origin
};

// The context of this build.
AppContext build_app_context();

// Runs `work` on a short-lived thread with an 8 MiB stack and waits for it. Aborts the process when the
// thread cannot be started. Why: the configuration, and the command and permission tables before any window
// exists, are built on a stack whose size the program chooses, not on whatever stack limit the user's session gives
// the main thread (a login session may start programs with a small `ulimit -s`).
void run_on_large_stack(const std::function<void()>& work);

}  // namespace app
