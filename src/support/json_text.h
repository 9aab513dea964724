// Compact JSON text of a value that may hold bytes from outside (request data, file paths, system and peer
// messages): bytes that are not UTF-8 come out as U+FFFD instead of making the serialiser throw.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace support {

template <typename Json>
std::string json_text(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// A JSON string holding `text`, made safe the same way.
inline std::string json_string_text(const std::string& text) { return json_text(nlohmann::ordered_json(text)); }

}  // namespace support
