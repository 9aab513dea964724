/*
 * Tests the URL parser against shared conformance data and hand-written cases. `check_case` turns
 * one JSON case into a diff string, where "" means pass. It parses the optional base, then the
 * input against it, compares every field the case lists, and finally checks that `href` parses
 * back to itself. `UrlTestData` runs all object entries and excuses only inputs listed in
 * `kKnownFailures`; a listed input that passes again is itself a failure, so the list cannot go
 * stale. The remaining tests go through `href_of`, which reduces any outcome to `href` or "ERROR:
 * " plus the error text, so error messages are asserted word for word.
 */
#include "support/url.h"

#include "support/url_host.h"
#include "url_conformance_data.h"

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>

namespace support {
namespace {

using nlohmann::json;

json load_json(const std::string& name) { return test_data::load_url_conformance(name); }

std::string port_text(const Url& url) { return url.port() ? std::to_string(*url.port()) : std::string(); }

// Conformance cases we knowingly get wrong, keyed by input and base, with why.
// libidn2 applies IDNA2008's code point rules on top of UTS #46 mapping, and IDNA2008
// disallows symbols such as U+2603 SNOWMAN that UTS #46 (and so browsers) accept.
const std::map<std::pair<std::string, std::string>, std::string> kKnownFailures = {
    {{"ftp://%e2%98%83", "about:blank"}, "libidn2 rejects U+2603 (IDNA2008 DISALLOWED, valid in UTS #46)"},
    {{"https://%e2%98%83", "about:blank"}, "libidn2 rejects U+2603 (IDNA2008 DISALLOWED, valid in UTS #46)"},
};

// Compares one urltestdata.json case; returns "" when it passes, else what differs.
std::string check_case(const json& test) {
  const std::string input = test.at("input").get<std::string>();
  std::optional<Url> base;
  // A missing "base" key and a null base both mean parsing without a base.
  if (test.contains("base") && !test.at("base").is_null()) {
    base = Url::parse(test.at("base").get<std::string>());
    // A base that fails to parse becomes the case's diff rather than silently parsing the input
    // with no base.
    if (!base) return "base does not parse";
  }
  std::string error;
  const auto url = Url::parse(input, base ? &*base : nullptr, &error);
  // A case marked "failure" passes only if parsing fails and leaves a non-empty error text.
  if (test.value("failure", false)) {
    if (url) return "parsed as " + url->href() + " but should fail";
    if (error.empty()) return "failure without an error text";
    return "";
  }
  if (!url) return "failed (" + error + ")";
  std::string diff;
  // Skips fields the case does not list, and appends one "field: got … want …; " entry per
  // mismatch, so all differences of a case are reported together.
  auto expect = [&](const char* field, const std::string& actual) {
    if (!test.contains(field)) return;
    const std::string expected = test.at(field).get<std::string>();
    if (expected != actual) diff += std::string(field) + ": got \"" + actual + "\" want \"" + expected + "\"; ";
  };
  expect("href", url->href());
  expect("origin", url->origin());
  // The data's "protocol" is the scheme followed by a colon, e.g. "https:".
  expect("protocol", std::string(url->scheme()) + ":");
  expect("username", url->username());
  expect("password", url->password());
  expect("host", url->host());
  expect("hostname", url->hostname());
  expect("port", port_text(*url));
  expect("pathname", url->pathname());
  expect("search", url->search());
  expect("hash", url->hash());
  // The serialisation must parse back to itself.
  if (diff.empty()) {
    // Only checked once every field matched, so a field mismatch is not also reported as a
    // round-trip failure.
    const auto again = Url::parse(url->href());
    if (!again || again->href() != url->href()) diff += "href does not round-trip; ";
  }
  return diff;
}

TEST(UrlConformance, UrlTestData) {
  const json data = load_json("urltestdata.json");
  size_t checked = 0;
  std::vector<std::string> now_passing;
  for (const auto& test : data) {
    if (!test.is_object()) continue;  // comments
    ++checked;
    const std::string input = test.at("input").get<std::string>();
    // A missing base is keyed as "", which is the form `kKnownFailures` lookups use.
    const std::string base =
        test.contains("base") && !test.at("base").is_null() ? test.at("base").get<std::string>() : "";
    const std::string diff = check_case(test);
    const auto known = kKnownFailures.find({input, base});
    if (known == kKnownFailures.end()) {
      // `dump()` quotes and escapes the text, so control characters and non-ASCII input stay
      // readable in the failure message.
      EXPECT_EQ(diff, "") << "input: " << json(input).dump() << " base: " << json(base).dump();
    } else if (diff.empty()) {
      // A known failure that now passes is collected and reported after the loop.
      now_passing.push_back(json(input).dump());
    }
  }
  // Guards against an empty or truncated data file, with which the loop above would pass without
  // checking anything.
  EXPECT_GT(checked, 500u);
  for (const auto& input : now_passing) {
    ADD_FAILURE() << "listed as a known failure but passes now, remove it from kKnownFailures: " << input;
  }
}

TEST(UrlConformance, PathnameAndSearchSetters) {
  const json data = load_json("setters_tests.json");
  for (const char* setter : {"pathname", "search"}) {
    for (const auto& test : data.at(setter)) {
      auto url = Url::parse(test.at("href").get<std::string>());
      // Stops the whole test at the first href that does not parse.
      ASSERT_TRUE(url) << test.at("href");
      const std::string value = test.at("new_value").get<std::string>();
      if (std::string(setter) == "pathname") {
        url->set_pathname(value);
      } else {
        url->set_search(value);
      }
      // Only the fields a case lists are checked.
      const auto& expected = test.at("expected");
      const std::string where = std::string(setter) + " = " + json(value).dump() + " on " + test.at("href").dump();
      if (expected.contains("href")) {
        EXPECT_EQ(url->href(), expected.at("href").get<std::string>()) << where;
      }
      if (expected.contains("pathname")) {
        EXPECT_EQ(url->pathname(), expected.at("pathname").get<std::string>()) << where;
      }
      if (expected.contains("search")) {
        EXPECT_EQ(url->search(), expected.at("search").get<std::string>()) << where;
      }
      if (expected.contains("hash")) {
        EXPECT_EQ(url->hash(), expected.at("hash").get<std::string>()) << where;
      }
    }
  }
}

// Parses against an optional base and returns href, or "ERROR: <text>".
std::string href_of(std::string_view input, const char* base = nullptr) {
  std::optional<Url> base_url;
  // A base that fails to parse leaves `base_url` empty, so the input is then parsed with no base.
  if (base) base_url = Url::parse(base);
  std::string error;
  const auto url = Url::parse(input, base_url ? &*base_url : nullptr, &error);
  return url ? url->href() : "ERROR: " + error;
}

TEST(Url, FailuresSayWhatIsWrong) {
  struct Case {
    const char* input;
    const char* base;
    const char* error;
  };
  const Case cases[] = {
      {"/path", nullptr, "relative URL without a base"},
      {"", nullptr, "relative URL without a base"},
      {"x", "mailto:a@b", "relative URL against a base that cannot have one"},
      {"http://example.com:65536/", nullptr, "invalid port number"},
      {"http://example.com:8o/", nullptr, "invalid port number"},
      {"http://1.2.3.256/", nullptr, "invalid IPv4 address"},
      {"http://1.2.3.4.5/", nullptr, "invalid IPv4 address"},
      {"http://0x100000000/", nullptr, "invalid IPv4 address"},
      {"http://18446744073709551617/", nullptr, "invalid IPv4 address"},  // would wrap a 64-bit number
      {"http://example.09/", nullptr, "invalid IPv4 address"},            // ends in a number: must be IPv4
      {"http://[::1/", nullptr, "invalid IPv6 address"},
      {"http://[1:2:3:4:5:6:7:8:9]/", nullptr, "invalid IPv6 address"},
      {"http://[::1.2.3]/", nullptr, "invalid IPv6 address"},
      {"http://exa%20mple.com/", nullptr, "invalid domain character"},
      {"http://a<b/", nullptr, "invalid domain character"},
      {"http://%/", nullptr, "invalid domain character"},
      {"http:///", nullptr, "empty host"},
      {"http://:80/", nullptr, "empty host"},
      {"http://user@/", nullptr, "missing host after credentials"},
      {"sc://a b/", nullptr, "invalid host character"},
      {"http://xn--a.com/", nullptr, "invalid domain name"},
      {"http://a%ff/", nullptr, "invalid domain name"},
  };
  // Each case expects an exact error text, so rewording a parser message means updating these
  // cases.
  for (const auto& c : cases) EXPECT_EQ(href_of(c.input, c.base), std::string("ERROR: ") + c.error) << c.input;
}

TEST(Url, FileUrls) {
  struct Case {
    const char* input;
    const char* base;
    const char* href;
  };
  const Case cases[] = {
      {"file:", nullptr, "file:///"},
      {"FILE://LOCALHOST/etc", nullptr, "file:///etc"},
      {"file://host/share/x", nullptr, "file://host/share/x"},
      {"file://[::1]/x", nullptr, "file://[::1]/x"},
      {"file:///C:/a/../../b", nullptr, "file:///C:/b"},  // ".." never climbs above the drive
      {"file://C|/x", nullptr, "file:///C:/x"},           // a drive letter is not a host
      {"file:c:\\foo\\bar", "file:///tmp/mock/path", "file:///c:/foo/bar"},
      {"/x", "file:///C:/a/b", "file:///C:/x"},
      {"..", "file:///C:/", "file:///C:/"},
      {"?q", "file:///a/b?x#y", "file:///a/b?q"},
      {"d", "file://h/a/b", "file://h/a/d"},
      {"//other/x", "file:///a", "file://other/x"},
      {"file:/a/%2e%2E/b", nullptr, "file:///b"},
  };
  for (const auto& c : cases) EXPECT_EQ(href_of(c.input, c.base), c.href) << c.input;
}

TEST(Url, HostForms) {
  struct Case {
    const char* input;
    const char* hostname;
  };
  const Case cases[] = {
      {"http://0x7f.1/", "127.0.0.1"},
      {"http://2130706433/", "127.0.0.1"},
      {"http://0177.0.0.1/", "127.0.0.1"},
      {"http://0x/", "0.0.0.0"},
      {"http://1.2.3.4./", "1.2.3.4"},
      {"http://255.255.255.255/", "255.255.255.255"},
      {"http://[0:0:0:0:0:0:0:1]/", "[::1]"},
      {"http://[1:0:0:2:0:0:0:3]/", "[1:0:0:2::3]"},    // the longest zero run is compressed
      {"http://[1:0:0:2:0:0:3:4]/", "[1::2:0:0:3:4]"},  // the first of equal runs
      {"http://[::ffff:192.0.2.1]/", "[::ffff:c000:201]"},
      {"http://EXAMPLE.com./", "example.com."},
      {"http://%45xample.com/", "example.com"},
      {"http://B\xC3\xBC"
       "cher.example/",
       "xn--bcher-kva.example"},
      {"http://\xEF\xBC\xA1.com/", "a.com"},  // fullwidth A maps to a
      {"sc://%41b/", "%41b"},                 // opaque hosts are kept as written
      {"sc://\xC3\xA9/", "%C3%A9"},
  };
  for (const auto& c : cases) {
    const auto url = Url::parse(c.input);
    ASSERT_TRUE(url) << c.input;
    EXPECT_EQ(url->hostname(), c.hostname) << c.input;
  }
}

TEST(Url, Accessors) {
  // Scheme and host are lowercased, while credentials, path, query and fragment keep their case.
  const auto url = Url::parse("HTTPS://u:p@Example.com:8443/a/b?x=1&y=2#frag");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme(), "https");
  EXPECT_EQ(url->username(), "u");
  EXPECT_EQ(url->password(), "p");
  EXPECT_EQ(url->host(), "example.com:8443");
  EXPECT_EQ(url->hostname(), "example.com");
  EXPECT_EQ(url->port(), 8443);
  EXPECT_EQ(url->port_or_default(), 8443);
  EXPECT_EQ(url->origin(), "https://example.com:8443");
  EXPECT_EQ(url->pathname(), "/a/b");
  EXPECT_EQ(url->search(), "?x=1&y=2");
  EXPECT_EQ(url->query(), "x=1&y=2");
  EXPECT_EQ(url->hash(), "#frag");
  EXPECT_TRUE(url->is_special());
  EXPECT_FALSE(url->has_opaque_path());

  struct PortCase {
    const char* input;
    std::optional<uint16_t> port;
    uint16_t port_or_default;
  };
  // `port()` is empty when the port is the scheme's default, even when it is written with leading
  // zeros, as in "00080"; `port_or_default` fills that default back in. Schemes with no default,
  // such as "file" and "sc", give 0, and an explicit port 0 is kept.
  const PortCase ports[] = {
      {"http://h:80/", std::nullopt, 80},
      {"https://h:443/", std::nullopt, 443},
      {"https://h:80/", 80, 80},
      {"ws://h/", std::nullopt, 80},
      {"wss://h/", std::nullopt, 443},
      {"ftp://h/", std::nullopt, 21},
      {"file:///x", std::nullopt, 0},
      {"sc://h:80/", 80, 80},
      {"sc://h/", std::nullopt, 0},
      {"http://h:0/", 0, 0},
      {"http://h:00080/", std::nullopt, 80},
  };
  for (const auto& c : ports) {
    const auto u = Url::parse(c.input);
    ASSERT_TRUE(u) << c.input;
    EXPECT_EQ(u->port(), c.port) << c.input;
    EXPECT_EQ(u->port_or_default(), c.port_or_default) << c.input;
  }
}

TEST(Url, EmptyAndMissingQueryAndFragmentDiffer) {
  const auto none = Url::parse("http://h/p");
  const auto empty = Url::parse("http://h/p?#");
  ASSERT_TRUE(none && empty);
  // `query()` and `fragment()` distinguish missing (nullopt) from empty (""), while `search()` and
  // `hash()` return "" in both cases, so only these accessors and `href` tell the two URLs apart.
  EXPECT_EQ(none->query(), std::nullopt);
  EXPECT_EQ(none->fragment(), std::nullopt);
  EXPECT_EQ(empty->query(), "");
  EXPECT_EQ(empty->fragment(), "");
  EXPECT_EQ(empty->search(), "");
  EXPECT_EQ(empty->hash(), "");
  EXPECT_EQ(empty->href(), "http://h/p?#");
  EXPECT_NE(*none, *empty);
}

TEST(Url, OriginsOfOtherSchemes) {
  struct Case {
    const char* input;
    const char* origin;
  };
  // A blob URL takes the origin of the URL inside it only when that URL is https-like; "file",
  // unparseable inner text, custom schemes and "data" give "null". The ws default port 80 is left
  // out of the origin.
  const Case cases[] = {
      {"blob:https://a.example:8443/uuid", "https://a.example:8443"},
      {"blob:file:///x", "null"},
      {"blob:garbage", "null"},
      {"file:///etc/passwd", "null"},
      {"velmora://callback?code=1", "null"},
      {"data:text/plain,hi", "null"},
      {"ws://h:80/", "ws://h"},
  };
  for (const auto& c : cases) {
    const auto url = Url::parse(c.input);
    ASSERT_TRUE(url) << c.input;
    EXPECT_EQ(url->origin(), c.origin) << c.input;
  }
}

TEST(Url, InvalidUtf8IsTreatedAsReplacementCharacters) {
  // Each invalid byte sequence, including a truncated one such as "\xE2\x82", becomes one U+FFFD,
  // encoded as %EF%BF%BD.
  EXPECT_EQ(href_of("http://h/\xFF?\xC3#\xE2\x82"), "http://h/%EF%BF%BD?%EF%BF%BD#%EF%BF%BD");
  // The length is given explicitly so the embedded NUL reaches the parser, where it is encoded as
  // %00.
  EXPECT_EQ(href_of(std::string_view("http://h/a\0b", 12)), "http://h/a%00b");
}

TEST(Url, SettersKeepTheRestOfTheUrl) {
  auto url = Url::parse("https://u@h:8443/old/path?q=1#f");
  ASSERT_TRUE(url);
  url->set_pathname("/callback/done");
  url->set_search("state=a%20b&scheme=velmora");
  EXPECT_EQ(url->href(), "https://u@h:8443/callback/done?state=a%20b&scheme=velmora#f");
  url->set_search("x y#z");  // '#' belongs to the query here, it does not start a fragment
  EXPECT_EQ(url->href(), "https://u@h:8443/callback/done?x%20y%23z#f");
  // A relative pathname gains a leading slash, has its dot segments resolved and its space
  // encoded.
  url->set_pathname("a/../b c");
  EXPECT_EQ(url->pathname(), "/b%20c");
  // An empty search removes the query altogether, including the '?' in `href`.
  url->set_search("");
  EXPECT_EQ(url->query(), std::nullopt);
  EXPECT_EQ(url->href(), "https://u@h:8443/b%20c#f");

  auto opaque = Url::parse("mailto:someone@example.com");
  ASSERT_TRUE(opaque);
  opaque->set_pathname("/other");  // opaque paths cannot be replaced
  EXPECT_EQ(opaque->href(), "mailto:someone@example.com");
}

}  // namespace
}  // namespace support
