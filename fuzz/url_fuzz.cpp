// libFuzzer target: URL parsing, serialisation and the path/query setters.
// fuzz-link: velmora_support
#include "fuzz_check.h"
#include "support/url.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// A serialised URL must parse back to exactly itself.
void check_round_trip(const support::Url& url) {
  const auto again = support::Url::parse(url.href());
  check(again.has_value());
  check(again->href() == url.href());
}

}  // namespace

// Input: one byte that picks the base ("0": none, "1": a web address, "2": a file address, by its value modulo
// 3), then the text to parse against it. Parsing each input against every base would triple the work of an
// execution for no coverage the fuzzer cannot reach by changing the first byte.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  static const auto base = support::Url::parse("https://user:pass@example.com:8080/a/b/c?q=1#frag");
  static const auto file_base = support::Url::parse("file:///C:/dir/file");
  const support::Url* bases[] = {nullptr, &*base, &*file_base};

  std::string error;
  auto url = support::Url::parse(input, bases[data[0] % 3], &error);
  if (!url) {
    check(!error.empty());
    return 0;
  }
  check_round_trip(*url);
  (void)url->origin();
  (void)url->host();
  (void)url->port_or_default();
  check(url->href().starts_with(std::string(url->scheme()) + ":"));
  // Setters take arbitrary text and must leave a valid, re-parseable URL.
  auto copy = *url;
  copy.set_pathname(input);
  check_round_trip(copy);
  copy.set_search(input);
  check_round_trip(copy);
  return 0;
}
