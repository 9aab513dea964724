// Which pages an event reaches: the listeners each page registered, the window an event is meant for, and a
// new page starting from none. The views are only identities here; delivery is recorded instead of run.
#include "platform/events.h"

#include "main_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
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

  // Routing over these windows whose engine deliveries land in `delivered`.
  Events make_events(std::chrono::milliseconds stall_limit = Events::kStallLimit) {
    return Events(
        [this](std::string_view label) -> WebKitWebView* {
          if (label == "main") return main_view;
          if (label == "sound") return sound_view;
          return nullptr;
        },
        [this](WebKitWebView* view, const std::string& origin, std::string_view event, const std::string& payload) {
          delivered.push_back({label_of(view), origin, std::string(event), payload});
        },
        stall_limit);
  }
  Events events = make_events();
  // The same routing with a short wait for a page's next message.
  Events stalling = make_events(std::chrono::milliseconds(50));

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

// The page's end of the message channel: the answers one waiting message gets, in order.
class ChannelEventsTest : public EventsTest {
 protected:
  // Puts a waiting message of `origin` at the host for the main window's page; its answers land in `answers`.
  void wait(const std::string& origin = kDashboard) {
    events.wait(main_view, origin, [this](std::string answer) { answers.push_back(std::move(answer)); });
  }
  std::vector<std::string> answers;
};

TEST_F(ChannelEventsTest, AWaitingPageGetsItsEventsInOrderAndNothingThroughTheEngine) {
  events.listen(main_view, kDashboard, "obs-socket");
  wait();
  events.emit_to("main", "obs-socket", R"({"n":1})");
  // Until the page's next message arrives, events wait at the host; that message takes them all at once.
  events.emit_to("main", "obs-socket", R"({"n":2})");
  events.emit_all("obs-socket", "[3]");
  events.emit_to("main", "update-state", "{}");  // not listened to
  EXPECT_EQ(answers, std::vector<std::string>{R"([["obs-socket",{"n":1}]])"});
  wait();
  EXPECT_EQ(answers.back(), R"([["obs-socket",{"n":2}],["obs-socket",[3]]])");
  // A message that finds nothing waits for the next event.
  wait();
  EXPECT_EQ(answers.size(), 2u);
  events.emit_to("main", "obs-socket", "4");
  EXPECT_EQ(answers.back(), R"([["obs-socket",4]])");
  EXPECT_EQ(delivered, std::vector<Delivery>{});
}

TEST_F(ChannelEventsTest, ABatchStopsAtItsBoundAndTheRestWaitsForTheNextMessage) {
  events.listen(main_view, kDashboard, "obs-socket");
  wait();
  // Three events of half the bound, then one larger than the bound: each answer holds whole events, as many as
  // fit, and at least one. The first is answered at once, the others wait for the page's next messages.
  const std::string half(Events::kMaxBatch / 2, '.');
  for (const std::string tag : {"a", "b", "c"}) events.emit_to("main", "obs-socket", "\"" + tag + half + "\"");
  events.emit_to("main", "obs-socket", "\"d" + std::string(Events::kMaxBatch, '.') + "\"");
  for (int i = 0; i < 3; ++i) wait();
  std::vector<std::string> batches;
  for (size_t i = 0; i < answers.size(); ++i) {
    if (i < 3) {
      EXPECT_LE(answers[i].size(), Events::kMaxBatch);
    }
    std::string tags;
    for (const auto& entry : nlohmann::json::parse(answers[i])) tags += entry[1].get<std::string>().front();
    batches.push_back(tags);
  }
  EXPECT_EQ(batches, (std::vector<std::string>{"a", "b", "c", "d"}));
  wait();
  EXPECT_EQ(answers.size(), 4u);  // nothing left
}

TEST_F(ChannelEventsTest, OnlyTheListeningPagesOriginIsAnsweredAndANewPageStartsAfresh) {
  events.listen(main_view, kDashboard, "obs-socket");
  // A later message takes the place of the earlier one, which is told to stop waiting.
  wait();
  wait();
  EXPECT_EQ(answers, std::vector<std::string>{""});

  // A message from a page of another origin gets none of the listener's events, and events kept for the
  // earlier origin are dropped rather than handed to it.
  answers.clear();
  events.emit_to("main", "obs-socket", "1");
  events.emit_to("main", "obs-socket", "2");
  EXPECT_EQ(answers, std::vector<std::string>{R"([["obs-socket",1]])"});
  wait("https://elsewhere.example");
  events.emit_to("main", "obs-socket", "3");
  EXPECT_EQ(answers, std::vector<std::string>{R"([["obs-socket",1]])"});

  // A new page load: the old page's message is told to stop; until the new page's own message arrives, events
  // go through the engine.
  answers.clear();
  events.page_changed(main_view);
  EXPECT_EQ(answers, std::vector<std::string>{""});
  events.listen(main_view, kDashboard, "obs-socket");
  events.emit_to("main", "obs-socket", "4");
  EXPECT_EQ(delivered, (std::vector<Delivery>{{"main", kDashboard, "obs-socket", "4"}}));
  wait();
  events.emit_to("main", "obs-socket", "5");
  EXPECT_EQ(answers.back(), R"([["obs-socket",5]])");

  // A view that goes away tells its waiting message to stop.
  answers.clear();
  wait();
  events.forget(main_view);
  EXPECT_EQ(answers, std::vector<std::string>{""});
}

// A page whose end of the channel stops asking (its script blocked, or gone) still gets its events, in order,
// through the engine.
TEST_F(EventsTest, EventsThatFindNoMessageForTooLongGoThroughTheEngineInOrder) {
  std::vector<std::string> answers;
  auto wait = [&] { stalling.wait(main_view, kDashboard, [&](std::string answer) { answers.push_back(answer); }); };
  stalling.listen(main_view, kDashboard, "obs-socket");
  wait();
  stalling.emit_to("main", "obs-socket", "1");  // answered: no message waits from here on
  stalling.emit_to("main", "obs-socket", "2");
  stalling.emit_to("main", "obs-socket", "3");
  EXPECT_EQ(answers, std::vector<std::string>{R"([["obs-socket",1]])"});
  EXPECT_EQ(delivered, std::vector<Delivery>{});

  ASSERT_TRUE(test_loop::run_until([&] { return delivered.size() >= 2; }));
  stalling.emit_to("main", "obs-socket", "4");  // until the page asks again, the engine's way
  EXPECT_EQ(delivered, (std::vector<Delivery>{{"main", kDashboard, "obs-socket", "2"},
                                              {"main", kDashboard, "obs-socket", "3"},
                                              {"main", kDashboard, "obs-socket", "4"}}));
  // A page that asks again gets its events through the channel once more.
  wait();
  stalling.emit_to("main", "obs-socket", "5");
  EXPECT_EQ(answers.back(), R"([["obs-socket",5]])");
  EXPECT_EQ(delivered.size(), 3u);
}

}  // namespace
}  // namespace platform
