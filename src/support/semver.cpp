/*
 * Parses version strings into Version: build metadata is split off at the first '+', then a
 * pre-release at the first '-' of what remains, then three dot-separated numbers. parse_number and
 * parse_identifiers check each part and report a reason through fail. compare_identifier orders
 * pre-release identifiers numerically or bytewise. compare_precedence applies the number and
 * pre-release rules, and operator<=> breaks ties on the joined build text.
 */
#include "support/semver.h"

#include <algorithm>

namespace support {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_identifier_char(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'; }
// True for an empty view; parse_number rejects empty text before calling it.
bool all_digits(std::string_view s) {
  for (char c : s) {
    if (!is_digit(c)) return false;
  }
  return true;
}

bool fail(std::string* error, const char* message) {
  if (error) *error = message;
  return false;
}

bool parse_number(std::string_view s, uint64_t& out, std::string* error) {
  if (s.empty() || !all_digits(s)) return fail(error, "version numbers must be MAJOR.MINOR.PATCH digits");
  // "0" is accepted and "01" is rejected.
  if (s.size() > 1 && s[0] == '0') return fail(error, "leading zero in a version number");
  uint64_t value = 0;
  for (char c : s) {
    const auto digit = static_cast<uint64_t>(c - '0');
    // value*10+digit fits only when value ≤ (UINT64_MAX-digit)/10. "18446744073709551615" passes,
    // with value 1844674407370955161 against the bound 1844674407370955161. "...616" fails because
    // the bound for 6 is ...160.
    if (value > (UINT64_MAX - digit) / 10) return fail(error, "version number too large");
    value = value * 10 + digit;
  }
  out = value;
  return true;
}

// Dot-separated identifiers; numeric ones in a pre-release may not have
// leading zeros (build metadata may).
bool parse_identifiers(std::string_view s, bool prerelease, std::vector<std::string>& out, std::string* error) {
  size_t start = 0;
  while (true) {
    const size_t dot = s.find('.', start);
    const std::string_view id = s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // Catches "1.0.0-", "1.0.0-a..b" and a trailing dot.
    if (id.empty()) return fail(error, prerelease ? "empty pre-release identifier" : "empty build identifier");
    for (char c : id) {
      if (!is_identifier_char(c)) return fail(error, "invalid character in version");
    }
    // In a pre-release "0" and "0a" pass and "01" fails; in build metadata "01" passes.
    if (prerelease && id.size() > 1 && id[0] == '0' && all_digits(id)) {
      return fail(error, "leading zero in a numeric pre-release identifier");
    }
    out.emplace_back(id);
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

// Numeric identifiers have no leading zeros, so a longer one is larger.
std::strong_ordering compare_numeric(std::string_view a, std::string_view b) {
  // Relies on no leading zeros: "10" beats "9" by length, and equal lengths compare bytewise, so
  // "12" < "13".
  if (a.size() != b.size()) return a.size() <=> b.size();
  return a.compare(b) <=> 0;
}

std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
  const bool an = all_digits(a);
  const bool bn = all_digits(b);
  if (an && bn) return compare_numeric(a, b);
  // A numeric identifier ranks below an alphanumeric one: "1" < "alpha".
  if (an != bn) return an ? std::strong_ordering::less : std::strong_ordering::greater;
  // Bytewise ASCII, so "Beta" < "alpha".
  return a.compare(b) <=> 0;
}

}  // namespace

std::optional<Version> Version::parse(std::string_view text, std::string* error) {
  Version v;
  std::string_view core = text;
  std::string_view pre;
  std::string_view build;
  bool has_pre = false;
  bool has_build = false;
  // Split first, so a hyphen in build metadata stays there: "1.0.0+build-5" has no pre-release.
  if (const size_t plus = core.find('+'); plus != std::string_view::npos) {
    build = core.substr(plus + 1);
    core = core.substr(0, plus);
    has_build = true;
  }
  // Only the first '-' splits, so "1.0.0-rc-1" has pre-release "rc-1".
  if (const size_t dash = core.find('-'); dash != std::string_view::npos) {
    pre = core.substr(dash + 1);
    core = core.substr(0, dash);
    has_pre = true;
  }
  std::string_view parts[3];
  size_t count = 0;
  size_t start = 0;
  while (true) {
    const size_t dot = core.find('.', start);
    if (count == 3) {
      fail(error, "version must be MAJOR.MINOR.PATCH");
      return std::nullopt;
    }
    parts[count++] = core.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  // "1.2" ends with count 2 and fails here.
  if (count != 3) {
    fail(error, "version must be MAJOR.MINOR.PATCH");
    return std::nullopt;
  }
  if (!parse_number(parts[0], v.major, error) || !parse_number(parts[1], v.minor, error) ||
      !parse_number(parts[2], v.patch, error)) {
    return std::nullopt;
  }
  // has_pre tells "1.0.0-" (an empty pre-release, an error) apart from no pre-release.
  if (has_pre && !parse_identifiers(pre, true, v.prerelease, error)) return std::nullopt;
  if (has_build && !parse_identifiers(build, false, v.build, error)) return std::nullopt;
  return v;
}

std::string Version::to_string() const {
  // Parsed input round-trips, since numbers carry no leading zeros and identifiers are stored as
  // written.
  std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  for (size_t i = 0; i < prerelease.size(); ++i) {
    out += i == 0 ? "-" : ".";
    out += prerelease[i];
  }
  for (size_t i = 0; i < build.size(); ++i) {
    out += i == 0 ? "+" : ".";
    out += build[i];
  }
  return out;
}

std::strong_ordering Version::compare_precedence(const Version& a, const Version& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A release ranks above any of its pre-releases.
  if (a.prerelease.empty() != b.prerelease.empty()) {
    return a.prerelease.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  const size_t n = std::min(a.prerelease.size(), b.prerelease.size());
  for (size_t i = 0; i < n; ++i) {
    if (auto c = compare_identifier(a.prerelease[i], b.prerelease[i]); c != 0) return c;
  }
  // With an equal shared prefix, the longer list ranks higher: 1.0.0-alpha < 1.0.0-alpha.1.
  return a.prerelease.size() <=> b.prerelease.size();
}

std::strong_ordering operator<=>(const Version& a, const Version& b) {
  if (auto c = Version::compare_precedence(a, b); c != 0) return c;
  // Build metadata does not affect precedence; compare its text so the order is total.
  if (a.build.empty() != b.build.empty()) {
    return a.build.empty() ? std::strong_ordering::less : std::strong_ordering::greater;
  }
  auto join = [](const std::vector<std::string>& ids) {
    std::string out;
    for (const auto& id : ids) {
      if (!out.empty()) out.push_back('.');
      out += id;
    }
    return out;
  };
  const std::string ab = join(a.build);
  const std::string bb = join(b.build);
  return ab.compare(bb) <=> 0;
}

}  // namespace support
