// Settings discovery: candidate directories, the JSON and INI readers, and the search order.
#include "obs/obs_settings.h"

#include "test_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using obs::ObsSettings;
using TempDir = test_files::TempDir;

namespace {

ObsSettings S(bool enabled, uint16_t port, bool auth, std::optional<std::string> password = std::nullopt) {
  return ObsSettings{enabled, port, auth, std::move(password)};
}

void write_file(const fs::path& path, std::string_view content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// Restores an environment variable when the test ends.
class EnvOverride {
 public:
  EnvOverride(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~EnvOverride() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

const char* kJsonPath = "plugin_config/obs-websocket/config.json";
const char* kFlatpak = ".var/app/com.obsproject.Studio/config/obs-studio";

}  // namespace

TEST(ObsSettingsCandidates, FollowTheEnvironmentRules) {
  using V = std::vector<fs::path>;
  const fs::path flatpak = fs::path("/h") / kFlatpak;
  struct Case {
    std::optional<std::string> home, xdg;
    V expected;
  } cases[] = {
      {std::nullopt, std::nullopt, {}},
      {"/h", std::nullopt, {"/h/.config/obs-studio", flatpak}},
      {"/h", "/x", {"/x/obs-studio", flatpak}},             // absolute XDG replaces HOME/.config entirely
      {"/h", "", {"/h/.config/obs-studio", flatpak}},       // empty: as if unset
      {"/h", "rel/x", {"/h/.config/obs-studio", flatpak}},  // relative: as if unset
      {std::nullopt, "/x", {"/x/obs-studio"}},
      {"/h/", std::nullopt, {"/h/.config/obs-studio", fs::path("/h/") / kFlatpak}},
      {"/h\xff\xfe", std::nullopt, {"/h\xff\xfe/.config/obs-studio", fs::path("/h\xff\xfe") / kFlatpak}},  // raw bytes
      {"", std::nullopt, {".config/obs-studio", kFlatpak}},  // empty: the working directory
      {"", "/x", {"/x/obs-studio", kFlatpak}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(obs::obs_config_candidates(c.home, c.xdg), c.expected)
        << "HOME=" << c.home.value_or("<unset>") << " XDG=" << c.xdg.value_or("<unset>");
  }
}

TEST(ObsSettingsJson, StrictMembers) {
  const std::optional<ObsSettings> none;
  struct Case {
    const char* text;
    std::optional<ObsSettings> expected;
  } cases[] = {
      {R"({"server_port":4455,"server_enabled":true,"auth_required":false,"server_password":""})",
       S(true, 4455, false)},
      {R"({"server_enabled":false,"auth_required":true,"server_port":4455,"server_password":"pw","x":[1]})",
       S(false, 4455, true, "pw")},
      {R"({"server_port":0,"server_enabled":true,"auth_required":false})", S(true, 0, false)},
      {R"({"server_port":65535,"server_enabled":true,"auth_required":false,"server_password":7})",
       S(true, 65535, false)},
      {R"({"server_port":65536,"server_enabled":true,"auth_required":false})", none},
      {R"({"server_port":4455.0,"server_enabled":true,"auth_required":false})", none},
      {R"({"server_port":4.455e3,"server_enabled":true,"auth_required":false})", none},
      {R"({"server_port":"4455","server_enabled":true,"auth_required":false})", none},
      {R"({"server_port":-1,"server_enabled":true,"auth_required":false})", none},
      {R"({"server_port":99999999999999999999999,"server_enabled":true,"auth_required":false})", none},
      {R"({"server_port":4455,"auth_required":false})", none},                          // no server_enabled
      {R"({"server_port":4455,"server_enabled":"true","auth_required":false})", none},  // wrong type
      {R"({"server_port":4455,"server_enabled":true,"auth_required":null})", none},
      {R"({"server_port":4455,"server_enabled":true,"auth_required":false} x)", none},  // trailing text
      {"{\"server_port\":4455,\"server_enabled\":true,\"auth_required\":false}\n\t ", S(true, 4455, false)},
      {R"(/*c*/{"server_port":4455,"server_enabled":true,"auth_required":false})", none},
      {R"([4455])", none},
      {"", none},
  };
  for (const auto& c : cases) EXPECT_EQ(obs::settings_from_json_text(c.text), c.expected) << c.text;
}

TEST(ObsSettingsIni, ReaderRules) {
  const std::optional<ObsSettings> none;
  struct Case {
    std::string text;
    std::optional<ObsSettings> expected;
  } cases[] = {
      {"[OBSWebSocket]\nServerPort=4455\n", S(false, 4455, false)},
      {"[OBSWebSocket]\nServerPort = +4455 \n", S(false, 4455, false)},
      {"[OBSWebSocket]\nServerPort=0004455", S(false, 4455, false)},
      {"[OBSWebSocket]\nServerPort=-1", none},
      {"[OBSWebSocket]\nServerPort=65536", none},
      {"[OBSWebSocket]\nServerPort=+", none},
      {"[OBSWebSocket]\nServerPort=", none},
      {"[OBSWebSocket]\nServerPort=++1", none},
      {"[OBSWebSocket]\nServerPort=44 55", none},
      {"[OBSWebSocket]\nServerEnabled=true\nAuthRequired=true", none},  // no port
      {"[obswebsocket]\nServerPort=4455", none},
      {"[ OBSWebSocket ]\nServerPort=4455", none},
      {"[OBSWebSocket] x\nServerPort=4455", none},
      {"[OBSWebSocket]\nServerEnabled=TRUE\nAuthRequired=1\nServerPort=1", S(false, 1, false)},
      {"[OBSWebSocket]\nServerEnabled=true\nAuthRequired=true\nServerPort=1\nServerPassword=p", S(true, 1, true, "p")},
      {"[OBSWebSocket]\nServerPort=1\nServerPort=2", S(false, 2, false)},  // later pair wins
      {"[OBSWebSocket]\nServerPort=1\n[General]\nServerPort=9\n[OBSWebSocket]\nServerEnabled=true",
       S(true, 1, false)},                                         // occurrences share one map; other sections ignored
      {"ServerPort=1\n[OBSWebSocket]\nServerEnabled=true", none},  // before any header
      {"[OBSWebSocket]\n;ServerPort=1", none},                     // no comment syntax
      {"[OBSWebSocket]\n;ServerPort=1\nServerPort=3", S(false, 3, false)},
      {"\xEF\xBB\xBF[OBSWebSocket]\nServerPort=4455", none},  // BOM kept: header not recognised
      {"\xEF\xBB\xBF\n[OBSWebSocket]\nServerPort=4455", S(false, 4455, false)},
      {"[OBSWebSocket]\r\nServerPort=4455\r\nServerEnabled=true\r\n", S(true, 4455, false)},
      // Unicode white space (NBSP, ideographic space, en quad, line separator) is trimmed.
      {"\xC2\xA0[OBSWebSocket]\xE3\x80\x80\n\xC2\xA0ServerPort\xE2\x80\x80=\xE2\x80\x80 4455\xE2\x80\xA8",
       S(false, 4455, false)},
      {"[OBSWebSocket]\nServerPort=1\nServerPassword=", S(false, 1, false)},
      {"[OBSWebSocket]\nServerPort=1\nServerPassword=a=b", S(false, 1, false, "a=b")},  // split at the first "="
      // OBS escapes values: "\\" is a backslash and "\n" a line feed; other sequences stay.
      {"[OBSWebSocket]\nServerPort=1\nServerPassword=a\\\\b\\nc\\t\\", S(false, 1, false, "a\\b\nc\\t\\")},
      {"[OBSWebSocket]\nServerPort=1\nServerPassword=\\\\n", S(false, 1, false, "\\n")},
      {"[General]\nName=x", none},
      {"", none},
  };
  for (const auto& c : cases) EXPECT_EQ(obs::settings_from_ini_text(c.text), c.expected) << c.text;
}

TEST(ObsSettingsJson, ResultKeysInOrder) {
  EXPECT_EQ(obs::settings_to_json(S(true, 4455, false)).dump(),
            R"({"enabled":true,"port":4455,"auth":false,"password":null})");
  EXPECT_EQ(obs::settings_to_json(S(false, 1, true, "p\"w")).dump(),
            R"({"enabled":false,"port":1,"auth":true,"password":"p\"w"})");
}

TEST(ObsSettingsSearch, OrderOfSourcesAndDirectories) {
  const std::string valid_json = R"({"server_port":1,"server_enabled":true,"auth_required":false})";
  const std::string quoted_port_json = R"({"server_port":"1","server_enabled":true,"auth_required":false})";
  struct File {
    const char* dir;  // "base" or "flat"
    std::string name;
    std::string content;
  };
  struct Case {
    const char* name;
    std::vector<File> files;
    std::optional<uint16_t> port;  // which file won, told by its port
  } cases[] = {
      {"json wins over ini",
       {{"base", kJsonPath, valid_json}, {"base", "user.ini", "[OBSWebSocket]\nServerPort=2"}},
       1},
      {"bad json: ini of same dir",
       {{"base", kJsonPath, quoted_port_json},
        {"base", "user.ini", "[OBSWebSocket]\nServerPort=2"},
        {"flat", kJsonPath, valid_json}},
       2},
      {"user.ini over global.ini",
       {{"base", "user.ini", "[OBSWebSocket]\nServerPort=2"}, {"base", "global.ini", "[OBSWebSocket]\nServerPort=3"}},
       2},
      {"user.ini without port",
       {{"base", "user.ini", "[OBSWebSocket]\nServerEnabled=true"},
        {"base", "global.ini", "[OBSWebSocket]\nServerPort=3"}},
       3},
      {"non-UTF-8 file yields nothing",
       {{"base", "user.ini", "[OBSWebSocket]\nServerPort=2\nServerPassword=\xff"},
        {"base", "global.ini", "[OBSWebSocket]\nServerPort=3"}},
       3},
      {"base over flatpak",
       {{"base", "global.ini", "[OBSWebSocket]\nServerPort=3"}, {"flat", kJsonPath, valid_json}},
       3},
      {"flatpak when base has nothing", {{"flat", "global.ini", "[OBSWebSocket]\nServerPort=4"}}, 4},
      {"nothing anywhere", {{"base", "global.ini", "[General]\nX=1"}}, std::nullopt},
  };
  for (const auto& c : cases) {
    TempDir tmp;
    const fs::path base = tmp.path() / "base";
    const fs::path flat = tmp.path() / "flat";
    for (const auto& f : c.files) write_file((std::string(f.dir) == "base" ? base : flat) / f.name, f.content);
    const auto found = obs::find_obs_settings({base, flat});
    EXPECT_EQ(found ? std::optional<uint16_t>(found->port) : std::nullopt, c.port) << c.name;
  }
}

TEST(ObsSettingsCommand, ReadsTheEnvironment) {
  TempDir tmp;
  const fs::path home = tmp.path() / "home";
  write_file(home / ".config/obs-studio" / kJsonPath,
             R"({"server_port":4455,"server_enabled":true,"auth_required":true,"server_password":"secret"})");
  write_file(home / kFlatpak / "user.ini", "[OBSWebSocket]\nServerPort=4460\n");

  {
    EnvOverride h("HOME", home.c_str());
    EnvOverride x("XDG_CONFIG_HOME", nullptr);
    EXPECT_EQ(obs::obs_settings().dump(), R"({"enabled":true,"port":4455,"auth":true,"password":"secret"})");
  }
  {
    // An absolute XDG_CONFIG_HOME without OBS files hides HOME/.config; the Flatpak directory still counts.
    const fs::path xdg = tmp.path() / "xdg";
    fs::create_directories(xdg);
    EnvOverride h("HOME", home.c_str());
    EnvOverride x("XDG_CONFIG_HOME", xdg.c_str());
    EXPECT_EQ(obs::obs_settings().dump(), R"({"enabled":false,"port":4460,"auth":false,"password":null})");
  }
  {
    EnvOverride h("HOME", home.c_str());
    EnvOverride x("XDG_CONFIG_HOME", "relative");
    EXPECT_EQ(obs::obs_settings()["port"], 4455);
  }
  {
    EnvOverride h("HOME", nullptr);
    EnvOverride x("XDG_CONFIG_HOME", nullptr);
    EXPECT_TRUE(obs::obs_settings().is_null());
  }
}
