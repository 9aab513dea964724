// libFuzzer target: the main window's navigation policy and the load decisions made from it.
// fuzz-link: velmora_app
#include "app/navigation_decisions.h"
#include "app/navigation_policy.h"
#include "fuzz_check.h"
#include "support/url.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

const app::NavigationPolicy& policy() {
  static const app::NavigationPolicy policy({.dashboard_origin = "https://app.velmora.live",
                                             .product_domain = "velmora.live",
                                             .auth_dev_domain = "accounts.dev",
                                             .embedded_scheme = "velmora-app",
                                             .bridge_scheme = "velmora-ipc"});
  return policy;
}

// What may leave the window for the browser: a valid https address, and only when the policy says so.
void check_opened(const app::LoadStep& step, app::NavigationVerdict verdict) {
  if (step.action != app::LoadAction::stop_and_open) {
    check(step.address_to_open.empty());
    return;
  }
  check(verdict == app::NavigationVerdict::open_in_browser);
  const auto url = support::Url::parse(step.address_to_open);
  check(url && url->scheme() == "https" && url->href() == step.address_to_open);
}

}  // namespace

// Input: one byte of request flags, then the address.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t flags = data[0];
  app::NavigationRequest request;
  request.address.assign(reinterpret_cast<const char*>(data + 1), size - 1);
  request.new_window = flags & 1;
  request.link_click = flags & 2;
  request.user_gesture = flags & 4;
  request.mouse_button = (flags >> 3) & 3;
  request.ctrl_or_shift = flags & 32;
  request.meta_or_alt = flags & 64;

  const auto verdict = policy().decide(request.address);
  const auto url = support::Url::parse(request.address);
  check(url || verdict == app::NavigationVerdict::drop);
  // The bridge's own scheme is never a page.
  if (url && url->scheme() == "velmora-ipc") check(verdict == app::NavigationVerdict::drop);

  const auto step = app::on_navigation(policy(), request);
  check(step.action != app::LoadAction::keep_default);
  if (request.new_window) check(step.action == app::LoadAction::stop);
  if (step.action == app::LoadAction::stop_and_open) check(request.link_click && request.user_gesture);
  check_opened(step, verdict);

  // Once the response shows it is the main frame's page, only what the policy allows stays.
  const auto response = app::on_main_frame_response(policy(), request.address);
  check((response.action == app::LoadAction::proceed) == (verdict == app::NavigationVerdict::allow));
  check_opened(response, verdict);

  for (bool on_purpose : {false, true}) {
    const auto failure = app::on_main_frame_failure(policy(), request.address, on_purpose);
    check(failure.action != app::LoadAction::proceed);
    check_opened(failure, verdict);
  }
  return 0;
}
