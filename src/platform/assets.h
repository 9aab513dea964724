// The files built into the executable and served under the program's own content scheme.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct Asset {
  std::string content;    // decompressed bytes
  std::string mime_type;  // with charset where it applies
};

// The asset served at `path` ("/index.html"), or nothing when there is none.
std::optional<Asset> find_asset(std::string_view path);

// The page-side bridge script, injected into every frame.
std::string_view bridge_script();
// The program's end of the top frame's message channel, injected into the top frame in a script world of its own.
std::string_view bridge_channel_script();

}  // namespace platform
