#include "commands/channel.h"

#include <gtest/gtest.h>

namespace commands {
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

}  // namespace
}  // namespace commands
