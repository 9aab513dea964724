// libFuzzer target: URL parsing, serialisation and the path/query setters.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "support/url.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// A serialised URL must parse back to exactly itself.
void check_round_trip(const support::Url& url) {
  const auto again = support::Url::parse(url.href());
  check(again.has_value());
  check(again->href() == url.href());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  static const auto base = support::Url::parse("https://user:pass@example.com:8080/a/b/c?q=1#frag");
  static const auto file_base = support::Url::parse("file:///C:/dir/file");

  for (const support::Url* b : {static_cast<const support::Url*>(nullptr), &*base, &*file_base}) {
    std::string error;
    auto url = support::Url::parse(input, b, &error);
    if (!url) {
      check(!error.empty());
      continue;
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
  }
  return 0;
}
