/*
 * Registers the two dashboard-only sign-in commands and hands delivered deep links to the pending
 * sign-in. begin_sign_in stores a fresh state in the shared PendingSignIn before it opens the
 * browser. hand_off_sign_in_links later checks the links against that state through
 * accept_sign_in_link, which clears it on success, and loads the returned address into the main
 * window. open_external opens only https addresses.
 */
#include "signin/commands.h"

#include "commands/arguments.h"
#include "platform/link_opening.h"
#include "platform/windows.h"
#include "signin/deep_link_hand_off.h"
#include "signin/sign_in_addresses.h"
#include "signin/sign_in_state.h"

namespace signin {
namespace {

using commands::Channel;
using commands::kMainLabel;
using commands::string_argument;
using platform::Invocation;
using platform::Responder;

void run_begin_sign_in(const Invocation&, Responder& responder, const Channel& channel, PendingSignIn& pending) {
  // The connect address is built from the state before the state is moved into pending, so these
  // two steps must stay in this order.
  std::string state = new_state();
  const std::string address = connect_address(channel.app_url, state, channel.scheme);
  // Pending before the browser opens, and still pending if it does not: a link that arrives anyway counts.
  pending.begin(std::move(state));
  if (auto error = platform::open_with_default_handler(address); !error.empty()) {
    responder.reject(error);
    return;
  }
  responder.resolve(nullptr);
}

void run_open_external(const Invocation& call, Responder& responder) {
  const std::string text = string_argument(call, "url");
  std::string parse_error;
  // Text that does not parse is rejected with the parser's own error text. Any scheme but https is
  // rejected as "only https". The handler gets the re-serialised href, not the raw text.
  auto address = support::Url::parse(text, nullptr, &parse_error);
  if (!address) {
    responder.reject(parse_error);
    return;
  }
  if (address->scheme() != "https") {
    responder.reject("only https");
    return;
  }
  if (auto error = platform::open_with_default_handler(address->href()); !error.empty()) {
    responder.reject(error);
    return;
  }
  responder.resolve(nullptr);
}

}  // namespace

void register_commands(commands::CommandTable& table, const Channel& channel, PendingSignIn& pending) {
  table.add("begin_sign_in", commands::handler_over(run_begin_sign_in, channel, pending),
            {commands::kDashboardCapability});
  table.add("open_external", run_open_external, {commands::kDashboardCapability});
}

void hand_off_sign_in_links(const Channel& channel, PendingSignIn& pending, platform::Windows& windows,
                            const std::vector<support::Url>& links) {
  auto address = accept_sign_in_link(links, pending, {channel.scheme, channel.app_url});
  if (!address) {
    // Neither the links nor the state are logged: they carry the sign-in's secrets.
    g_debug("refused %zu deep link(s): no sign-in link matching the pending sign-in", links.size());
    return;
  }
  g_debug("accepted a sign-in deep link: the main window goes to the sign-in page");
  // Without a window labelled main, the load is skipped, but the pending state has already been
  // cleared and bring_to_front still runs.
  if (auto* main = windows.find(kMainLabel)) webkit_web_view_load_uri(main->view, address->c_str());
  windows.bring_to_front(kMainLabel);
}

}  // namespace signin
