#include "support/url.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "support/url_host.h"

namespace support {
namespace {

using nlohmann::json;

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The conformance data contains unpaired UTF-16 surrogate escapes, which a
// browser turns into U+FFFD when converting to a USVString; JSON-for-C++ rejects
// them, so do that conversion on the text before parsing.
std::string replace_lone_surrogates(const std::string& text) {
  auto hex4 = [&](size_t at, unsigned& out) {
    if (at + 4 > text.size()) return false;
    out = 0;
    for (size_t i = at; i < at + 4; ++i) {
      const char c = text[i];
      out <<= 4;
      if (c >= '0' && c <= '9') out |= static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f') out |= static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') out |= static_cast<unsigned>(c - 'A' + 10);
      else return false;
    }
    return true;
  };
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out.push_back(text[i]);
      continue;
    }
    unsigned unit = 0;
    if (text[i + 1] == 'u' && hex4(i + 2, unit) && unit >= 0xd800 && unit <= 0xdfff) {
      unsigned next = 0;
      if (unit <= 0xdbff && i + 7 < text.size() && text[i + 6] == '\\' && text[i + 7] == 'u' && hex4(i + 8, next) &&
          next >= 0xdc00 && next <= 0xdfff) {
        out.append(text, i, 12);
        i += 11;
      } else {
        out += "\\uFFFD";
        i += 5;
      }
      continue;
    }
    out.append(text, i, 2);
    ++i;
  }
  return out;
}

json load_json(const std::string& name) {
  return json::parse(replace_lone_surrogates(read_file(std::string(VELMORA_TEST_DATA_DIR) + "/url/" + name)));
}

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
  if (test.contains("base") && !test.at("base").is_null()) {
    base = Url::parse(test.at("base").get<std::string>());
    if (!base) return "base does not parse";
  }
  std::string error;
  const auto url = Url::parse(input, base ? &*base : nullptr, &error);
  if (test.value("failure", false)) {
    if (url) return "parsed as " + url->href() + " but should fail";
    if (error.empty()) return "failure without an error text";
    return "";
  }
  if (!url) return "failed (" + error + ")";
  std::string diff;
  auto expect = [&](const char* field, const std::string& actual) {
    if (!test.contains(field)) return;
    const std::string expected = test.at(field).get<std::string>();
    if (expected != actual) diff += std::string(field) + ": got \"" + actual + "\" want \"" + expected + "\"; ";
  };
  expect("href", url->href());
  expect("origin", url->origin());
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
    const std::string base = test.contains("base") && !test.at("base").is_null() ? test.at("base").get<std::string>() : "";
    const std::string diff = check_case(test);
    const auto known = kKnownFailures.find({input, base});
    if (known == kKnownFailures.end()) {
      EXPECT_EQ(diff, "") << "input: " << json(input).dump() << " base: " << json(base).dump();
    } else if (diff.empty()) {
      now_passing.push_back(json(input).dump());
    }
  }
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
      ASSERT_TRUE(url) << test.at("href");
      const std::string value = test.at("new_value").get<std::string>();
      if (std::string(setter) == "pathname") {
        url->set_pathname(value);
      } else {
        url->set_search(value);
      }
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

}  // namespace
}  // namespace support
