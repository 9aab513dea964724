// Puts the navigation policy in charge of a web view: its navigations, its requests for new windows, and the
// failed loads of addresses it would not show.
#pragma once

#include "app/navigation_policy.h"

#include <webkit2/webkit2.h>

namespace app {

// For the life of `view`. Denied https addresses are opened in the default browser; the outcome is not reported.
void install_navigation_handler(WebKitWebView* view, NavigationPolicy policy);

}  // namespace app
