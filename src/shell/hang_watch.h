// Noticing a page that has stopped answering for good (see HangCheck): each window asks its page a trivial
// question every 10 s, and ends the web process of a page that leaves one open for 30 s. Recovery then reloads
// it like any page whose process ended.
#pragma once

#include "platform/windows.h"

namespace shell {

// Watches every window's view as it is created, until it is destroyed.
void install_hang_watch(platform::Windows& windows);

}  // namespace shell
