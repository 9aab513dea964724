// Which pages an event reaches: the listeners each page registered, the window an event is meant for, and a
// new page starting from none. The views are only identities here; delivery is recorded instead of run.
#include "platform/events.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

namespace platform {
namespace {

struct Delivery {
  std::string window;
  std::string origin;
  std::string event;
  std::string payload;
  friend bool operator==(const Delivery&, const Delivery&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Delivery& d) {
    return out << d.window << " " << d.origin << " " << d.event << " " << d.payload;
  }
};

class EventsTest : public testing::Test {
 protected:
  std::string label_of(WebKitWebView* view) const {
    if (view == main_view) return "main";
    if (view == sound_view) return "sound";
    return "other";
  }

  // Two windows, "main" and "sound"; a third view belongs to no window.
  char identities_[3] = {};
  WebKitWebView* const main_view = reinterpret_cast<WebKitWebView*>(&identities_[0]);
  WebKitWebView* const sound_view = reinterpret_cast<WebKitWebView*>(&identities_[1]);
  WebKitWebView* const stray_view = reinterpret_cast<WebKitWebView*>(&identities_[2]);
  std::vector<Delivery> delivered;
  Events events{
      [this](std::string_view label) -> WebKitWebView* {
        if (label == "main") return main_view;
        if (label == "sound") return sound_view;
        return nullptr;
      },
      [this](WebKitWebView* view, const std::string& origin, std::string_view event, const std::string& payload) {
        delivered.push_back({label_of(view), origin, std::string(event), payload});
      }};

  static constexpr const char* kDashboard = "https://app.example";
};

TEST_F(EventsTest, AnEventForOneWindowReachesOnlyThatWindowsPage) {
  // Both pages listen to the same event: the label alone decides.
  events.listen(main_view, kDashboard, "obs-socket");
  events.listen(sound_view, kDashboard, "obs-socket");
  events.emit_to("main", "obs-socket", "1");
  EXPECT_EQ(delivered, (std::vector<Delivery>{{"main", kDashboard, "obs-socket", "1"}}));

  delivered.clear();
  events.emit_to("sound", "obs-socket", "2");
  EXPECT_EQ(delivered, (std::vector<Delivery>{{"sound", kDashboard, "obs-socket", "2"}}));

  delivered.clear();
  events.emit_to("gone", "obs-socket", "3");    // no such window
  events.emit_to("main", "update-state", "4");  // its page does not listen to that one
  EXPECT_EQ(delivered, std::vector<Delivery>{});
}

TEST_F(EventsTest, AnEventForAllReachesEveryListenerOfItAndNoOtherPage) {
  events.listen(main_view, kDashboard, "update-state");
  events.listen(sound_view, kDashboard, "obs-socket");
  events.listen(stray_view, "velmora-app://localhost", "update-state");
  events.emit_all("update-state", "{}");
  std::vector<Delivery> expected = {{"main", kDashboard, "update-state", "{}"},
                                    {"other", "velmora-app://localhost", "update-state", "{}"}};
  std::sort(delivered.begin(), delivered.end(), [](const auto& a, const auto& b) { return a.window < b.window; });
  EXPECT_EQ(delivered, expected);
}

TEST_F(EventsTest, ListenersBelongToOnePageOfOneOrigin) {
  events.listen(main_view, kDashboard, "obs-socket");
  events.listen(main_view, kDashboard, "update-state");
  EXPECT_TRUE(events.listening(main_view, "obs-socket"));

  // A new page load starts from no listeners.
  events.page_changed(main_view);
  events.emit_to("main", "obs-socket", "x");
  events.emit_all("update-state", "x");
  EXPECT_EQ(delivered, std::vector<Delivery>{});

  // A listen from another origin replaces what the earlier origin's page had.
  events.listen(main_view, kDashboard, "obs-socket");
  events.listen(main_view, "https://elsewhere.example", "update-state");
  events.emit_to("main", "obs-socket", "y");
  events.emit_to("main", "update-state", "z");
  EXPECT_EQ(delivered, (std::vector<Delivery>{{"main", "https://elsewhere.example", "update-state", "z"}}));

  // Unlisten and a view that went away.
  delivered.clear();
  events.unlisten(main_view, "update-state");
  events.listen(sound_view, kDashboard, "obs-socket");
  events.forget(sound_view);
  events.emit_to("main", "update-state", "u");
  events.emit_to("sound", "obs-socket", "v");
  EXPECT_EQ(delivered, std::vector<Delivery>{});
  EXPECT_FALSE(events.listening(main_view, "update-state"));
}

}  // namespace
}  // namespace platform
