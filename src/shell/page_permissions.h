// The engine's permission requests and permission queries, decided by the one rule of permission_rule.h. The
// engine keeps notification permission per origin for all views: the dashboard's origin is granted it from the
// start, so a request the engine still sends comes from another origin (a frame's, most likely) and is denied.
#pragma once

#include "platform/web_engine.h"
#include "platform/windows.h"

#include <string>

namespace shell {

// For the engine's context and every window created from now on. Before the first web view.
void install_page_permissions(const platform::WebEngine& engine, platform::Windows& windows,
                              std::string dashboard_origin);

}  // namespace shell
