/*
 * Reads and writes form-urlencoded name/value lists. parse_form cuts the input into '&'-separated
 * pieces and decodes each name and value. serialize_form joins encoded pairs, first turning
 * invalid UTF-8 into valid text.
 */
#include "support/form_urlencoded.h"

#include "support/percent_encoding.h"

namespace support {
namespace {

std::string decode_part(std::string_view part) {
  // '+' becomes a space before percent-decoding, so "%2B" still decodes to a literal '+'.
  std::string plus_as_space(part);
  for (char& c : plus_as_space) {
    if (c == '+') c = ' ';
  }
  return to_valid_utf8(percent_decode(plus_as_space));
}

void encode_part(std::string& out, std::string_view part) {
  // Serialising works on Unicode text: stray bytes are sent as U+FFFD.
  if (is_valid_utf8(part)) {
    percent_encode_append(out, part, EncodeSet::FormUrlencoded, true);
  } else {
    percent_encode_append(out, to_valid_utf8(part), EncodeSet::FormUrlencoded, true);
  }
}

}  // namespace

FormFields parse_form(std::string_view input) {
  FormFields fields;
  size_t start = 0;
  // The <= lets a trailing '&' yield one more empty piece, which is skipped; "a&&b" gives only a
  // and b.
  while (start <= input.size()) {
    size_t end = input.find('&', start);
    if (end == std::string_view::npos) end = input.size();
    const std::string_view piece = input.substr(start, end - start);
    if (!piece.empty()) {
      const size_t eq = piece.find('=');
      if (eq == std::string_view::npos) {
        // A piece without '=' gives that name with an empty value.
        fields.emplace_back(decode_part(piece), std::string());
      } else {
        fields.emplace_back(decode_part(piece.substr(0, eq)), decode_part(piece.substr(eq + 1)));
      }
    }
    start = end + 1;
  }
  return fields;
}

std::string serialize_form(const FormFields& fields) {
  std::string out;
  for (const auto& [name, value] : fields) {
    if (!out.empty()) out.push_back('&');
    encode_part(out, name);
    out.push_back('=');
    encode_part(out, value);
  }
  return out;
}

std::optional<std::string> form_value(const FormFields& fields, std::string_view name) {
  for (const auto& [key, value] : fields) {
    if (key == name) return value;
  }
  return std::nullopt;
}

}  // namespace support
