// Decoding of command arguments. A missing or mistyped argument stops the call before its handler runs, with a
// text naming the command and the argument. The bridge decodes its own commands (listen, unlisten) with these
// too, so every command's arguments are refused in the same words.
#pragma once

#include "platform/invocation.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct ArgumentError {
  std::string text;
};

bool bool_argument(const Invocation& call, std::string_view key);
std::string string_argument(const Invocation& call, std::string_view key);
// An unsigned 32-bit number.
std::uint32_t id_argument(const Invocation& call, std::string_view key);
// A string, or nothing when the key is absent or null.
std::optional<std::string> optional_string_argument(const Invocation& call, std::string_view key);

}  // namespace platform
