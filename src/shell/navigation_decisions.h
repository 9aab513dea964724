// The navigation policy applied to the steps of a load in the main window's web view.
//
// The policy is about the main window's own page. The web view asks before every navigation, its frames'
// included, and cannot say at that point which frame navigates; it says so only once the response arrives.
// So a navigation the policy allows goes ahead at once; one it denies is stopped at once when nothing a frame
// could show would come of it, or when it is the user's own click on a link (answered in the browser, so the
// click never leaves a request behind); any other denied navigation goes ahead until its response shows whether
// it is the main frame's. Frames embedded by an allowed page load what they embed, and never open the browser
// by themselves.
#pragma once

#include "shell/navigation_policy.h"

#include <string>
#include <string_view>

namespace shell {

struct NavigationRequest {
  std::string address;
  bool new_window = false;    // a link with target "_blank", or window.open
  bool link_click = false;    // a click on a link
  bool user_gesture = false;  // made by the user, not by script
  unsigned mouse_button = 0;  // 1 for the primary button
  bool ctrl_or_shift = false;
  bool meta_or_alt = false;
};

enum class LoadAction {
  proceed,            // let it load (for a navigation the policy has not denied: its frame is not known yet)
  stop,               // stop it; nothing opens
  stop_and_open,      // stop it and open `address_to_open` in the browser
  keep_default,       // a failed load: the web view's own handling (its error page, or nothing)
};

struct LoadStep {
  LoadAction action;
  std::string address_to_open;  // normalised, for stop_and_open

  friend bool operator==(const LoadStep&, const LoadStep&) = default;
};

// Before a navigation of any frame, or a request for a new window.
LoadStep on_navigation(const NavigationPolicy& policy, const NavigationRequest& request);
// When the main frame's page arrives (after any redirects), from `address`.
LoadStep on_main_frame_response(const NavigationPolicy& policy, std::string_view address);
// When the main frame's load of `address` fails without a response (unreachable host, certificate refused).
// `stopped_on_purpose`: the load was stopped by a decision of ours or cancelled, not by the network.
LoadStep on_main_frame_failure(const NavigationPolicy& policy, std::string_view address, bool stopped_on_purpose);

}  // namespace shell
