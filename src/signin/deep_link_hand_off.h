// The deep-link hand-off of a browser sign-in: which of the links the desktop delivered completes the
// pending sign-in, and where the main window goes with its ticket.
#pragma once

#include "signin/pending_sign_in.h"
#include "support/url.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace signin {

inline constexpr std::size_t kMaxTicketBytes = 4095;

struct HandOffTarget {
  std::string_view scheme;            // the deep-link scheme of the running variant
  std::string_view dashboard_origin;  // no trailing slash
};

// Checks the links in order: the running variant's scheme, the host "signed-in", a pending sign-in, the last
// "state" equal to the pending value, the last "ticket" 1 to 4095 bytes long. The first link that passes clears
// the pending sign-in, and its sign-in address is returned. A state value completes one sign-in only: once a link
// is accepted, the rest of the list finds nothing pending. Links that fail leave the sign-in pending.
std::optional<std::string> accept_sign_in_link(const std::vector<support::Url>& links, PendingSignIn& pending,
                                               const HandOffTarget& target);

}  // namespace signin
