#include "app/app_info.h"

#include "support/build_target.h"

namespace app {

nlohmann::ordered_json app_info(std::string_view version, const commands::Channel& channel) {
  nlohmann::ordered_json info;
  info["version"] = version;
  info["channel"] = channel.channel;
  info["appUrl"] = channel.app_url;
  info["os"] = "linux";
  info["arch"] = support::build_arch();
  return info;
}

}  // namespace app
