#include "signin/deep_link_hand_off.h"

#include "signin/sign_in_addresses.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

const std::string kOrigin = "https://app.velmora.live";
const std::string kFirst = "FirstStateFirstStateFirstState12";
const std::string kSecond = "SecondStateSecondStateSecondSta2";

std::string link(const std::string& query, const std::string& start = "velmora://signed-in") {
  return start + "?" + query;
}

std::string signed_in(const std::string& ticket) { return signin::sign_in_address(kOrigin, ticket); }

// One delivery of links and what the main window is sent to, if anything.
struct Delivery {
  std::vector<std::string> links;
  std::optional<std::string> loads;
};

struct Case {
  const char* name;
  std::vector<std::string> begun;  // begin_sign_in calls before the deliveries, in order
  std::vector<Delivery> deliveries;
  bool still_pending;
  const char* scheme = "velmora";  // of the running variant
};

std::vector<support::Url> parsed(const std::vector<std::string>& texts) {
  std::vector<support::Url> links;
  for (const auto& text : texts) {
    auto url = support::Url::parse(text);
    EXPECT_TRUE(url) << text;
    if (url) links.push_back(*url);
  }
  return links;
}

TEST(DeepLinkHandOff, LinksAgainstThePendingSignIn) {
  const std::string ticket_4095(4095, 't');
  const std::string ticket_4096(4096, 't');
  std::string escaped_4095;  // 4095 bytes once decoded, three times that on the wire
  for (int i = 0; i < 4095; ++i) escaped_4095 += "%41";
  std::string two_byte_4096;  // 2048 characters, 4096 bytes
  for (int i = 0; i < 2048; ++i) two_byte_4096 += "%C3%A9";
  std::string other_case = kFirst;
  other_case[0] = 'f';

  const std::vector<Case> cases = {
      {"accepted", {kFirst}, {{{link("state=" + kFirst + "&ticket=T1")}, signed_in("T1")}}, false},
      {"parameters in any order, others ignored",
       {kFirst},
       {{{link("x=1&ticket=T1&y&state=" + kFirst)}, signed_in("T1")}},
       false},
      {"the path is not looked at",
       {kFirst},
       {{{link("state=" + kFirst + "&ticket=T1", "velmora://signed-in/a/b")}, signed_in("T1")}},
       false},
      {"plus is a blank and escapes are decoded",
       {kFirst},
       {{{link("state=" + kFirst + "&ticket=a+b%2Bc%26")}, signed_in("a b+c&")}},
       false},
      {"second state wins",
       {kFirst, kSecond},
       {{{link("state=" + kFirst + "&ticket=T1")}, std::nullopt},
        {{link("state=" + kSecond + "&ticket=T2")}, signed_in("T2")}},
       false},
      {"missing ticket keeps it pending",
       {kFirst},
       {{{link("state=" + kFirst)}, std::nullopt}, {{link("state=" + kFirst + "&ticket=T1")}, signed_in("T1")}},
       false},
      {"empty ticket", {kFirst}, {{{link("state=" + kFirst + "&ticket=")}, std::nullopt}}, true},
      {"last ticket wins",
       {kFirst},
       {{{link("state=" + kFirst + "&ticket=T1&ticket=")}, std::nullopt},
        {{link("state=" + kFirst + "&ticket=&ticket=T2")}, signed_in("T2")}},
       false},
      {"state differing in letter case",
       {kFirst},
       {{{link("state=" + other_case + "&ticket=T1")}, std::nullopt}},
       true},
      {"state too short or too long",
       {kFirst},
       {{{link("state=" + kFirst.substr(0, 31) + "&ticket=T1"), link("state=" + kFirst + "x&ticket=T1")},
         std::nullopt}},
       true},
      {"missing or empty state", {kFirst}, {{{link("ticket=T1"), link("state=&ticket=T1")}, std::nullopt}}, true},
      {"state given twice: the last counts",
       {kFirst},
       {{{link("state=" + kFirst + "&state=wrong&ticket=T1")}, std::nullopt},
        {{link("state=wrong&state=" + kFirst + "&ticket=T2")}, signed_in("T2")}},
       false},
      {"ticket of 4095 bytes",
       {kFirst},
       {{{link("state=" + kFirst + "&ticket=" + ticket_4095)}, signed_in(ticket_4095)}},
       false},
      {"ticket of 4095 bytes once decoded",
       {kFirst},
       {{{link("state=" + kFirst + "&ticket=" + escaped_4095)}, signed_in(std::string(4095, 'A'))}},
       false},
      {"ticket of 4096 bytes", {kFirst}, {{{link("state=" + kFirst + "&ticket=" + ticket_4096)}, std::nullopt}}, true},
      {"ticket of 2048 characters in 4096 bytes",
       {kFirst},
       {{{link("state=" + kFirst + "&ticket=" + two_byte_4096)}, std::nullopt}},
       true},
      {"development scheme on a production build",
       {kFirst},
       {{{link("state=" + kFirst + "&ticket=T1", "velmora-dev://signed-in")}, std::nullopt}},
       true},
      {"production scheme on a development build",
       {kFirst},
       {{{link("state=" + kFirst + "&ticket=T1")}, std::nullopt}},
       true,
       "velmora-dev"},
      {"development scheme on a development build",
       {kFirst},
       {{{link("state=" + kFirst + "&ticket=T1", "velmora-dev://signed-in")}, signed_in("T1")}},
       false,
       "velmora-dev"},
      {"another host",
       {kFirst},
       {{{link("state=" + kFirst + "&ticket=T1", "velmora://Signed-In"),
          link("state=" + kFirst + "&ticket=T1", "velmora://signed-in.example"),
          link("state=" + kFirst + "&ticket=T1", "velmora://signed-out"),
          link("state=" + kFirst + "&ticket=T1", "velmora:signed-in")},
         std::nullopt}},
       true},
      {"nothing pending", {}, {{{link("state=" + kFirst + "&ticket=T1")}, std::nullopt}}, false},
      {"replay after acceptance",
       {kFirst},
       {{{link("state=" + kFirst + "&ticket=T1")}, signed_in("T1")},
        {{link("state=" + kFirst + "&ticket=T1")}, std::nullopt}},
       false},
      {"links are tried in order",
       {kFirst},
       {{{link("state=wrong&ticket=T0"), link("state=" + kFirst + "&ticket=T1")}, signed_in("T1")}},
       false},
      {"one state completes one sign-in, also within a list",
       {kFirst},
       {{{link("state=" + kFirst + "&ticket=T1"), link("state=" + kFirst + "&ticket=T2")}, signed_in("T1")}},
       false},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    signin::PendingSignIn pending;
    for (const auto& state : c.begun) pending.begin(state);
    for (const auto& delivery : c.deliveries) {
      EXPECT_EQ(signin::accept_sign_in_link(parsed(delivery.links), pending, {c.scheme, kOrigin}), delivery.loads);
    }
    EXPECT_EQ(pending.current().has_value(), c.still_pending);
  }
}

}  // namespace
