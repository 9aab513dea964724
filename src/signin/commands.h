// Sign-in through the browser and external links: the commands begin_sign_in and open_external, and the
// hand-off of the deep links the desktop delivers.
#pragma once

#include "commands/channel.h"
#include "commands/command_table.h"
#include "signin/pending_sign_in.h"
#include "support/url.h"

#include <vector>

namespace platform {
class Windows;
}  // namespace platform

namespace signin {

// begin_sign_in opens the connect page of `channel`'s dashboard and keeps its state in `pending`.
void register_commands(commands::CommandTable& table, const commands::Channel& channel, PendingSignIn& pending);

// The deep-link listener: a link that completes the pending sign-in sends the main window to the dashboard's
// sign-in page with its ticket and brings the window to the front. Anything else is dropped without a trace.
void hand_off_sign_in_links(const commands::Channel& channel, PendingSignIn& pending, platform::Windows& windows,
                            const std::vector<support::Url>& links);

}  // namespace signin
