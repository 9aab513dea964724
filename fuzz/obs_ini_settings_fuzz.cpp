// libFuzzer target: the obs-websocket settings read from OBS's INI configuration files, and their value escaping.
// fuzz-link: velmora_obs
#include "obs/obs_settings.h"
#include "support/percent_encoding.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Unescaping only ever shortens a value.
  if (obs::unescape_ini_value(text).size() > text.size()) std::abort();
  // The file reader hands over UTF-8 text only.
  if (!support::is_valid_utf8(text)) return 0;
  const auto settings = obs::settings_from_ini_text(text);
  if (!settings) return 0;
  if (settings->password && settings->password->empty()) std::abort();
  // The command's answer must serialise whatever the file held.
  (void)obs::settings_to_json(*settings).dump();
  return 0;
}
