// The program's commands as one table: app_info, exact names, and the grants every command resolves to.
#include "app/program_commands.h"

#include "app/app_context.h"
#include "autostart/autostart.h"
#include "dispatch_call.h"
#include "obs/obs_sockets.h"
#include "platform/windows.h"
#include "signin/pending_sign_in.h"
#include "updater/install.h"
#include "updater/updates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace app {
namespace {

using commands::CommandTable;

// The parts the program's commands work on, as plain objects: no window, no socket, no entry on disk.
struct Parts {
  AppContext context{"live.velmora.desktop", "0.1.3", dispatch_call::production_channel()};
  std::optional<std::string> config_directory;
  platform::Windows windows{{}, nullptr};
  obs::ObsSockets obs_sockets{[](const std::string&, const std::string&, std::string) {}};
  updater::Updates updates;
  updater::Installer installer;
  signin::PendingSignIn pending_sign_in;
  autostart::Autostart autostart{std::nullopt, "Velmora", "/usr/bin/velmora", {}};

  CommandTable table() {
    return program_commands(
        CommandParts{context, config_directory, windows, obs_sockets, updates, installer, pending_sign_in, autostart});
  }
};

// The program's table, for its grants and names; its parts outlive every use of it.
CommandTable whole_table() {
  static Parts parts;
  return parts.table();
}

struct Fixture {
  Parts parts;
  const CommandTable table = parts.table();

  // Dispatches and returns whether the call was handled, and its reply if one was sent.
  dispatch_call::Outcome call(const std::string& command) { return dispatch_call::call(table, command); }
};

TEST(ProgramCommands, AppInfoAnswersByteForByte) {
  Fixture fixture;
  fixture.parts.context.channel =
      commands::channel_for(commands::Variant::production, "https://app.velmora.live", "https://dev.velmora.live");
  auto [handled, reply] = fixture.call("app_info");
  ASSERT_TRUE(handled);
  ASSERT_TRUE(reply);
  EXPECT_TRUE(reply->ok);
  EXPECT_EQ(reply->json,
            R"({"version":"0.1.3","channel":"prod","appUrl":"https://app.velmora.live","os":"linux","arch":"x86_64"})");
}

TEST(ProgramCommands, OnlyExactNamesAreHandled) {
  Fixture fixture;
  for (const char* name : {"", "app_inf", "App_info", "app_info ", " app_info", "app-info", "app_info\n", "app_infoo",
                           "sound_window_onn", "listen"}) {
    auto [handled, reply] = fixture.call(name);
    EXPECT_FALSE(handled) << '"' << name << '"';
    EXPECT_FALSE(reply) << '"' << name << '"';
  }
}

constexpr const char* kLocal = "velmora-app://localhost";
constexpr const char* kDashboard = "https://app.velmora.live";

struct Case {
  const char* window;
  const char* origin;
  const char* command;
  bool allowed;
};

TEST(ProgramCommands, ResolvedGrants) {
  const platform::PermissionTable table = whole_table().permissions(kLocal, kDashboard);
  const Case cases[] = {
      // The main window: every command but app_audio, from the start page and the dashboard, plus events.
      {"main", kLocal, "app_info", true},
      {"main", kDashboard, "app_info", true},
      {"main", kLocal, "set_live", true},
      {"main", kDashboard, "sound_window_on", true},
      {"main", kDashboard, "install_update", true},
      {"main", kDashboard, "listen", true},
      {"main", kDashboard, "unlisten", true},
      {"main", kLocal, "listen", true},
      {"main", kDashboard, "app_audio", false},
      {"main", kLocal, "app_audio", false},
      // The sound window: app_audio only.
      {"sound", kDashboard, "app_audio", true},
      {"sound", kLocal, "app_audio", true},
      {"sound", kDashboard, "app_info", false},
      {"sound", kDashboard, "listen", false},
      // Any other origin, window or name: nothing.
      {"main", "https://evil.example", "app_info", false},
      {"main", "https://app.velmora.live:8443", "app_info", false},
      {"main", "http://app.velmora.live", "app_info", false},
      {"main", "null", "app_info", false},
      {"main", "", "app_info", false},
      {"sound", "https://evil.example", "app_audio", false},
      {"other", kDashboard, "app_info", false},
      {"", kDashboard, "app_info", false},
      {"Main", kDashboard, "app_info", false},
      {"main", kDashboard, "APP_INFO", false},
      {"main", kDashboard, "app_info ", false},
      {"main", kDashboard, "app-info", false},
      {"main", kDashboard, "emit", false},
      {"main", kDashboard, "plugin:event|emit", false},
      {"main", kDashboard, "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(table.allows(c.window, c.origin, c.command), c.allowed)
        << c.window << " | " << c.origin << " | " << c.command;
  }
}

// Every command of the table: its two permission names, and the grants it resolves to.
TEST(ProgramCommands, EveryCommandHasItsAllowAndDenyNames) {
  EXPECT_EQ(platform::allow_permission("sound_window_on"), "allow-sound-window-on");
  EXPECT_EQ(platform::deny_permission("app_info"), "deny-app-info");
  const platform::PermissionTable table = whole_table().permissions(kLocal, kDashboard);
  const auto names = whole_table().names();
  ASSERT_FALSE(names.empty());
  for (const auto& name : names) {
    const std::string command(name);
    std::string dashed = command;
    std::replace(dashed.begin(), dashed.end(), '_', '-');
    EXPECT_EQ(platform::allow_permission(command), "allow-" + dashed);
    EXPECT_EQ(platform::deny_permission(command), "deny-" + dashed);
    const bool audio = command == "app_audio";
    EXPECT_EQ(table.allows("main", kDashboard, command), !audio) << command;
    EXPECT_EQ(table.allows("main", kLocal, command), !audio) << command;
    EXPECT_EQ(table.allows("sound", kDashboard, command), audio) << command;
    EXPECT_FALSE(table.allows("main", "https://evil.example", command)) << command;
  }
}

}  // namespace
}  // namespace app
