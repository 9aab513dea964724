#include "app/navigation_decisions.h"

#include <gtest/gtest.h>

namespace app {
namespace {

const NavigationPolicy kPolicy({"http://127.0.0.1:47820", "velmora.live", "accounts.dev", "velmora-app",
                                "velmora-ipc"});

constexpr auto proceed = LoadAction::proceed;
constexpr auto stop = LoadAction::stop;
constexpr auto stop_and_open = LoadAction::stop_and_open;
constexpr auto keep_default = LoadAction::keep_default;

NavigationRequest script(const char* address) { return {address}; }
NavigationRequest click(const char* address, bool ctrl_or_shift = false, unsigned button = 1,
                        bool meta_or_alt = false) {
  return {address, false, true, true, button, ctrl_or_shift, meta_or_alt};
}

TEST(NavigationDecisions, BeforeANavigationOfAnyFrame) {
  struct Case {
    const char* what;
    NavigationRequest request;
    LoadStep step;
  } cases[] = {
      {"allowed, by script", script("http://127.0.0.1:47820/live"), {proceed, ""}},
      {"allowed, by the user", click("https://www.velmora.live/pricing"), {proceed, ""}},
      // The user's own click on a link elsewhere is answered at once, without a request from the window.
      {"user click, https elsewhere",
       click("HTTPS://Example.COM:443/a b"),
       {stop_and_open, "https://example.com/a%20b"}},
      {"user click, bare product domain", click("https://velmora.live/"), {stop_and_open, "https://velmora.live/"}},
      {"user click, http elsewhere", click("http://example.com/"), {stop, ""}},
      {"user click, http on the product domain", click("http://www.velmora.live/"), {stop, ""}},
      {"user click, a local server", click("http://localhost:8080/admin"), {stop, ""}},
      // Navigations that may be an embedded frame's wait for their response: an embed loads what it embeds.
      {"script, https elsewhere", script("https://player.example/embed/1"), {proceed, ""}},
      {"script, http elsewhere", script("http://127.0.0.1:47821/frame"), {proceed, ""}},
      {"script, data", script("data:text/html,<p>x"), {proceed, ""}},
      {"link clicked by script", {"https://example.com/", false, true, false, 0, false, false}, {proceed, ""}},
      // What no frame could show stops at once, in any frame.
      {"mail link", click("mailto:someone@example.com"), {stop, ""}},
      {"mail address by script", script("mailto:someone@example.com"), {stop, ""}},
      {"file", script("file:///etc/passwd"), {stop, ""}},
      {"the bridge", script("velmora-ipc://localhost/app_info"), {stop, ""}},
      {"our own deep link", script("velmora://signed-in?state=a&ticket=b"), {stop, ""}},
      {"not an address", script("::"), {stop, ""}},
      // New windows open nothing: target _blank, window.open, and clicks with Ctrl or Shift.
      {"new window, allowed address", {"http://127.0.0.1:47820/live", true}, {stop, ""}},
      {"new window, elsewhere", {"https://example.com/", true, true, true, 1}, {stop, ""}},
      {"ctrl-click", click("http://127.0.0.1:47820/live", true), {stop, ""}},
      {"shift-click elsewhere", click("https://example.com/", true), {stop, ""}},
      {"ctrl-click on a mail link", click("mailto:a@example.com", true), {stop, ""}},
      {"ctrl-click on a phone link", click("tel:+4912345", true), {stop, ""}},
      {"ctrl-alt-click is an ordinary click", click("http://127.0.0.1:47820/live", true, 1, true), {proceed, ""}},
      {"ctrl with the middle button", click("http://127.0.0.1:47820/live", true, 2), {proceed, ""}},
      {"ctrl-click on another scheme", click("about:blank", true), {proceed, ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(on_navigation(kPolicy, c.request), c.step) << c.what;
}

TEST(NavigationDecisions, WhenTheMainFramePageArrives) {
  struct Case {
    const char* address;
    LoadStep step;
  } cases[] = {
      {"http://127.0.0.1:47820/live", {proceed, ""}},
      {"velmora-app://localhost/index.html", {proceed, ""}},
      {"https://clerk.accounts.dev/", {proceed, ""}},
      {"https://example.com/after-redirect", {stop_and_open, "https://example.com/after-redirect"}},
      {"https://downloads.velmora.live/file", {stop_and_open, "https://downloads.velmora.live/file"}},
      {"http://127.0.0.1:47821/", {stop, ""}},
      {"data:text/html,x", {stop, ""}},
      {"blob:http://127.0.0.1:47821/1234", {stop, ""}},
      // Any local process's server, under the host name our embedded pages use.
      {"http://localhost:47820/live", {stop, ""}},
      {"http://localhost:8080/after-redirect", {stop, ""}},
      {"https://localhost/", {stop_and_open, "https://localhost/"}},
  };
  for (const auto& c : cases) EXPECT_EQ(on_main_frame_response(kPolicy, c.address), c.step) << c.address;
}

TEST(NavigationDecisions, WhenTheMainFrameLoadFails) {
  struct Case {
    const char* address;
    bool stopped_on_purpose;
    LoadStep step;
  } cases[] = {
      // An unreachable dashboard keeps the web view's own handling.
      {"http://127.0.0.1:47820/live", false, {keep_default, ""}},
      // An address the window would never show: it stays where it was, https goes to the browser.
      {"https://unreachable.example/", false, {stop_and_open, "https://unreachable.example/"}},
      {"http://unreachable.example/", false, {stop, ""}},
      // Stopped by our own decision (already answered) or cancelled: nothing more.
      {"https://example.com/", true, {keep_default, ""}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(on_main_frame_failure(kPolicy, c.address, c.stopped_on_purpose), c.step) << c.address;
  }
}

}  // namespace
}  // namespace app
