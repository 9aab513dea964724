// libFuzzer target: the check of the OBS WebSocket server's handshake response head.
// fuzz-link: velmora_obs
#include "obs/obs_connection.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view head(reinterpret_cast<const char*>(data), size);
  static const std::string key = "dGhlIHNhbXBsZSBub25jZQ==";
  if (!obs::handshake_response_ok(head, key)) return 0;
  // Only a 101 answer that carries the accept value for our key upgrades.
  if (!head.starts_with("HTTP/1.1 101")) std::abort();
  if (head.find(obs::websocket_accept(key)) == std::string_view::npos) std::abort();
  return 0;
}
