#include "platform/audio_identity.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(AudioIdentity, TheUsersOwnIconChoiceStands) {
  struct Case {
    const char* icon_variable;
    const char* properties;
    const char* overrides;
    bool chosen;
  } cases[] = {
      {nullptr, nullptr, nullptr, false},
      {nullptr, "media.role=music", "application.name='Radio'", false},
      {"", nullptr, nullptr, true},  // set, even empty: the user's
      {"audio-card", nullptr, nullptr, true},
      {nullptr, "media.role=music application.icon_name=audio-card", nullptr, true},
      {nullptr, nullptr, "application.icon_name = \"audio-card\"", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(environment_chooses_audio_icon(c.icon_variable, c.properties, c.overrides), c.chosen)
        << (c.icon_variable ? c.icon_variable : "-") << " | " << (c.properties ? c.properties : "-") << " | "
        << (c.overrides ? c.overrides : "-");
  }
}

}  // namespace
}  // namespace platform
