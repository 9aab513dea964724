#pragma once
// Percent-encoding and decoding with the WHATWG URL Standard's encode sets.

#include <string>
#include <string_view>

namespace support {

enum class EncodeSet {
  C0Control,
  Fragment,
  Query,
  SpecialQuery,
  Path,
  Userinfo,
  Component,
  FormUrlencoded,
};

// True when the byte must be percent-encoded in the given set.
bool in_encode_set(unsigned char c, EncodeSet set);

// Appends `input` (UTF-8 bytes) to `out`, encoding bytes of `set` as "%XX".
// With `space_as_plus`, ' ' becomes '+' (form encoding).
void percent_encode_append(std::string& out, std::string_view input, EncodeSet set, bool space_as_plus = false);
std::string percent_encode(std::string_view input, EncodeSet set, bool space_as_plus = false);

// Replaces every "%XX" (two hex digits) with its byte; any other '%' is kept.
std::string percent_decode(std::string_view input);

// Decodes bytes as UTF-8 the way the WHATWG Encoding Standard does: each
// invalid sequence (maximal subpart) becomes U+FFFD. A leading BOM is kept.
std::string to_valid_utf8(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

}  // namespace support
