// libFuzzer target: the handshake request built from the address a page gives obs_open.
// fuzz-link: velmora_obs
#include "fuzz_check.h"
#include "obs/obs_connection.h"
#include "support/url.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

namespace {

size_t count(std::string_view text, std::string_view what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view address(reinterpret_cast<const char*>(data), size);
  const auto url = support::Url::parse(address);
  if (!url || url->scheme() != "ws") return 0;
  const auto target = obs::obs_target_from_url(*url);
  if (std::holds_alternative<std::string>(target)) return 0;
  const auto& request_target = std::get<obs::ObsTarget>(target);
  check(request_target.request_target.starts_with('/'));
  // No address can add a header line or split the request line: the request keeps its seven lines and blank line.
  const std::string request = obs::handshake_request(request_target, "dGhlIHNhbXBsZSBub25jZQ==");
  check(count(request, "\r\n") == 8 && count(request, "\n") == 8 && count(request, "\r") == 8);
  check(request.ends_with("\r\n\r\n"));
  const std::string_view request_line = std::string_view(request).substr(0, request.find("\r\n"));
  check(count(request_line, " ") == 2);
  check(request_target.host_header.find_first_of(" \t\r\n") == std::string::npos);
  return 0;
}
