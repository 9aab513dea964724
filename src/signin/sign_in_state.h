// The random state value that ties a browser sign-in to this running copy.
#pragma once

#include <cstddef>
#include <string>

namespace signin {

inline constexpr std::size_t kStateLength = 32;

// kStateLength characters, each drawn independently and uniformly from A-Z, a-z and 0-9 by the
// operating system's cryptographically secure generator.
std::string new_state();

}  // namespace signin
