#include "platform/deep_links.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

std::vector<std::string> hrefs(const std::vector<support::Url>& links) {
  std::vector<std::string> out;
  for (const auto& link : links) out.push_back(link.href());
  return out;
}

TEST(DeepLinks, LinksAmongArgumentsAreAddressesOfOurSchemes) {
  const std::vector<std::string> schemes = {"velmora"};
  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::string> links;
  } cases[] = {
      {{"/usr/bin/velmora"}, {}},
      {{"/usr/bin/velmora", "velmora://signed-in?state=a&ticket=b"}, {"velmora://signed-in?state=a&ticket=b"}},
      // The parser's form: the scheme in lower case, surrounding blanks gone.
      {{"velmora", " VELMORA://signed-in?x "}, {"velmora://signed-in?x"}},
      {{"velmora", "--hidden", "velmora://a", "https://app.velmora.live/", "velmora-dev://b", "velmora:opaque"},
       {"velmora://a", "velmora:opaque"}},
      {{"velmora", "velmora://a", "velmora://b"}, {"velmora://a", "velmora://b"}},
      {{"velmora", "signed-in?state=a", "velmora//signed-in", "/tmp/velmora://x"}, {}},
      // The program path is never a link, whatever it looks like.
      {{"velmora://signed-in"}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hrefs(links_in_arguments(c.arguments, schemes)), c.links) << ::testing::PrintToString(c.arguments);
  }
}

TEST(DeepLinks, APayloadIsAListOfValidAddressesOrNothing) {
  struct Case {
    const char* payload;
    std::optional<std::vector<std::string>> links;
  } cases[] = {
      {R"([])", std::vector<std::string>{}},
      {R"(["velmora://signed-in?state=a&ticket=b"])", std::vector<std::string>{"velmora://signed-in?state=a&ticket=b"}},
      {R"(["velmora://a", "https://example.com"])", std::vector<std::string>{"velmora://a", "https://example.com/"}},
      // One bad element spoils the whole list.
      {R"(["velmora://a", "not an address"])", std::nullopt},
      {R"(["velmora://a", 7])", std::nullopt},
      {R"(["velmora://a", null])", std::nullopt},
      {R"(["velmora://a", ["velmora://b"]])", std::nullopt},
      {R"("velmora://a")", std::nullopt},
      {R"({"url": "velmora://a"})", std::nullopt},
      {R"(["velmora://a")", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto links = links_in_payload(c.payload);
    ASSERT_EQ(links.has_value(), c.links.has_value()) << c.payload;
    if (links) {
      EXPECT_EQ(hrefs(*links), *c.links) << c.payload;
    }
  }
}

TEST(DeepLinks, ForwardedArgumentsArriveAsOneNotification) {
  DeepLinks deep_links({"live.velmora.desktop", "Velmora", ""}, {"velmora"});
  std::vector<std::vector<std::string>> delivered;
  deep_links.on_new_links([&](const std::vector<support::Url>& links) { delivered.push_back(hrefs(links)); });

  deep_links.examine_forwarded({"/usr/bin/velmora", "--hidden"});
  EXPECT_TRUE(delivered.empty()) << "a launch without links notifies nothing";
  deep_links.examine_forwarded({"/usr/bin/velmora", "velmora://a?x=1", "other", "velmora://b"});
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0], (std::vector<std::string>{"velmora://a?x=1", "velmora://b"}));
  // Links survive the trip through the payload unchanged.
  EXPECT_EQ(payload_of(*links_in_payload(R"(["velmora://a?q=%20+x"])")), R"(["velmora://a?q=%20+x"])");
}

}  // namespace
}  // namespace platform
