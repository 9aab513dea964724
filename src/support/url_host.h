#pragma once
// Host parsing for Url (domains, IPv4, IPv6, opaque hosts). Internal to the URL code,
// exposed for its tests and fuzzing.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace support::url_host {

// Parses a host as it appears in a URL and returns its serialisation
// (IPv6 in brackets). `is_opaque` is true for non-special schemes.
// On failure returns std::nullopt and a short reason in `error`.
std::optional<std::string> parse(std::string_view input, bool is_opaque, std::string& error);

// IPv4 in any of the forms browsers accept ("0x7f.1", "2130706433", "0177.0.0.1").
std::optional<uint32_t> parse_ipv4(std::string_view input);
// Inside of the brackets, e.g. "::1" or "::ffff:192.0.2.1".
std::optional<std::array<uint16_t, 8>> parse_ipv6(std::string_view input);

std::string serialize_ipv4(uint32_t address);
std::string serialize_ipv6(const std::array<uint16_t, 8>& address);  // without brackets

// UTS #46 ToASCII as the URL parser needs it (lenient: no STD3 rules, no DNS length check).
std::optional<std::string> domain_to_ascii(std::string_view domain);

}  // namespace support::url_host
