#include "autostart/start_at_login.h"

#include "autostart/commands.h"
#include "dispatch_call.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace autostart {
namespace {

namespace fs = std::filesystem;

class StartAtLogin : public testing::Test {
 protected:
  void SetUp() override {
    directory_ = root_ / "config" / "live.velmora.desktop";
    marker_ = directory_ / kFirstRunMarker;
    entry_ = Autostart::entry_path_for((root_ / "config").string(), "live.velmora.desktop");
    autostart_.emplace(entry_.string(), "Velmora", "/usr/bin/velmora", std::vector<std::string>{"--hidden"});
  }

  void start() const { apply_first_run_rule(directory_.string(), *autostart_); }
  void edit_entry(const std::string& text) const { std::ofstream(entry_) << text; }

  test_files::TempDir root_{"velmora-login"};
  fs::path directory_, marker_, entry_;
  std::optional<Autostart> autostart_;
};

TEST_F(StartAtLogin, FirstStartSwitchesItOnOnce) {
  start();
  EXPECT_TRUE(fs::is_directory(directory_));
  EXPECT_EQ(test_files::read_file(marker_), "1");
  EXPECT_TRUE(autostart_enabled(*autostart_));

  // Switched off by the user: later starts keep it off.
  ASSERT_EQ(switch_autostart(*autostart_, false), "");
  start();
  start();
  EXPECT_FALSE(fs::exists(entry_));
  EXPECT_FALSE(autostart_enabled(*autostart_));

  // The marker deleted by the user: the first-run branch runs again.
  fs::remove(marker_);
  start();
  EXPECT_TRUE(autostart_enabled(*autostart_));
  EXPECT_EQ(test_files::read_file(marker_), "1");
}

TEST_F(StartAtLogin, LaterStartsRefreshOnlyAnEnabledEntry) {
  start();
  edit_entry("[Desktop Entry]\nType=Application\nName=Old\nExec=/old/place/velmora --hidden\n");
  start();
  EXPECT_NE(test_files::read_file(entry_).find("Exec=\"/usr/bin/velmora\" --hidden"), std::string::npos)
      << test_files::read_file(entry_);

  // Switched off in the desktop's own settings: left exactly as the user left it.
  const std::string off = "[Desktop Entry]\nType=Application\nName=Velmora\nExec=/old --hidden\nHidden=true\n";
  edit_entry(off);
  start();
  EXPECT_EQ(test_files::read_file(entry_), off);
  EXPECT_FALSE(autostart_enabled(*autostart_));

  // An entry that cannot be read is neither reported on nor touched.
  edit_entry("garbage");
  start();
  EXPECT_EQ(test_files::read_file(entry_), "garbage");
  EXPECT_FALSE(autostart_enabled(*autostart_));
}

TEST_F(StartAtLogin, FailedFirstEnableIsNotRetried) {
  // The autostart directory cannot be created: the marker is written all the same.
  fs::create_directories(root_ / "config");
  std::ofstream(fs::path(entry_).parent_path()) << "in the way";
  start();
  EXPECT_EQ(test_files::read_file(marker_), "1");
  fs::remove(fs::path(entry_).parent_path());
  start();
  EXPECT_FALSE(fs::exists(entry_));
}

TEST_F(StartAtLogin, DanglingMarkerLinkIsAFirstRun) {
  fs::create_directories(directory_);
  fs::create_symlink(root_ / "nowhere", marker_);
  start();
  EXPECT_TRUE(autostart_enabled(*autostart_));
  EXPECT_FALSE(fs::is_symlink(marker_));
  EXPECT_EQ(test_files::read_file(marker_), "1");
}

TEST_F(StartAtLogin, UnknownDirectorySkipsTheStep) {
  apply_first_run_rule(std::nullopt, *autostart_);
  EXPECT_FALSE(fs::exists(entry_));
  EXPECT_FALSE(fs::exists(directory_));
}

// The two commands through the command table: argument decoding first, then the facility's answer.
TEST_F(StartAtLogin, Commands) {
  const commands::CommandTable table = dispatch_call::commands_of(register_commands, *autostart_);
  using dispatch_call::Reply;
  auto call = [&table](const std::string& command, nlohmann::ordered_json args) {
    const auto outcome = dispatch_call::call(table, command, std::move(args));
    EXPECT_TRUE(outcome.handled) << command;
    return outcome.reply.value_or(Reply{});
  };
  const auto none = nlohmann::ordered_json::object();

  EXPECT_EQ(call("get_autostart", none), (Reply{true, "false"}));
  EXPECT_EQ(call("set_autostart", {{"enabled", true}}), (Reply{true, "null"}));
  EXPECT_EQ(call("get_autostart", none), (Reply{true, "true"}));
  EXPECT_EQ(call("set_autostart", {{"enabled", false}}), (Reply{true, "null"}));
  EXPECT_EQ(call("get_autostart", none), (Reply{true, "false"}));

  for (const auto& args : {none, nlohmann::ordered_json{{"enabled", "true"}}, nlohmann::ordered_json{{"enabled", 1}}}) {
    const auto [ok, text] = call("set_autostart", args);
    EXPECT_FALSE(ok);
    EXPECT_NE(text.find("`enabled`"), std::string::npos) << text;
  }
  EXPECT_FALSE(fs::exists(entry_));

  // The facility's own text on failure; a failing read answers false.
  fs::create_directories(entry_);
  const auto [ok, text] = call("set_autostart", {{"enabled", true}});
  EXPECT_FALSE(ok);
  EXPECT_NE(text.find(entry_.string()), std::string::npos) << text;
  EXPECT_EQ(call("get_autostart", none), (Reply{true, "false"}));
}

}  // namespace
}  // namespace autostart
