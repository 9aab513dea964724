// Decoding of command arguments, for the command kit: the decoders live with the bridge, which decodes its own
// commands the same way.
#pragma once

#include "platform/arguments.h"

namespace commands {

using platform::ArgumentError;
using platform::bool_argument;
using platform::id_argument;
using platform::optional_string_argument;
using platform::string_argument;

}  // namespace commands
