#include "app/navigation_decisions.h"

namespace app {
namespace {

// Addresses a frame can show a page from; navigations to anything else can be stopped in any frame.
bool frame_can_show(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "data" || scheme == "blob";
}

// A primary-button click on a web or mail link with Ctrl or Shift (asking for a new window) does nothing.
bool asks_for_new_window(const NavigationRequest& request, std::string_view scheme) {
  if (!request.link_click || request.mouse_button != 1 || !request.ctrl_or_shift || request.meta_or_alt) return false;
  return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel";
}

LoadStep denied(NavigationVerdict verdict, const support::Url& address) {
  if (verdict == NavigationVerdict::open_in_browser) return {LoadAction::stop_and_open, address.href()};
  return {LoadAction::stop, {}};
}

}  // namespace

LoadStep on_navigation(const NavigationPolicy& policy, const NavigationRequest& request) {
  if (request.new_window) return {LoadAction::stop, {}};
  auto address = support::Url::parse(request.address);
  if (!address) return {LoadAction::stop, {}};
  if (asks_for_new_window(request, address->scheme())) return {LoadAction::stop, {}};
  const NavigationVerdict verdict = policy.decide(*address);
  if (verdict == NavigationVerdict::allow) return {LoadAction::proceed, {}};
  if (!frame_can_show(address->scheme())) return {LoadAction::stop, {}};
  if (request.link_click && request.user_gesture) return denied(verdict, *address);
  return {LoadAction::proceed, {}};
}

LoadStep on_main_frame_response(const NavigationPolicy& policy, std::string_view address) {
  auto url = support::Url::parse(address);
  if (!url) return {LoadAction::stop, {}};
  const NavigationVerdict verdict = policy.decide(*url);
  if (verdict == NavigationVerdict::allow) return {LoadAction::proceed, {}};
  return denied(verdict, *url);
}

LoadStep on_main_frame_failure(const NavigationPolicy& policy, std::string_view address, bool stopped_on_purpose) {
  if (stopped_on_purpose) return {LoadAction::keep_default, {}};
  auto url = support::Url::parse(address);
  if (!url) return {LoadAction::keep_default, {}};
  const NavigationVerdict verdict = policy.decide(*url);
  if (verdict == NavigationVerdict::allow) return {LoadAction::keep_default, {}};
  // The window stays on its page, without an error page for an address it would never have shown.
  return denied(verdict, *url);
}

}  // namespace app
