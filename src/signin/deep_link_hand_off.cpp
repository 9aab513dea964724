#include "signin/deep_link_hand_off.h"

#include "signin/sign_in_addresses.h"
#include "support/form_urlencoded.h"

#include <sodium.h>

namespace signin {
namespace {

struct LinkValues {
  std::optional<std::string> state;
  std::optional<std::string> ticket;
};

// The last value given for each name wins; other names are ignored.
LinkValues values_of(const support::Url& link) {
  LinkValues values;
  if (!link.query()) return values;
  for (auto& [name, value] : support::parse_form(*link.query())) {
    if (name == "state") values.state = std::move(value);
    if (name == "ticket") values.ticket = std::move(value);
  }
  return values;
}

// Byte for byte, in time that does not depend on where the values differ. The lengths are not secret: the
// pending value always has the same length.
bool same_state(const std::string& given, const std::string& pending) {
  return given.size() == pending.size() && sodium_memcmp(given.data(), pending.data(), pending.size()) == 0;
}

bool is_sign_in_link(const support::Url& link, std::string_view scheme) {
  return link.scheme() == scheme && link.has_host() && link.hostname() == "signed-in";
}

}  // namespace

std::optional<std::string> accept_sign_in_link(const std::vector<support::Url>& links, PendingSignIn& pending,
                                               const HandOffTarget& target) {
  std::optional<std::string> expected = pending.current();
  for (const auto& link : links) {
    if (!is_sign_in_link(link, target.scheme) || !expected) continue;
    const LinkValues values = values_of(link);
    if (!values.state || !same_state(*values.state, *expected)) continue;
    if (!values.ticket || values.ticket->empty() || values.ticket->size() > kMaxTicketBytes) continue;
    pending.clear();
    return sign_in_address(target.dashboard_origin, *values.ticket);
  }
  return std::nullopt;
}

}  // namespace signin
