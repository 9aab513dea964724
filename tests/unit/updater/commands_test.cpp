// update_state, set_live and install_update through the command table.
#include "updater/commands.h"

#include "dispatch_call.h"
#include "updater/install.h"
#include "updater/updates.h"

#include <gtest/gtest.h>

#include <optional>

namespace updater {
namespace {

// Each test gets a fresh `Updates` and a command table built over it, so state changed through
// commands can be checked on `updates` directly.
struct UpdateCommands : ::testing::Test {
  std::shared_ptr<Updates> updates = std::make_shared<Updates>();
  // No key and no program: a package fails the signature check against no key.
  const Installer installer;
  // Members are initialised in declaration order, so `table` is built after the `updates` and
  // `installer` it is given.
  commands::CommandTable table = dispatch_call::commands_of(register_commands, *updates, installer);

  std::optional<dispatch_call::Reply> call(const std::string& command,
                                           nlohmann::ordered_json args = nlohmann::ordered_json::object()) {
    // A command that is not handled fails the test, but its reply is still returned to the caller.
    auto outcome = dispatch_call::call(table, command, std::move(args));
    EXPECT_TRUE(outcome.handled) << command;
    return outcome.reply;
  }
};

TEST_F(UpdateCommands, UpdateStateBeforeTheFirstCheck) {
  auto reply = call("update_state");
  ASSERT_TRUE(reply);
  EXPECT_TRUE(reply->ok);
  // Before anything is published, the reply has status "idle", a null version and notes, and
  // required false.
  EXPECT_EQ(reply->json, R"({"status":"idle","version":null,"notes":null,"required":false})");
}

TEST_F(UpdateCommands, UpdateStateAfterAPublish) {
  updates->publish(UpdateState{"ready", "0.2.0", "Notes", true});
  EXPECT_EQ(call("update_state")->json, R"({"status":"ready","version":"0.2.0","notes":"Notes","required":true})");
}

TEST_F(UpdateCommands, SetLiveStoresTheFlagAndAnswersNull) {
  auto reply = call("set_live", {{"live", true}});
  ASSERT_TRUE(reply);
  EXPECT_TRUE(reply->ok);
  EXPECT_EQ(reply->json, "null");
  EXPECT_EQ(updates->live(), Live::yes);
  call("set_live", {{"live", false}});
  EXPECT_EQ(updates->live(), Live::no);
}

TEST_F(UpdateCommands, SetLiveWithoutABooleanIsRefusedAndChangesNothing) {
  // Refused arguments are a missing key, a string, a number, null and a wrong-case key; each reply
  // must name `live` and set_live, and `live()` must stay unset.
  for (const auto& args : {nlohmann::ordered_json::object(), nlohmann::ordered_json{{"live", "false"}},
                           nlohmann::ordered_json{{"live", 0}}, nlohmann::ordered_json{{"live", nullptr}},
                           nlohmann::ordered_json{{"Live", false}}}) {
    auto reply = call("set_live", args);
    ASSERT_TRUE(reply);
    EXPECT_FALSE(reply->ok) << args.dump();
    EXPECT_NE(reply->json.find("`live`"), std::string::npos) << reply->json;
    EXPECT_NE(reply->json.find("set_live"), std::string::npos) << reply->json;
    EXPECT_EQ(updates->live(), Live::unset);
  }
}

// install_update answers "live" both while live is unset and after it is set to true; only after
// set_live false does it reach "nothing to install".
TEST_F(UpdateCommands, InstallUpdateAnswersLiveFirstThenNothingToInstall) {
  auto reply = call("install_update");
  ASSERT_TRUE(reply);
  EXPECT_FALSE(reply->ok);
  EXPECT_EQ(reply->json, R"("live")");
  call("set_live", {{"live", true}});
  EXPECT_EQ(call("install_update")->json, R"("live")");
  call("set_live", {{"live", false}});
  EXPECT_EQ(call("install_update")->json, R"("nothing to install")");
}

TEST_F(UpdateCommands, OnlyTheExactNamesAreHandled) {
  // Matching is exact: case changes, other separators, a trailing space, a missing or extra
  // letter, and a space instead of an underscore all go unhandled.
  for (const char* name : {"update_State", "UPDATE_STATE", "update-state", "install_updates", "install_updat",
                           "set_live ", "setlive", "set-live", "install update"}) {
    EXPECT_FALSE(dispatch_call::call(table, name).handled) << name;
  }
}

}  // namespace
}  // namespace updater
