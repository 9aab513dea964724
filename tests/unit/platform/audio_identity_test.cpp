/*
 * Checks how audio_icon_choice decides whose icon an audio stream carries, from an icon variable
 * and two property strings (null meaning absent), against our desktop id. A set icon variable,
 * even empty, outranks the overrides, and any application.icon_name in either string, spaced or
 * quoted, is the user's.
 */
#include "platform/audio_identity.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(AudioIdentity, OurIconUnlessTheUserChoseOne) {
  constexpr const char* ours = "live.velmora.desktop";
  struct Case {
    const char* icon_variable;
    const char* properties;
    const char* overrides;
    AudioIcon choice;
  } cases[] = {
      {nullptr, nullptr, nullptr, AudioIcon::ours_to_set},
      {nullptr, "media.role=music", "application.name='Radio'", AudioIcon::ours_to_set},
      {ours, nullptr, nullptr, AudioIcon::ours_already},  // left by our own restart
      {"", nullptr, nullptr, AudioIcon::users},           // set, even empty: the user's
      {"audio-card", nullptr, nullptr, AudioIcon::users},
      {"audio-card", nullptr, "application.icon_name=live.velmora.desktop", AudioIcon::users},
      {nullptr, "media.role=music application.icon_name=audio-card", nullptr, AudioIcon::users},
      {nullptr, nullptr, "application.icon_name = \"audio-card\"", AudioIcon::users},
  };
  // On failure each case prints its three inputs, with "-" for an absent one.
  for (const auto& c : cases) {
    EXPECT_EQ(audio_icon_choice(c.icon_variable, c.properties, c.overrides, ours), c.choice)
        << (c.icon_variable ? c.icon_variable : "-") << " | " << (c.properties ? c.properties : "-") << " | "
        << (c.overrides ? c.overrides : "-");
  }
}

}  // namespace
}  // namespace platform
