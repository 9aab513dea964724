#include "platform/appearance.h"
#include "platform/render_guard.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(Appearance, PortalValueToPreferDark) {
  EXPECT_EQ(prefer_dark_for(1u), true);
  EXPECT_EQ(prefer_dark_for(2u), false);
  EXPECT_EQ(prefer_dark_for(0u), std::nullopt);   // no preference: GTK's default
  EXPECT_EQ(prefer_dark_for(3u), std::nullopt);   // a value from a newer portal
  EXPECT_EQ(prefer_dark_for(std::nullopt), std::nullopt);  // no portal
}

TEST(RenderGuard, OnlyX11WithTheNvidiaDriverAndNoChoiceOfTheUser) {
  struct Case {
    bool x11, nvidia, chose, disable;
  } cases[] = {
      {true, true, false, true},
      {true, true, true, false},
      {true, false, false, false},
      {false, true, false, false},
      {false, false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(should_disable_dmabuf_renderer(c.x11, c.nvidia, c.chose), c.disable)
        << c.x11 << c.nvidia << c.chose;
  }
}

}  // namespace
}  // namespace platform
