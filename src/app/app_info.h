// app_info: which program this is and which dashboard it belongs to.
#pragma once

#include "commands/channel.h"

#include <nlohmann/json.hpp>
#include <string_view>

namespace app {

// {"version", "channel", "appUrl", "os", "arch"}, in that order.
nlohmann::ordered_json app_info(std::string_view version, const commands::Channel& channel);

}  // namespace app
