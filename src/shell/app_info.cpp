/*
 * Builds the ordered JSON record of the running program from the version, the channel record and
 * the build's architecture, with the OS fixed.
 */
#include "shell/app_info.h"

#include "support/build_target.h"

namespace shell {

nlohmann::ordered_json app_info(std::string_view version, const Channel& channel) {
  nlohmann::ordered_json info;
  info["version"] = version;
  info["channel"] = channel.channel;
  info["appUrl"] = channel.app_url;
  info["os"] = "linux";
  info["arch"] = support::build_arch();
  return info;
}

}  // namespace shell
