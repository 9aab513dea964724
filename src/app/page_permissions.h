// The engine's permission requests and permission queries, decided by the one rule of permission_rule.h. The
// engine keeps notification permission per origin for all views: the dashboard's origin has it from the start,
// so that its page can notify without asking. A request does not say which document asks; the engine sends
// one only on the user's gesture and only for a top-level document or one of its origin (it refuses frames of
// other origins itself), so the page the view shows is the one asking. A request denied for the dashboard's
// origin would take its permission away in the web process until the next start.
#pragma once

#include "platform/web_engine.h"
#include "platform/windows.h"

#include <string>

namespace app {

// For the engine's context and every window created from now on. Before the first web view.
void install_page_permissions(const platform::WebEngine& engine, platform::Windows& windows,
                              std::string dashboard_origin);

}  // namespace app
