#include "shell/app_info.h"

namespace shell {
namespace {

// The processor architecture this program was built for.
constexpr const char* build_arch() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#elif defined(__i386__)
  return "x86";
#else
  return "unknown";
#endif
}

}  // namespace

nlohmann::ordered_json app_info(std::string_view version, const Channel& channel) {
  nlohmann::ordered_json info;
  info["version"] = version;
  info["channel"] = channel.channel;
  info["appUrl"] = channel.app_url;
  info["os"] = "linux";
  info["arch"] = build_arch();
  return info;
}

}  // namespace shell
