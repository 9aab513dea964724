#pragma once
// application/x-www-form-urlencoded reading and writing, as in the WHATWG URL
// Standard: used for the query strings we build and the deep-link queries we read.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace support {

using FormFields = std::vector<std::pair<std::string, std::string>>;

// Splits on '&', name/value at the first '=', '+' as space, percent-decodes,
// and decodes UTF-8 (invalid sequences become U+FFFD). Empty pieces are skipped.
// A leading '?' is NOT stripped: pass the query without it.
FormFields parse_form(std::string_view input);

// "name=value&..." with the form percent-encode set and ' ' as '+'.
std::string serialize_form(const FormFields& fields);

// First value for `name`, if any.
std::optional<std::string> form_value(const FormFields& fields, std::string_view name);

}  // namespace support
