/*
 * Fixed settings and the navigation policy for the main window, derived from the running channel.
 */
#include "app/main_window.h"

#include "build_config.h"

#include <algorithm>

namespace app {

platform::WindowSettings main_window_settings(const commands::Channel& channel) {
  platform::WindowSettings settings;
  settings.label = commands::kMainLabel;
  settings.title = commands::window_title(channel);
  settings.url = platform::kStartPageUrl;
  settings.width = 1360;
  settings.height = 880;
  settings.min_width = 900;
  settings.min_height = 620;
  settings.centred = true;
  // Colour channels are fractions of one, hence each 0–255 value is divided by 255.
  settings.background = GdkRGBA{13 / 255.0, 13 / 255.0, 12 / 255.0, 1.0};
  settings.visible = true;
  return settings;
}

NavigationPolicy main_window_navigation_policy(const commands::Channel& channel) {
  // Only the channel named exactly "dev" adds the development domain; every other channel passes
  // "" in its place.
  const char* auth_dev_domain = channel.channel == "dev" ? build_config::kAuthDevDomain : "";
  return NavigationPolicy(
      {channel.app_url, build_config::kProductDomain, auth_dev_domain, platform::kAppScheme, platform::kIpcScheme});
}

bool wants_hidden_start(const std::vector<std::string>& arguments) {
  // Whole arguments are compared, so "--hidden=1" or "--Hidden" do not count.
  return std::find(arguments.begin(), arguments.end(), "--hidden") != arguments.end();
}

}  // namespace app
