#pragma once
// Semantic Versioning 2.0.0 (semver.org): strict parsing and a total order.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace support {

struct Version {
  uint64_t major = 0;
  uint64_t minor = 0;
  uint64_t patch = 0;
  std::vector<std::string> prerelease;  // dot-separated identifiers, may be empty
  std::vector<std::string> build;       // build metadata identifiers, may be empty

  // Strict: "MAJOR.MINOR.PATCH[-pre][+build]", no 'v' prefix, no blanks, no
  // leading zeros in numeric parts, numbers must fit in uint64_t.
  // On failure returns std::nullopt and, if `error` is not null, a short reason.
  static std::optional<Version> parse(std::string_view text, std::string* error = nullptr);

  std::string to_string() const;

  // semver precedence (build metadata ignored): equal for 1.0.0+a and 1.0.0+b.
  static std::strong_ordering compare_precedence(const Version& a, const Version& b);

  // Total order: precedence, then the build metadata text compared bytewise
  // (no build < any build), so only identical versions compare equal.
  friend std::strong_ordering operator<=>(const Version& a, const Version& b);
  friend bool operator==(const Version& a, const Version& b) { return (a <=> b) == std::strong_ordering::equal; }
};

}  // namespace support
