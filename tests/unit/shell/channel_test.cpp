/*
 * Checks the plain helpers that pick a build variant from the application identifier, map a
 * variant to its app URL, channel, URL scheme and title, and read the hidden-start flag from the
 * arguments.
 */
#include "shell/channel.h"

#include "shell/main_window.h"

#include <gtest/gtest.h>

namespace shell {
namespace {

TEST(Channel, VariantFollowsTheIdentifierSuffix) {
  struct Case {
    const char* identifier;
    Variant variant;
  } cases[] = {
      {"live.velmora.desktop", Variant::production},
      {"live.velmora.desktop.dev", Variant::development},
      {".dev", Variant::development},
      {"dev", Variant::production},
      {"", Variant::production},
      {"live.velmora.desktop.DEV", Variant::production},
      {"live.velmora.dev.desktop", Variant::production},
      {"live.velmora.desktop.dev ", Variant::production},
  };
  // Only an exact, case-sensitive .dev at the very end selects development. No dot, upper case, a
  // .dev in the middle or a trailing blank all stay production.
  for (const auto& c : cases) EXPECT_EQ(variant_for(c.identifier), c.variant) << '"' << c.identifier << '"';
}

TEST(Channel, EachVariantHasItsOriginChannelSchemeAndTitle) {
  // The first URL serves production and the second serves development.
  const Channel production = channel_for(Variant::production, "https://app.example", "https://dev.example");
  EXPECT_EQ(production.app_url, "https://app.example");
  EXPECT_EQ(production.channel, "prod");
  EXPECT_EQ(production.scheme, "velmora");
  EXPECT_EQ(window_title(production), "Velmora");

  const Channel development = channel_for(Variant::development, "https://app.example", "https://dev.example");
  EXPECT_EQ(development.app_url, "https://dev.example");
  EXPECT_EQ(development.channel, "dev");
  EXPECT_EQ(development.scheme, "velmora-dev");
  EXPECT_EQ(window_title(development), "Velmora Dev");
}

// The window's sizes, place and colours are checked on the real window (tests/e2e/test_shell.py).
TEST(MainWindow, TitleFollowsTheVariantAndHiddenStart) {
  for (const Variant variant : {Variant::production, Variant::development}) {
    const Channel channel = channel_for(variant, "https://a.example", "https://b.example");
    EXPECT_EQ(main_window_settings(channel).title, window_title(channel));
  }

  // Any argument exactly equal to --hidden counts, wherever it stands and however often it
  // repeats. A changed case, an attached value or a blank breaks the match.
  EXPECT_TRUE(wants_hidden_start({"/usr/bin/velmora", "--hidden"}));
  EXPECT_TRUE(wants_hidden_start({"/usr/bin/velmora", "velmora://x", "--hidden", "--hidden"}));
  EXPECT_FALSE(wants_hidden_start({"/usr/bin/velmora", "--Hidden"}));
  EXPECT_FALSE(wants_hidden_start({"/usr/bin/velmora", "--hidden=1"}));
  EXPECT_FALSE(wants_hidden_start({"/usr/bin/velmora", "--hidden "}));
  // An empty argument list asks for no hidden start.
  EXPECT_FALSE(wants_hidden_start({}));
}

}  // namespace
}  // namespace shell
