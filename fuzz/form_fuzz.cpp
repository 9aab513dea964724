// libFuzzer target: application/x-www-form-urlencoded reading and writing.
// fuzz-link: velmora_support
#include "support/form_urlencoded.h"
#include "support/percent_encoding.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto fields = support::parse_form(input);
  for (const auto& [name, value] : fields) {
    if (!support::is_valid_utf8(name) || !support::is_valid_utf8(value)) std::abort();
  }
  // Parsed fields are valid UTF-8, so writing and reading them back is lossless.
  if (support::parse_form(support::serialize_form(fields)) != fields) std::abort();
  return 0;
}
