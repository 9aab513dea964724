// Sign-in through the browser and external links: the commands, and the hand-off of the deep links the desktop
// delivers.
#pragma once

#include "platform/invocation.h"
#include "shell/host.h"
#include "support/url.h"

#include <vector>

namespace shell {

void run_begin_sign_in(const platform::Invocation& call, platform::Responder& responder, Host& host);
void run_open_external(const platform::Invocation& call, platform::Responder& responder, Host& host);

// The deep-link listener: a link that completes the pending sign-in sends the main window to the dashboard's
// sign-in page with its ticket and brings the window to the front. Anything else is dropped without a trace.
void hand_off_sign_in_links(Host& host, const std::vector<support::Url>& links);

}  // namespace shell
