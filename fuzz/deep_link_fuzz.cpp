// libFuzzer target: deep links as the program receives them (process arguments, or a later launch's new-link
// notification) and the sign-in hand-off's acceptance of them.
// fuzz-link: velmora_platform velmora_signin
#include "fuzz_check.h"
#include "platform/deep_links.h"
#include "signin/deep_link_hand_off.h"
#include "signin/pending_sign_in.h"
#include "support/url.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view kState = "c3RhdGUtdmFsdWUtZm9yLXRoZS1mdXp6LXRhcmdldA";
constexpr std::string_view kOrigin = "https://app.velmora.live";

void accept(const std::vector<support::Url>& links) {
  signin::PendingSignIn pending;
  pending.begin(std::string(kState));
  const auto address = signin::accept_sign_in_link(links, pending, {"velmora", kOrigin});
  if (!address) {
    // A refused hand-off leaves the sign-in pending.
    check(pending.current() == kState);
    return;
  }
  // An accepted one ends it, and sends the window to the dashboard's sign-in page, nowhere else.
  check(!pending.current());
  const auto url = support::Url::parse(*address);
  check(url && url->origin() == kOrigin && url->pathname() == "/sign-in");
  // The same state value completes one sign-in only.
  check(!signin::accept_sign_in_link(links, pending, {"velmora", kOrigin}));
}

}  // namespace

// Input: process arguments, one a line (the first is the program path); the whole input is also tried as a
// new-link notification's payload.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> arguments;
  for (std::string_view rest = input;;) {
    const size_t nl = rest.find('\n');
    arguments.emplace_back(rest.substr(0, nl));
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  const auto links = platform::links_in_arguments(arguments, {"velmora"});
  for (const auto& link : links) check(link.scheme() == "velmora");
  accept(links);

  // A payload formed from links reads back as the same links.
  const auto again = platform::links_in_payload(platform::payload_of(links));
  check(again && again->size() == links.size());
  for (size_t i = 0; i < links.size(); ++i) check((*again)[i].href() == links[i].href());

  if (const auto payload = platform::links_in_payload(input)) accept(*payload);
  return 0;
}
