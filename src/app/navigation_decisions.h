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

#include "app/navigation_policy.h"
#include "platform/navigation_rules.h"

#include <string>
#include <string_view>

namespace app {

// The navigation vocabulary the window's rules are written in (see platform/navigation_rules.h).
using platform::LoadAction;
using platform::LoadStep;
using platform::NavigationRequest;

// Before a navigation of any frame, or a request for a new window.
LoadStep on_navigation(const NavigationPolicy& policy, const NavigationRequest& request);
// When the main frame's page arrives (after any redirects), from `address`.
LoadStep on_main_frame_response(const NavigationPolicy& policy, std::string_view address);
// When the main frame's load of `address` fails without a response (unreachable host, certificate refused).
// `stopped_on_purpose`: the load was stopped by a decision of ours or cancelled, not by the network.
LoadStep on_main_frame_failure(const NavigationPolicy& policy, std::string_view address, bool stopped_on_purpose);

}  // namespace app
