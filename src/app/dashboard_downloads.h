// Downloads as the program handles them: the dashboard's own top-level page saves files into the user's
// downloads folder; every other download is cancelled.
#pragma once

#include "platform/downloads.h"
#include "platform/web_engine.h"
#include "platform/windows.h"

#include <memory>
#include <string>

namespace app {

// For all views of `engine`, for as long as the returned object lives; `dashboard_origin` is the running
// variant's.
std::unique_ptr<platform::Downloads> save_dashboard_downloads(const platform::WebEngine& engine,
                                                              platform::Windows& windows, GApplication* application,
                                                              std::string dashboard_origin);

}  // namespace app
