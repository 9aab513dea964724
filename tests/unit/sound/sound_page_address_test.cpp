#include "sound/sound_page_address.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace sound {
namespace {

constexpr const char* kDashboard = "https://app.velmora.live";

TEST(SoundPageAddress, KeepsThePathAndSetsTheQuery) {
  struct Case {
    const char* candidate;
    const char* address;
  };
  const Case cases[] = {
      {"https://app.velmora.live/o/acme_2/sound", "https://app.velmora.live/o/acme_2/sound?app=1"},
      {"https://app.velmora.live/o/acme_2/sound/", "https://app.velmora.live/o/acme_2/sound/?app=1"},
      {"https://app.velmora.live/o/acme_2/sound?tab=1#x", "https://app.velmora.live/o/acme_2/sound?app=1"},
      {"https://app.velmora.live/o/acme/sound?app=1", "https://app.velmora.live/o/acme/sound?app=1"},
      {"https://app.velmora.live/o/acme/sound?", "https://app.velmora.live/o/acme/sound?app=1"},
      {"https://app.velmora.live/o/acme/sound#", "https://app.velmora.live/o/acme/sound?app=1"},
      {"https://app.velmora.live//o/Acme-Co_9/sound///", "https://app.velmora.live//o/Acme-Co_9/sound///?app=1"},
      // The origin is compared in its serialised form: default port dropped, host in lower case.
      {"https://app.velmora.live:443/o/acme/sound", "https://app.velmora.live/o/acme/sound?app=1"},
      {"HTTPS://APP.Velmora.LIVE/o/acme/sound", "https://app.velmora.live/o/acme/sound?app=1"},
      // Credentials are not part of the origin, and are not carried over.
      {"https://user:secret@app.velmora.live/o/acme/sound", "https://app.velmora.live/o/acme/sound?app=1"},
  };
  for (const auto& [candidate, address] : cases) {
    EXPECT_EQ(sound_page_address(candidate, kDashboard), std::optional<std::string>(address)) << candidate;
  }
}

TEST(SoundPageAddress, RefusesOtherOriginsAndOtherPaths) {
  const char* candidates[] = {
      "",
      "not a url",
      "/o/acme/sound",
      "o/acme/sound",
      // Another scheme, port or host.
      "http://app.velmora.live/o/acme/sound",
      "https://app.velmora.live:8443/o/acme/sound",
      "https://app.velmora.live:80/o/acme/sound",
      "https://velmora.live/o/acme/sound",
      "https://app.velmora.live.evil.example/o/acme/sound",
      "wss://app.velmora.live/o/acme/sound",
      "velmora-app://localhost/o/acme/sound",
      // Not the three pieces "o", a slug and "sound".
      "https://app.velmora.live",
      "https://app.velmora.live/",
      "https://app.velmora.live/o/acme",
      "https://app.velmora.live/o/acme/sounds",
      "https://app.velmora.live/o//sound",
      "https://app.velmora.live/o/acme/extra/sound",
      "https://app.velmora.live/x/acme/sound",
      "https://app.velmora.live/O/acme/sound",
      "https://app.velmora.live/o/acme/Sound",
      "https://app.velmora.live/o/acme//sound",
      "https://app.velmora.live/o/acme/sound/extra",
      // Slugs outside A-Z a-z 0-9 - _ (the parser percent-encodes spaces and non-ASCII letters).
      "https://app.velmora.live/o/ac.me/sound",
      "https://app.velmora.live/o/ac%41me/sound",
      "https://app.velmora.live/o/ac me/sound",
      "https://app.velmora.live/o/caf\u00e9/sound",
      "https://app.velmora.live/o/ac+me/sound",
      "https://app.velmora.live/o/ac~me/sound",
  };
  for (const char* candidate : candidates) {
    EXPECT_EQ(sound_page_address(candidate, kDashboard), std::nullopt) << candidate;
  }
}

TEST(SoundPageAddress, DashboardWithAPort) {
  EXPECT_EQ(sound_page_address("http://127.0.0.1:47830/o/a/sound", "http://127.0.0.1:47830"),
            std::optional<std::string>("http://127.0.0.1:47830/o/a/sound?app=1"));
  EXPECT_EQ(sound_page_address("http://localhost:47830/o/a/sound", "http://127.0.0.1:47830"), std::nullopt);
  EXPECT_EQ(sound_page_address("http://127.0.0.1/o/a/sound", "http://127.0.0.1:47830"), std::nullopt);
}

TEST(SoundPageAddress, UnparsableDashboardOriginRefusesEveryPage) {
  for (const char* dashboard : {"", "app.velmora.live", "https://", "velmora-app://localhost"}) {
    EXPECT_EQ(sound_page_address("https://app.velmora.live/o/acme/sound", dashboard), std::nullopt) << dashboard;
    EXPECT_EQ(sound_page_address("velmora-app://localhost/o/acme/sound", dashboard), std::nullopt) << dashboard;
  }
}

TEST(SoundNavigation, OnlyTheDashboardOrigin) {
  struct Case {
    const char* target;
    bool allowed;
  };
  const Case cases[] = {
      {"https://app.velmora.live/o/acme/sound?app=1", true},
      {"https://app.velmora.live/anything/else?x#y", true},
      {"https://app.velmora.live:443/", true},
      {"blob:https://app.velmora.live/0b7c0d9e-1111-4222-8333-444455556666", true},
      {"https://app.velmora.live:444/", false},
      {"http://app.velmora.live/", false},
      {"https://accounts.velmora.live/", false},
      {"about:blank", false},
      {"data:text/html,hi", false},
      {"javascript:alert(1)", false},
      {"velmora-app://localhost/index.html", false},
      {"", false},
  };
  for (const auto& [target, allowed] : cases) {
    EXPECT_EQ(sound_navigation_allowed(target, kDashboard), allowed) << target;
  }
}

}  // namespace
}  // namespace sound
