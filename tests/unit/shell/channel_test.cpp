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
  for (const auto& c : cases) EXPECT_EQ(variant_for(c.identifier), c.variant) << '"' << c.identifier << '"';
}

TEST(Channel, EachVariantHasItsOriginChannelSchemeAndTitle) {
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

TEST(MainWindow, SettingsAndHiddenStart) {
  const auto settings = main_window_settings(channel_for(Variant::production, "https://a.example", "https://b.example"));
  EXPECT_EQ(settings.label, "main");
  EXPECT_EQ(settings.title, "Velmora");
  EXPECT_EQ(settings.url, "velmora-app://localhost/index.html");
  EXPECT_EQ(settings.width, 1360);
  EXPECT_EQ(settings.height, 880);
  EXPECT_EQ(settings.min_width, 900);
  EXPECT_EQ(settings.min_height, 620);
  EXPECT_TRUE(settings.centred);
  EXPECT_EQ(static_cast<int>(settings.background.red * 255 + 0.5), 13);
  EXPECT_EQ(static_cast<int>(settings.background.blue * 255 + 0.5), 12);

  EXPECT_TRUE(wants_hidden_start({"/usr/bin/velmora", "--hidden"}));
  EXPECT_TRUE(wants_hidden_start({"/usr/bin/velmora", "velmora://x", "--hidden", "--hidden"}));
  EXPECT_FALSE(wants_hidden_start({"/usr/bin/velmora", "--Hidden"}));
  EXPECT_FALSE(wants_hidden_start({"/usr/bin/velmora", "--hidden=1"}));
  EXPECT_FALSE(wants_hidden_start({"/usr/bin/velmora", "--hidden "}));
  EXPECT_FALSE(wants_hidden_start({}));
}

}  // namespace
}  // namespace shell
