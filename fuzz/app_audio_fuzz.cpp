// libFuzzer target: the header numbers of an audio chunk offer, and the offer check.
// fuzz-link: velmora_sound
#include "sound/app_audio.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

namespace {

// The grammar written out plainly: one optional "+", then one or more digits, at most 2^32 - 1.
bool is_header_number(std::string_view value) {
  if (value.starts_with('+')) value.remove_prefix(1);
  if (value.empty()) return false;
  for (char c : value) {
    if (c < '0' || c > '9') return false;
  }
  value.remove_prefix(std::min(value.find_first_not_of('0'), value.size()));
  return value.size() < 10 || (value.size() == 10 && value <= "4294967295");
}

std::string digits_without_leading_zeros(std::string_view value) {
  if (value.starts_with('+')) value.remove_prefix(1);
  const size_t first = value.find_first_not_of('0');
  return first == std::string_view::npos ? "0" : std::string(value.substr(first));
}

}  // namespace

// Input: <stream header value>\n<rate header value>\n<anything, as the body>.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  const size_t first = rest.find('\n');
  const std::string_view stream = rest.substr(0, first);
  rest = first == std::string_view::npos ? std::string_view() : rest.substr(first + 1);
  const size_t second = rest.find('\n');
  const std::string_view rate = rest.substr(0, second);
  const std::string_view body = second == std::string_view::npos ? std::string_view() : rest.substr(second + 1);

  for (std::string_view value : {stream, rate}) {
    const auto number = sound::header_number(value);
    if (number.has_value() != is_header_number(value)) std::abort();
    // Its value is the digits' own: leading zeros and the sign are not part of it.
    if (number && std::to_string(*number) != digits_without_leading_zeros(value)) std::abort();
  }
  const std::map<std::string, std::string> headers = {{sound::kStreamHeader, std::string(stream)},
                                                      {sound::kRateHeader, std::string(rate)}};
  const std::string verdict = sound::check_offer(true, body.size(), headers);
  if (verdict != "" && verdict != "size" && verdict != "headers" && verdict != "rate") std::abort();
  if (verdict.empty()) {
    const auto rate_number = sound::header_number(rate);
    if (body.size() > sound::kMaxChunkBytes || !rate_number || *rate_number < sound::kMinRate ||
        *rate_number > sound::kMaxRate) {
      std::abort();
    }
  }
  if (sound::check_offer(false, body.size(), headers) != "body") std::abort();
  return 0;
}
