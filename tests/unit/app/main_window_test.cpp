/*
 * Tests that the main window's title comes from commands::window_title for both variants. It also
 * tests that wants_hidden_start looks for an argument exactly equal to "--hidden".
 */
#include "app/main_window.h"

#include <gtest/gtest.h>

namespace app {
namespace {

// The window's sizes, place and colours are checked on the real window (tests/e2e/test_shell.py).
TEST(MainWindow, TitleFollowsTheVariantAndHiddenStart) {
  for (const commands::Variant variant : {commands::Variant::production, commands::Variant::development}) {
    const commands::Channel channel = commands::channel_for(variant, "https://a.example", "https://b.example");
    EXPECT_EQ(main_window_settings(channel).title, commands::window_title(channel));
  }

  // The flag counts at either position shown and when repeated. Another case, an "=1" value or a
  // trailing space makes no match, and an empty list is not hidden.
  EXPECT_TRUE(wants_hidden_start({"/usr/bin/velmora", "--hidden"}));
  EXPECT_TRUE(wants_hidden_start({"/usr/bin/velmora", "velmora://x", "--hidden", "--hidden"}));
  EXPECT_FALSE(wants_hidden_start({"/usr/bin/velmora", "--Hidden"}));
  EXPECT_FALSE(wants_hidden_start({"/usr/bin/velmora", "--hidden=1"}));
  EXPECT_FALSE(wants_hidden_start({"/usr/bin/velmora", "--hidden "}));
  EXPECT_FALSE(wants_hidden_start({}));
}

}  // namespace
}  // namespace app
