/*
 * Decodes named values from an invocation's JSON args, throwing ArgumentError with a text that
 * names the key and the command. Each required getter first looks the key up through present,
 * which throws when it is absent, then checks the JSON type and throws through mistyped on a
 * mismatch. optional_string_argument treats an absent key and a null value alike, as nothing.
 */
#include "platform/arguments.h"

#include <limits>

namespace platform {
namespace {

const nlohmann::ordered_json& present(const Invocation& call, std::string_view key) {
  auto found = call.args.find(std::string(key));
  if (found == call.args.end()) {
    throw ArgumentError{"invalid args `" + std::string(key) + "` for command `" + call.command +
                        "`: missing required key"};
  }
  return *found;
}

// Declared noreturn so each getter can return its value directly after the type check.
[[noreturn]] void mistyped(const Invocation& call, std::string_view key, std::string_view expected) {
  throw ArgumentError{"invalid args `" + std::string(key) + "` for command `" + call.command + "`: expected " +
                      std::string(expected)};
}

}  // namespace

bool bool_argument(const Invocation& call, std::string_view key) {
  const auto& value = present(call, key);
  if (!value.is_boolean()) mistyped(call, key, "a boolean");
  return value.get<bool>();
}

std::string string_argument(const Invocation& call, std::string_view key) {
  const auto& value = present(call, key);
  if (!value.is_string()) mistyped(call, key, "a string");
  return value.get<std::string>();
}

std::uint32_t id_argument(const Invocation& call, std::string_view key) {
  const auto& value = present(call, key);
  // For example, 4294967295 passes and 4294967296 is refused, though both arrive as unsigned.
  if (!value.is_number_unsigned() || value.get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) {
    // A non-negative integer arrives as unsigned; negatives, fractions and larger numbers are refused.
    mistyped(call, key, "an unsigned 32-bit integer");
  }
  return static_cast<std::uint32_t>(value.get<std::uint64_t>());
}

std::optional<std::string> optional_string_argument(const Invocation& call, std::string_view key) {
  auto found = call.args.find(std::string(key));
  if (found == call.args.end() || found->is_null()) return std::nullopt;
  if (!found->is_string()) mistyped(call, key, "a string or null");
  return found->get<std::string>();
}

}  // namespace platform
