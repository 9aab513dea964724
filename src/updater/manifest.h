// The update manifest ("/desktop/latest.json") as the updater reads it, the "newer" test and the required
// rule. Pure: no I/O.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace updater {

// The key of this build's entry in the manifest's "platforms": "linux-x86_64" on x86-64.
std::string_view platform_key();

// The release descriptor a successful check returns.
struct Release {
  std::string version;  // the manifest's "version", as a semantic version (a leading "v" dropped)
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string url;          // the package's address
  std::string signature;    // base64 of the package's minisign signature file
  nlohmann::json manifest;  // the whole manifest, as parsed
};

// Reads a manifest: a JSON object with "version", optional "notes" and "pub_date" (RFC 3339), and either a
// top-level "url" and "signature" or "platforms" holding an entry for `platform` with both. The error text
// says what is missing or malformed.
std::variant<Release, std::string> read_manifest(std::string_view body, std::string_view platform = platform_key());

struct NothingNewer {};
struct CheckFailed {
  std::string reason;
};
using CheckResult = std::variant<Release, NothingNewer, CheckFailed>;

// The check for a fetched manifest: the release when its version orders above `running_version`.
CheckResult check_manifest(std::string_view body, std::string_view running_version,
                           std::string_view platform = platform_key());

// True only when the manifest's top-level "minimum" is a string, it and `running_version`
// both parse as semantic versions, and the running version orders below it.
bool is_required(std::string_view running_version, const nlohmann::json& manifest);

}  // namespace updater
