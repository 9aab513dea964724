// What the bridge reads from a request before anything runs: hostile paths give no command name at all (so no
// text is ever made from them), and bodies give arguments only when they are one JSON object.
#include "platform/bridge_request.h"

#include "platform/invocation.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using platform::arguments_from_body;
using platform::channel_answer;
using platform::channel_message;
using platform::command_from_path;

TEST(BridgeRequest, CommandNamesFromPaths) {
  struct Case {
    std::string path;
    std::optional<std::string> name;
  } cases[] = {
      {"/app_info", "app_info"},
      {"/sound_window_on", "sound_window_on"},
      {"/app%5Finfo", "app_info"},  // escapes of grammar characters decode as before
      {"/listen", "listen"},
      {"/x2", "x2"},
      {"/" + std::string(64, 'a'), std::string(64, 'a')},
      // Outside the grammar: refused before any text is made of them.
      {"/%ff", std::nullopt},
      {"/%c3%28", std::nullopt},
      {"/app_info%00", std::nullopt},
      {"/%00", std::nullopt},
      {"/", std::nullopt},
      {"", std::nullopt},
      {"app_info", std::nullopt},
      {"/APP_INFO", std::nullopt},
      {"/app-info", std::nullopt},
      {"/app_info ", std::nullopt},
      {"/app_info%20", std::nullopt},
      {"/app_info/x", std::nullopt},
      {"/plugin:event|emit", std::nullopt},
      {"/%e2%80%ae", std::nullopt},  // a right-to-left override
      {"/" + std::string(65, 'a'), std::nullopt},
      {"/" + std::string(1 << 20, 'a'), std::nullopt},
      {"/%", std::nullopt},
      {"/%zz", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(command_from_path(c.path), c.name) << c.path.substr(0, 80);
  }
}

TEST(BridgeRequest, ArgumentsFromBodies) {
  struct Case {
    std::string body;
    std::optional<std::string> args;  // compact JSON of the arguments, or nothing
  } cases[] = {
      {"", "{}"},
      {"{}", "{}"},
      {R"({"live":true})", R"({"live":true})"},
      {"  {\"a\":1}\n", R"({"a":1})"},
      {R"({"data":"\u0000x"})", "{\"data\":\"\\u0000x\"}"},
      {"[]", std::nullopt},
      {"null", std::nullopt},
      {"\"app_info\"", std::nullopt},
      {"{", std::nullopt},
      {"{} {}", std::nullopt},
      {"{\"data\":\"\xff\"}", std::nullopt},   // not UTF-8
      {R"({"data":"\ud800"})", std::nullopt},  // a lone surrogate
  };
  for (const auto& c : cases) {
    const auto args = arguments_from_body(c.body);
    if (!c.args) {
      EXPECT_EQ(args, std::nullopt) << c.body;
    } else {
      ASSERT_TRUE(args) << c.body;
      EXPECT_EQ(args->dump(), *c.args) << c.body;
    }
  }
}

// A channel message splits at its first two line breaks only: the body keeps its own, and a command name is
// still only what command_from_path makes of its part.
TEST(BridgeRequest, ChannelMessages) {
  struct Case {
    std::string_view message;
    bool parsed;
    std::string_view origin, path, body;
  } cases[] = {
      {"https://app.velmora.live\n/app_info\n{}", true, "https://app.velmora.live", "/app_info", "{}"},
      {"https://app.velmora.live\n/obs_send\n{\"data\":\"a\nb\"}", true, "https://app.velmora.live", "/obs_send",
       "{\"data\":\"a\nb\"}"},
      {"null\n/app_info\n", true, "null", "/app_info", ""},
      {"\n\n", true, "", "", ""},
      {"https://app.velmora.live\n/app_info", false, {}, {}, {}},
      {"https://app.velmora.live", false, {}, {}, {}},
      {"", false, {}, {}, {}},
  };
  for (const auto& c : cases) {
    const auto message = channel_message(c.message);
    ASSERT_EQ(message.has_value(), c.parsed) << c.message;
    if (!message) continue;
    EXPECT_EQ(message->origin, c.origin);
    EXPECT_EQ(message->path, c.path);
    EXPECT_EQ(message->body, c.body);
  }
  // A line break in a name cannot smuggle a second part in: it must come percent-encoded, and then it is no name.
  EXPECT_FALSE(command_from_path(channel_message("o\n/app%0Ainfo\n{}")->path));
  EXPECT_EQ(channel_answer(true, "null"), "1null");
  EXPECT_EQ(channel_answer(false, "\"page\""), "0\"page\"");
}

// Both ways refuse a JSON body the same way before any handler: the status a request gets, and the page's text.
TEST(BridgeRequest, JsonCallBodiesRefusedBeforeAnyHandler) {
  const auto too_large = platform::json_call_arguments("obs_send", std::string(platform::kMaxJsonBody + 1, ' '));
  ASSERT_TRUE(std::holds_alternative<platform::BodyRefusal>(too_large));
  EXPECT_EQ(std::get<platform::BodyRefusal>(too_large).status, 413u);
  EXPECT_EQ(std::get<platform::BodyRefusal>(too_large).text, platform::kBodyTooLarge);
  const auto not_object = platform::json_call_arguments("set_live", "[true]");
  ASSERT_TRUE(std::holds_alternative<platform::BodyRefusal>(not_object));
  EXPECT_EQ(std::get<platform::BodyRefusal>(not_object).status, 400u);
  EXPECT_EQ(std::get<platform::BodyRefusal>(not_object).text, "invalid args for command set_live: not a JSON object");
  const auto args = platform::json_call_arguments("set_live", R"({"live":true})");
  ASSERT_TRUE(std::holds_alternative<nlohmann::ordered_json>(args));
  EXPECT_EQ(std::get<nlohmann::ordered_json>(args).dump(), R"({"live":true})");
}

TEST(BridgeRequest, RepliesNeverFailOnOutsideBytes) {
  // A handler's text may hold anything a file, a peer or the system said: it goes out as valid JSON.
  std::string sent;
  bool ok = true;
  platform::Responder responder([&](bool success, const std::string& json) {
    ok = success;
    sent = json;
  });
  responder.reject("cannot read /home/\xff\xfe/file: \xc3\x28");
  EXPECT_FALSE(ok);
  EXPECT_EQ(sent, "\"cannot read /home/\xEF\xBF\xBD\xEF\xBF\xBD/file: \xEF\xBF\xBD(\"");
  EXPECT_TRUE(nlohmann::json::accept(sent));
}
