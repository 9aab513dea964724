/*
 * Connects the navigation policy to a web view's load steps: navigations and main-frame responses
 * and failures go to the decision functions, while a frame's response is checked only for a
 * download. The policy moves into one shared read-only copy that all three handlers hold, so it
 * lives as long as the last of them.
 */
#include "app/navigation_handler.h"

#include "app/download_rules.h"
#include "app/navigation_decisions.h"
#include "platform/navigation_rules.h"

#include <algorithm>
#include <memory>

namespace app {
namespace {

// A frame's response that asks to be saved is stopped: files come only from the window's own page.
LoadStep on_frame_response(const platform::ArrivedResponse& response) {
  const auto& values = response.content_disposition;
  // One attachment value among the Content-Disposition values is enough to stop the response; with
  // none, the default stands.
  const bool attachment =
      std::any_of(values.begin(), values.end(), [](const std::string& value) { return is_attachment(value); });
  return {attachment ? LoadAction::stop : LoadAction::keep_default, {}};
}

}  // namespace

void install_navigation_handler(WebKitWebView* view, NavigationPolicy policy) {
  auto shared = std::make_shared<const NavigationPolicy>(std::move(policy));
  platform::install_navigation_rules(
      view, {
                .navigation = [shared](const NavigationRequest& request) { return on_navigation(*shared, request); },
                .response =
                    [shared](const platform::ArrivedResponse& response) {
                      if (!response.main_frame) return on_frame_response(response);
                      return on_main_frame_response(*shared, response.address);
                    },
                .failure =
                    [shared](std::string_view address, bool stopped_on_purpose) {
                      return on_main_frame_failure(*shared, address, stopped_on_purpose);
                    },
            });
}

}  // namespace app
