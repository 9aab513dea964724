/*
 * Chooses the release channel from the program's identifier, then derives the dashboard origin,
 * the scheme and the window title from that channel.
 */
#include "commands/channel.h"

namespace commands {

Variant variant_for(std::string_view identifier) {
  // The match is case-sensitive: "x.dev" is development, while "x.Dev" or "x.devel" is production.
  return identifier.ends_with(".dev") ? Variant::development : Variant::production;
}

Channel channel_for(Variant variant, std::string_view production_origin, std::string_view development_origin) {
  if (variant == Variant::development) return {std::string(development_origin), "dev", "velmora-dev"};
  return {std::string(production_origin), "prod", "velmora"};
}

std::string window_title(const Channel& channel) { return channel.channel == "dev" ? "Velmora Dev" : "Velmora"; }

}  // namespace commands
