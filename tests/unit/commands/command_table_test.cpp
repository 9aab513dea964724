#include "commands/command_table.h"

#include "commands/arguments.h"
#include "dispatch_call.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace commands {
namespace {

constexpr const char* kLocal = "velmora-app://localhost";
constexpr const char* kDashboard = "https://app.velmora.live";

// Adding a command is all it takes to grant and dispatch it: the table names it, grants it to the capabilities it
// lists and nothing else, and routes it to its handler. The program's own mistakes are refused before any call.
TEST(CommandTable, AnAddedCommandIsGrantedAndDispatched) {
  CommandTable table;
  table.add(
      "made_up",
      [](const platform::Invocation& call, platform::Responder& responder) { responder.resolve(call.window_label); },
      {kSoundCapability});
  const platform::PermissionTable permissions = table.permissions(kLocal, kDashboard);
  EXPECT_TRUE(permissions.allows("sound", kDashboard, "made_up"));
  EXPECT_FALSE(permissions.allows("main", kDashboard, "made_up"));
  EXPECT_TRUE(permissions.allows("main", kDashboard, "listen"));
  EXPECT_FALSE(permissions.allows("sound", kDashboard, "listen"));

  const auto outcome = dispatch_call::call(table, "made_up", nlohmann::ordered_json::object(), "sound");
  ASSERT_TRUE(outcome.handled);
  EXPECT_EQ(outcome.reply, (dispatch_call::Reply{true, R"("sound")"}));

  auto handler = [](const platform::Invocation&, platform::Responder&) {};
  const struct {
    const char* name;
    CommandHandler handler;
    std::vector<std::string_view> granted_by;
  } mistakes[] = {
      {"made_up", handler, {kDashboardCapability}},  // taken
      {"listen", handler, {kDashboardCapability}},   // the bridge's own
      {"Made_up", handler, {kDashboardCapability}},
      {"made-up", handler, {kDashboardCapability}},
      {"", handler, {kDashboardCapability}},
      {"other", nullptr, {kDashboardCapability}},
      {"other", handler, {"everyone"}},
  };
  for (const auto& mistake : mistakes) {
    EXPECT_THROW(table.add(mistake.name, mistake.handler, mistake.granted_by), std::logic_error) << mistake.name;
  }
  EXPECT_EQ(table.names(), std::vector<std::string>{"made_up"});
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
}  // namespace commands
