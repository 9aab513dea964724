// The release channel the program belongs to, chosen from its identifier: which dashboard it opens,
// which deep-link scheme it answers, and the main window's title.
#pragma once

#include <string>
#include <string_view>

namespace commands {

struct Channel {
  std::string app_url;  // the dashboard origin, no path, no trailing slash
  std::string channel;  // "prod" or "dev"
  std::string scheme;   // "velmora" or "velmora-dev"
};

enum class Variant { production, development };

// An identifier ending in exactly ".dev" selects development; anything else production.
Variant variant_for(std::string_view identifier);
Channel channel_for(Variant variant, std::string_view production_origin, std::string_view development_origin);
// "Velmora Dev" for the "dev" channel, "Velmora" otherwise.
std::string window_title(const Channel& channel);

}  // namespace commands
