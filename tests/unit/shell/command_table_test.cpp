/*
 * Builds the program's real command table from standalone parts and checks it end to end: the
 * app_info reply, dispatch by exact name only, the grants each window and origin resolve to, the
 * allow and deny names of every command, the rules for adding a command, and the error texts of
 * argument decoding. Tests that only read permissions or names share one set of parts. Tests that
 * call commands each get their own Fixture.
 */
#include "shell/command_table.h"

#include "autostart/autostart.h"
#include "dispatch_call.h"
#include "obs/obs_sockets.h"
#include "platform/windows.h"
#include "shell/app_context.h"
#include "shell/arguments.h"
#include "shell/commands.h"
#include "signin/pending_sign_in.h"
#include "updater/install.h"
#include "updater/updates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <stdexcept>

namespace shell {
namespace {

// The parts the program's commands work on, as plain objects: no window, no socket, no entry on disk.
struct Parts {
  // Starts from the production context. A test may overwrite its fields before calling a command.
  AppContext context = dispatch_call::production_context();
  std::optional<std::string> config_directory;
  platform::Windows windows{{}, nullptr};
  obs::ObsSockets obs_sockets{[](const std::string&, const std::string&, std::string) {}};
  updater::Updates updates;
  updater::Installer installer;
  signin::PendingSignIn pending_sign_in;
  autostart::Autostart autostart{std::nullopt, "Velmora", "/usr/bin/velmora", {}};

  CommandTable program_commands() {
    return shell::program_commands(CommandParts{context, config_directory, windows, obs_sockets, updates, installer,
                                                pending_sign_in, autostart});
  }
};

// The parts are a function-local static, built on first use and reused by every later call. Only
// tests that never change them go through here.
CommandTable program_commands() {
  static Parts parts;
  return parts.program_commands();
}

// parts is declared before commands, and members are initialized in declaration order, so the
// table is built from parts already constructed. Each Fixture owns its parts, so one test's
// changes stay in that test.
struct Fixture {
  Parts parts;
  const CommandTable commands = parts.program_commands();

  // Dispatches and returns whether the call was handled, and its reply if one was sent.
  dispatch_call::Outcome call(const std::string& command) { return dispatch_call::call(commands, command); }
};

TEST(CommandTable, AppInfoAnswersByteForByte) {
  Fixture fixture;
  // Setting the channel here pins the channel and appUrl fields of the expected reply below.
  fixture.parts.context.channel =
      channel_for(Variant::production, "https://app.velmora.live", "https://dev.velmora.live");
  auto [handled, reply] = fixture.call("app_info");
  ASSERT_TRUE(handled);
  ASSERT_TRUE(reply);
  EXPECT_TRUE(reply->ok);
  EXPECT_EQ(reply->json,
            R"({"version":"0.1.3","channel":"prod","appUrl":"https://app.velmora.live","os":"linux","arch":"x86_64"})");
}

TEST(CommandTable, OnlyExactNamesAreHandled) {
  Fixture fixture;
  // Near misses are neither handled nor answered: one character off, a different case, blanks, a
  // dash or a newline. listen is refused as well, since it is granted to the main window but is
  // not a command of this table.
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

TEST(CommandTable, ResolvedGrants) {
  // The start page's origin comes first, then the dashboard's.
  const platform::PermissionTable table = program_commands().permissions(kLocal, kDashboard);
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
TEST(CommandTable, EveryCommandHasItsAllowAndDenyNames) {
  // A permission name puts allow- or deny- before the command and turns every underscore into a
  // dash.
  EXPECT_EQ(platform::allow_permission("sound_window_on"), "allow-sound-window-on");
  EXPECT_EQ(platform::deny_permission("app_info"), "deny-app-info");
  const platform::PermissionTable table = program_commands().permissions(kLocal, kDashboard);
  const auto names = program_commands().names();
  // names lists every command added to the table. An empty list would let the loop below prove
  // nothing.
  ASSERT_FALSE(names.empty());
  for (const auto& name : names) {
    const std::string command(name);
    std::string dashed = command;
    std::replace(dashed.begin(), dashed.end(), '_', '-');
    EXPECT_EQ(platform::allow_permission(command), "allow-" + dashed);
    EXPECT_EQ(platform::deny_permission(command), "deny-" + dashed);
    // app_audio is the one command granted to the sound window and withheld from the main one.
    const bool audio = command == "app_audio";
    EXPECT_EQ(table.allows("main", kDashboard, command), !audio) << command;
    EXPECT_EQ(table.allows("main", kLocal, command), !audio) << command;
    EXPECT_EQ(table.allows("sound", kDashboard, command), audio) << command;
    EXPECT_FALSE(table.allows("main", "https://evil.example", command)) << command;
  }
}

// Adding a command is all it takes to grant and dispatch it: the table names it, grants it to the capabilities it
// lists and nothing else, and routes it to its handler. The program's own mistakes are refused before any call.
TEST(CommandTable, AnAddedCommandIsGrantedAndDispatched) {
  // The table starts empty, and made_up is granted only through the sound capability.
  CommandTable table;
  table.add("made_up",
            [](const platform::Invocation& call, platform::Responder& responder) {
              responder.resolve(call.window_label);
            },
            {kSoundCapability});
  const platform::PermissionTable permissions = table.permissions(kLocal, kDashboard);
  EXPECT_TRUE(permissions.allows("sound", kDashboard, "made_up"));
  EXPECT_FALSE(permissions.allows("main", kDashboard, "made_up"));
  // listen is granted to the main window and not to the sound window, although this table adds no
  // such command. The event grants come with the table itself.
  EXPECT_TRUE(permissions.allows("main", kDashboard, "listen"));
  EXPECT_FALSE(permissions.allows("sound", kDashboard, "listen"));

  // The call passes empty object arguments as the sound window. The handler resolves with the
  // caller's window label, which goes out as the JSON string "sound".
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
  // Each mistake is refused with std::logic_error: a name already taken, the bridge's own listen,
  // a capital letter, a dash, an empty name, a null handler, or a capability the table does not
  // know.
  for (const auto& mistake : mistakes) {
    EXPECT_THROW(table.add(mistake.name, mistake.handler, mistake.granted_by), std::logic_error) << mistake.name;
  }
  // The refused adds left nothing behind, so only the first command is named.
  EXPECT_EQ(table.names(), std::vector<std::string>{"made_up"});
}

TEST(Arguments, DecodingNamesTheCommandAndTheArgument) {
  platform::Invocation call;
  call.command = "set_live";
  // 4294967296 is 2^32, one past the largest unsigned 32-bit value. -1 and 1.5 fail the same
  // decoder, for their sign and their fraction.
  call.args = nlohmann::ordered_json::parse(
      R"({"live": true, "text": "x", "number": 7, "negative": -1, "large": 4294967296, "fraction": 1.5, "none": null})");
  EXPECT_TRUE(bool_argument(call, "live"));
  EXPECT_EQ(string_argument(call, "text"), "x");
  EXPECT_EQ(id_argument(call, "number"), 7u);
  // A null value and an absent key both decode to no string.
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
  // Every failure throws an ArgumentError whose text names the key and the command in backticks,
  // followed by the detail. A decoder that returns instead of throwing is reported as a failure.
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
