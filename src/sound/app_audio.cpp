/*
 * Checks an audio offer without keeping it. header_number parses the stream and rate headers
 * strictly, and check_offer runs its checks in a fixed order, so the text it returns names the
 * first failure.
 */
#include "sound/app_audio.h"

#include <limits>

namespace sound {
namespace {

std::optional<std::uint32_t> header(const std::map<std::string, std::string>& headers, const char* name) {
  auto found = headers.find(name);
  if (found == headers.end()) return std::nullopt;
  return header_number(found->second);
}

}  // namespace

std::optional<std::uint32_t> header_number(std::string_view value) {
  if (value.starts_with('+')) value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  std::uint64_t number = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;  // also every byte outside visible ASCII
    number = number * 10 + static_cast<std::uint64_t>(c - '0');
    // Checking after each digit keeps the 64-bit accumulator small: it is at most 4294967295
    // before a step, so times ten plus nine always fits. For example, "4294967296" fails on its
    // last digit.
    if (number > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(number);
}

std::string check_offer(bool raw_body, std::size_t body_size, const std::map<std::string, std::string>& headers) {
  if (!raw_body) return "body";
  if (body_size > kMaxChunkBytes) return "size";
  const auto stream = header(headers, kStreamHeader);
  const auto rate = header(headers, kRateHeader);
  if (!stream || !rate) return "headers";
  if (*rate < kMinRate || *rate > kMaxRate) return "rate";
  return {};
}

}  // namespace sound
