#include "support/config_directory.h"

#include <cstdlib>

namespace support {
namespace {

// `name` inside `base`; inside "" (the working directory) it is `name` itself.
std::string joined(std::string base, std::string_view name) {
  if (!base.empty() && !base.ends_with('/')) base += '/';
  base += name;
  return base;
}

}  // namespace

std::optional<std::string> user_config_directory(const char* xdg_config_home, const char* home, EmptyHome empty_home) {
  // A relative XDG_CONFIG_HOME is ignored, as the base-directory rules say: it would depend on the working directory.
  if (xdg_config_home && xdg_config_home[0] == '/') return std::string(xdg_config_home);
  if (home && (home[0] != '\0' || empty_home == EmptyHome::working_directory)) return joined(home, ".config");
  return std::nullopt;
}

std::optional<std::string> app_config_directory(const char* xdg_config_home, const char* home, std::string_view name,
                                                EmptyHome empty_home) {
  auto base = user_config_directory(xdg_config_home, home, empty_home);
  if (!base) return std::nullopt;
  return joined(std::move(*base), name);
}

std::optional<std::string> user_config_directory() {
  return user_config_directory(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
}

std::optional<std::string> app_config_directory(std::string_view identifier) {
  return app_config_directory(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"), identifier);
}

}  // namespace support
