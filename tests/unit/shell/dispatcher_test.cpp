#include "shell/dispatcher.h"

#include "shell/app_context.h"
#include "shell/arguments.h"

#include <gtest/gtest.h>

#include "dispatch_call.h"

#include <optional>

namespace shell {
namespace {

struct Fixture {
  AppContext context = dispatch_call::production_context();
  platform::StateRegistry records;
  Host host{context, records};

  // Dispatches and returns whether the call was handled, and its reply if one was sent.
  dispatch_call::Outcome call(const std::string& command) { return dispatch_call::call(host, command); }
};

TEST(Dispatcher, AppInfoAnswersByteForByte) {
  Fixture fixture;
  fixture.records.manage(std::make_shared<Channel>(
      channel_for(Variant::production, "https://app.velmora.live", "https://dev.velmora.live")));
  auto [handled, reply] = fixture.call("app_info");
  ASSERT_TRUE(handled);
  ASSERT_TRUE(reply);
  EXPECT_TRUE(reply->ok);
  EXPECT_EQ(reply->json,
            R"({"version":"0.1.3","channel":"prod","appUrl":"https://app.velmora.live","os":"linux","arch":"x86_64"})");
}

TEST(Dispatcher, MissingRecordIsAnErrorNamingTheCommand) {
  Fixture fixture;
  auto [handled, reply] = fixture.call("app_info");
  ASSERT_TRUE(handled);
  ASSERT_TRUE(reply);
  EXPECT_FALSE(reply->ok);
  EXPECT_NE(reply->json.find("app_info"), std::string::npos);
  EXPECT_NE(reply->json.find("Channel"), std::string::npos);
}

TEST(Dispatcher, OnlyExactNamesAreHandled) {
  Fixture fixture;
  fixture.records.manage(std::make_shared<Channel>());
  for (const char* name : {"", "app_inf", "App_info", "app_info ", " app_info", "app-info", "app_info\n",
                           "app_infoo", "sound_window_onn", "listen"}) {
    auto [handled, reply] = fixture.call(name);
    EXPECT_FALSE(handled) << '"' << name << '"';
    EXPECT_FALSE(reply) << '"' << name << '"';
  }
}

TEST(Arguments, DecodingNamesTheCommandAndTheArgument) {
  platform::Invocation call;
  call.command = "set_live";
  call.args = nlohmann::ordered_json::parse(
      R"({"live": true, "text": "x", "number": 7, "negative": -1, "large": 4294967296, "fraction": 1.5, "none": null})");
  EXPECT_TRUE(bool_argument(call, "live"));
  EXPECT_EQ(string_argument(call, "text"), "x");
  EXPECT_EQ(id_argument(call, "number"), 7u);
  EXPECT_EQ(optional_string_argument(call, "none"), std::nullopt);
  EXPECT_EQ(optional_string_argument(call, "absent"), std::nullopt);
  EXPECT_EQ(optional_string_argument(call, "text"), "x");

  struct Bad {
    const char* key;
    std::function<void()> decode;
    const char* detail;
  } bad[] = {
      {"absent", [&] { bool_argument(call, "absent"); }, "missing required key"},
      {"text", [&] { bool_argument(call, "text"); }, "expected a boolean"},
      {"live", [&] { string_argument(call, "live"); }, "expected a string"},
      {"negative", [&] { id_argument(call, "negative"); }, "expected an unsigned 32-bit integer"},
      {"large", [&] { id_argument(call, "large"); }, "expected an unsigned 32-bit integer"},
      {"fraction", [&] { id_argument(call, "fraction"); }, "expected an unsigned 32-bit integer"},
      {"number", [&] { optional_string_argument(call, "number"); }, "expected a string or null"},
  };
  for (const auto& b : bad) {
    try {
      b.decode();
      ADD_FAILURE() << b.key << " decoded";
    } catch (const ArgumentError& error) {
      EXPECT_EQ(error.text, std::string("invalid args `") + b.key + "` for command `set_live`: " + b.detail);
    }
  }
}

}  // namespace
}  // namespace shell
