/*
 * Builds the program's download handler: each started download is described as a DownloadRequest
 * from the main window's state at that moment and passed to saves_download, whose verdict decides
 * whether it is saved.
 */
#include "app/dashboard_downloads.h"

#include "app/download_rules.h"
#include "app/main_window.h"

namespace app {

std::unique_ptr<platform::Downloads> save_dashboard_downloads(const platform::WebEngine& engine,
                                                              platform::Windows& windows, GApplication* application,
                                                              std::string dashboard_origin) {
  return std::make_unique<platform::Downloads>(
      engine.context(), application,
      [&windows, origin = std::move(dashboard_origin)](const platform::DownloadStart& start) {
        // Looked up at each start rather than once, so the main window that exists at that moment
        // is the one compared.
        const platform::WebViewWindow* main = windows.find(commands::kMainLabel);
        DownloadRequest request;
        request.from_main_window = main && start.view && start.view == main->view;
        if (const char* page = main ? webkit_web_view_get_uri(main->view) : nullptr) request.page = page;
        request.address = start.address;
        request.referrer = start.referrer;
        return saves_download(request, origin);
      });
}

}  // namespace app
