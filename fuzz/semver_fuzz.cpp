// libFuzzer target: semantic version parsing and ordering.
// fuzz-link: velmora_support
#include "support/semver.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // Two versions separated by the first newline, to exercise the ordering too.
  const size_t nl = input.find('\n');
  const auto a = support::Version::parse(input.substr(0, nl));
  if (!a) return 0;
  // A parsed version prints as the exact input text.
  if (a->to_string() != input.substr(0, nl)) std::abort();
  if (nl == std::string_view::npos) return 0;
  const auto b = support::Version::parse(input.substr(nl + 1));
  if (!b) return 0;
  const auto ab = *a <=> *b;
  const auto ba = *b <=> *a;
  if ((ab < 0) != (ba > 0) || (ab == 0) != (ba == 0)) std::abort();
  if ((ab == 0) != (a->to_string() == b->to_string())) std::abort();
  return 0;
}
