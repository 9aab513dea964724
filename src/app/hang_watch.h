// Noticing a page that has stopped answering for good (see HangCheck): each window asks its page a trivial
// question every 10 s, and ends the web process of a page that leaves one open for 30 s (for longer when it hangs
// again soon after: HangBackoff). Recovery then reloads it like any page whose process ended. Each window's page
// has a web process of its own, so only the hung page is ended. A page waiting on the user (a script dialog,
// print, a file or colour chooser, an authentication) is excused until it answers again.
#pragma once

#include "platform/windows.h"

namespace app {

// Watches every window's view as it is created, until it is destroyed.
void install_hang_watch(platform::Windows& windows);

}  // namespace app
