// libFuzzer target: the update manifest as the updater reads it, the "newer" check and the required rule.
// fuzz-link: velmora_updater
#include "fuzz_check.h"
#include "support/semver.h"
#include "support/url.h"
#include "updater/manifest.h"

#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>
#include <variant>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  auto read = updater::read_manifest(body, "linux-x86_64");
  if (const auto* error = std::get_if<std::string>(&read)) {
    check(!error->empty());
    (void)updater::check_manifest(body, "0.1.3", "linux-x86_64");
    return 0;
  }
  const auto& release = std::get<updater::Release>(read);
  // What a release holds is shown to pages as JSON, so it must serialise; its fields are what they claim.
  (void)nlohmann::json{{"version", release.version},
                       {"notes", release.notes.value_or("")},
                       {"pub_date", release.pub_date.value_or("")},
                       {"url", release.url},
                       {"signature", release.signature}}
      .dump();
  check(support::Version::parse(release.version).has_value());
  const auto url = support::Url::parse(release.url);
  check(url && (url->scheme() == "https" || url->scheme() == "http") && url->href() == release.url);
  (void)updater::is_required("0.1.3", release.manifest);

  const auto result = updater::check_manifest(body, "0.1.3", "linux-x86_64");
  const bool newer = *support::Version::parse(release.version) > *support::Version::parse("0.1.3");
  check(newer ? std::holds_alternative<updater::Release>(result)
              : std::holds_alternative<updater::NothingNewer>(result));
  return 0;
}
