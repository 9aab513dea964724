/*
 * Tests the `Version` parser and its two orderings. `parse` must accept strict three-part versions
 * with optional dot-separated pre-release and build identifiers, and on refusal it must leave a
 * non-empty error text. `to_string` must give back the accepted text exactly. `<=>` orders by
 * precedence and then uses build metadata to break ties, while `compare_precedence` ignores build
 * metadata. The helper `v` lets the comparison tests read as plain strings.
 */
#include "support/semver.h"

#include <gtest/gtest.h>

namespace support {
namespace {

// A fixture that fails to parse is reported with its text, but the test goes on with a default
// `Version{}`, so the comparisons that use it will usually fail as well.
Version v(std::string_view text) {
  auto parsed = Version::parse(text);
  EXPECT_TRUE(parsed) << text;
  return parsed.value_or(Version{});
}

TEST(Semver, ParsesValidVersions) {
  struct Case {
    const char* text;
    // 64-bit fields, so the `UINT64_MAX` case shows that the whole unsigned range parses and that
    // one past it is refused.
    uint64_t major, minor, patch;
    std::vector<std::string> pre, build;
  };
  const Case cases[] = {
      {"0.0.0", 0, 0, 0, {}, {}},
      {"1.2.3", 1, 2, 3, {}, {}},
      {"10.20.30", 10, 20, 30, {}, {}},
      {"1.0.0-alpha", 1, 0, 0, {"alpha"}, {}},
      {"1.0.0-0.3.7", 1, 0, 0, {"0", "3", "7"}, {}},
      {"1.0.0-x.7.z.92", 1, 0, 0, {"x", "7", "z", "92"}, {}},
      {"1.0.0-x-y-z.--", 1, 0, 0, {"x-y-z", "--"}, {}},
      {"1.0.0-alpha+001", 1, 0, 0, {"alpha"}, {"001"}},  // build may have leading zeros
      {"1.0.0+20130313144700", 1, 0, 0, {}, {"20130313144700"}},
      {"1.0.0-beta+exp.sha.5114f85", 1, 0, 0, {"beta"}, {"exp", "sha", "5114f85"}},
      {"1.0.0-0A.is.legal", 1, 0, 0, {"0A", "is", "legal"}, {}},
      {"18446744073709551615.0.0", UINT64_MAX, 0, 0, {}, {}},
  };
  for (const auto& c : cases) {
    const auto parsed = Version::parse(c.text);
    ASSERT_TRUE(parsed) << c.text;
    EXPECT_EQ(parsed->major, c.major) << c.text;
    EXPECT_EQ(parsed->minor, c.minor) << c.text;
    EXPECT_EQ(parsed->patch, c.patch) << c.text;
    EXPECT_EQ(parsed->prerelease, c.pre) << c.text;
    EXPECT_EQ(parsed->build, c.build) << c.text;
    // Every accepted case is already in canonical form, so the round trip must be byte-exact,
    // including the leading zeros kept in build identifiers such as "001".
    EXPECT_EQ(parsed->to_string(), c.text);
  }
}

TEST(Semver, RejectsInvalidVersions) {
  const char* cases[] = {
      "",
      "1",
      "1.3",
      "1.2.3.4",
      "v1.2.3",
      "V1.2.3",
      " 1.2.3",
      "1.2.3 ",
      "1. 2.3",
      "01.2.3",
      "1.02.3",
      "1.2.03",
      "1.2.3-",
      "1.2.3+",
      "1.2.3-a..b",
      "1.2.3-.a",
      "1.2.3-a.",
      "1.2.3+a..b",
      "1.2.3-01",
      "1.2.3-a.00",
      "1.2.3-a_b",
      "1.2.3+a+b",
      "1.2.3-é",
      "-1.2.3",
      "1.-2.3",
      "1..3",
      ".1.2",
      "1.2.",
      "a.b.c",
      "1.2.3\n",
      "18446744073709551616.0.0",
      "1.99999999999999999999.0",
  };
  for (const char* text : cases) {
    std::string error;
    EXPECT_FALSE(Version::parse(text, &error)) << text;
    // Each refusal must also explain itself.
    EXPECT_FALSE(error.empty()) << text;
  }
  // An embedded NUL is not the end of the text.
  EXPECT_FALSE(Version::parse(std::string_view("1.2.3\0", 6)));
}

TEST(Semver, MinimumVersionChecks) {
  struct Case {
    const char* running;
    const char* minimum;
    std::strong_ordering expected;
  };
  const Case cases[] = {
      {"1.2.0", "1.3.0", std::strong_ordering::less},
      {"1.3.0", "1.3.0", std::strong_ordering::equal},
      {"1.3.0-beta.1", "1.3.0", std::strong_ordering::less},
      {"1.3.1", "1.3.0", std::strong_ordering::greater},
      {"2.0.0", "1.99.99", std::strong_ordering::greater},
      {"1.10.0", "1.9.0", std::strong_ordering::greater},  // numeric, not text
      {"0.1.3", "0.1.3-rc.1", std::strong_ordering::greater},
  };
  for (const auto& c : cases) {
    // Uses `<=>`, which includes the build tie-break; e.g. "1.3.0-beta.1" ranks below "1.3.0"
    // because a pre-release precedes its release.
    EXPECT_EQ(v(c.running) <=> v(c.minimum), c.expected) << c.running << " vs " << c.minimum;
  }
}

TEST(Semver, PrecedenceChain) {
  // semver.org's example, then build metadata as the final tie-break.
  const char* chain[] = {
      "1.0.0-alpha",   "1.0.0-alpha.1", "1.0.0-alpha.beta",
      "1.0.0-beta",    "1.0.0-beta.2",  "1.0.0-beta.11",
      "1.0.0-rc.1",    "1.0.0",         "1.0.0+build.1",
      "1.0.0+build.2", "1.0.1-0",       "1.0.1-1",
      "1.0.1-1a",      "1.0.1-a",       "1.0.1",
      "1.1.0",         "2.0.0",
  };
  const size_t n = std::size(chain);
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = 0; j < n; ++j) {
      // The chain is in ascending order, so the index order is the expected order: all 17×17 pairs
      // are checked, with i == j giving equal.
      const auto expected = i <=> j;
      EXPECT_EQ(v(chain[i]) <=> v(chain[j]), expected) << chain[i] << " vs " << chain[j];
    }
  }
}

TEST(Semver, BuildMetadataOnlyBreaksTies) {
  // Precedence alone treats differing or missing build metadata as equal.
  EXPECT_EQ(Version::compare_precedence(v("1.0.0+a"), v("1.0.0+b")), std::strong_ordering::equal);
  EXPECT_EQ(Version::compare_precedence(v("1.0.0"), v("1.0.0+b")), std::strong_ordering::equal);
  // The full ordering still separates them, comparing build identifiers.
  EXPECT_LT(v("1.0.0+a"), v("1.0.0+b"));
  EXPECT_LT(v("1.0.0-rc.1+zzz"), v("1.0.0+aaa"));  // precedence first
  EXPECT_EQ(v("1.0.0+x.1"), v("1.0.0+x.1"));
  EXPECT_NE(v("1.0.0+x.1"), v("1.0.0+x.2"));
}

TEST(Semver, HugeNumericIdentifiersCompareNumerically) {
  // Pre-release numbers are compared without converting, so they cannot overflow.
  EXPECT_LT(v("1.0.0-99999999999999999999"), v("1.0.0-100000000000000000000"));
  // Numeric identifiers rank below alphanumeric ones however long they are.
  EXPECT_LT(v("1.0.0-99999999999999999999"), v("1.0.0-a"));
}

}  // namespace
}  // namespace support
