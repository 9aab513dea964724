// The entry routine: assembles the application, builds it from the fixed configuration and runs the loop.
#pragma once

namespace app {

// Returns the run loop's exit status; a second launch returns once it has handed over its arguments.
int run(int argc, char** argv);

}  // namespace app
