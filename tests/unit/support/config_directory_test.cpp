/*
 * Checks how app_config_directory picks a configuration directory from the XDG_CONFIG_HOME and
 * HOME values it is given, using tables of inputs and expected results. An absolute XDG value
 * wins. Otherwise HOME plus ".config" is used, and when neither is usable there is no result. The
 * second table covers the mode where an empty HOME counts as a relative path.
 */
#include "support/config_directory.h"

#include <gtest/gtest.h>

namespace support {
namespace {

TEST(ConfigDirectory, AbsoluteXdgConfigHomeElseHome) {
  struct Case {
    const char* xdg_config_home;
    const char* home;
    std::optional<std::string> directory;
  };
  // A trailing slash on either variable still gives one separator. A relative or "~" XDG value is
  // passed over in favour of HOME. Bytes are kept as given, with no encoding check. An empty HOME
  // counts the same as an unset one.
  const Case cases[] = {
      {"/x/config", "/home/u", "/x/config/live.velmora.desktop"},
      {"/x/config/", "/home/u", "/x/config/live.velmora.desktop"},
      {"/", nullptr, "/live.velmora.desktop"},
      {"relative/config", "/home/u", "/home/u/.config/live.velmora.desktop"},
      {"~/config", "/home/u", "/home/u/.config/live.velmora.desktop"},
      {"", "/home/u", "/home/u/.config/live.velmora.desktop"},
      {nullptr, "/home/u", "/home/u/.config/live.velmora.desktop"},
      {nullptr, "/home/u/", "/home/u/.config/live.velmora.desktop"},
      {nullptr, "/home/a b/\xff", "/home/a b/\xff/.config/live.velmora.desktop"},  // raw bytes, as given
      {"/x/\xc3\x28", nullptr, "/x/\xc3\x28/live.velmora.desktop"},
      {"relative", nullptr, std::nullopt},
      {nullptr, "", std::nullopt},
      {nullptr, nullptr, std::nullopt},
  };
  // Both variables are streamed on failure because a case is told apart only by its inputs.
  for (const auto& [xdg, home, directory] : cases) {
    EXPECT_EQ(app_config_directory(xdg, home, "live.velmora.desktop"), directory)
        << (xdg ? xdg : "(unset)") << " " << (home ? home : "(unset)");
  }
}

// The OBS settings lookup reads an empty HOME as the working directory; everything else follows the same rule.
TEST(ConfigDirectory, AnEmptyHomeCanStandForTheWorkingDirectory) {
  struct Case {
    const char* xdg_config_home;
    const char* home;
    std::optional<std::string> directory;
  };
  // With EmptyHome::working_directory an empty HOME gives the relative ".config/..." path, even
  // when XDG is relative. An unset HOME still gives nothing.
  const Case cases[] = {
      {nullptr, "", ".config/obs-studio"}, {"relative", "", ".config/obs-studio"},
      {"/x", "", "/x/obs-studio"},         {nullptr, "/home/u", "/home/u/.config/obs-studio"},
      {"relative", nullptr, std::nullopt}, {nullptr, nullptr, std::nullopt},
  };
  for (const auto& [xdg, home, directory] : cases) {
    // The fourth argument is the only difference from the table above; a non-empty HOME and an
    // absolute XDG value give the same results in both modes.
    EXPECT_EQ(app_config_directory(xdg, home, "obs-studio", EmptyHome::working_directory), directory)
        << (xdg ? xdg : "(unset)") << " " << (home ? home : "(unset)");
  }
}

}  // namespace
}  // namespace support
