// Audio chunks offered by the sound page: raw little-endian float samples of one numbered stream, with the
// stream number and the sample rate in request headers. This release checks each offer and takes none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace sound {

inline constexpr std::size_t kMaxChunkBytes = 65536;
inline constexpr std::uint32_t kMinRate = 8000;
inline constexpr std::uint32_t kMaxRate = 192000;
inline constexpr const char* kStreamHeader = "x-velmora-stream";
inline constexpr const char* kRateHeader = "x-velmora-rate";

// An unsigned 32-bit decimal header value: one optional "+", then one or more digits, nothing else.
std::optional<std::uint32_t> header_number(std::string_view value);

// Checks one offer in order: a raw body ("body"), at most 65536 bytes ("size"), both headers valid numbers
// ("headers"), the rate from 8000 to 192000 ("rate"). Returns the first failing check's text, or "" when the
// offer passes. `headers` are keyed by lower-case name.
std::string check_offer(bool raw_body, std::size_t body_size, const std::map<std::string, std::string>& headers);

}  // namespace sound
