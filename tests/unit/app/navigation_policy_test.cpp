#include "app/navigation_policy.h"

#include "app/main_window.h"

#include <gtest/gtest.h>

namespace app {
namespace {

constexpr auto allow = NavigationVerdict::allow;
constexpr auto open = NavigationVerdict::open_in_browser;
constexpr auto drop = NavigationVerdict::drop;

NavigationPolicy policy_for(const char* dashboard_origin) {
  return NavigationPolicy({dashboard_origin, "velmora.live", "accounts.dev", "velmora-app", "velmora-ipc"});
}

struct Case {
  const char* address;
  NavigationVerdict verdict;
};

void check(const NavigationPolicy& policy, std::initializer_list<Case> cases) {
  for (const auto& c : cases) EXPECT_EQ(policy.decide(c.address), c.verdict) << c.address;
}

TEST(NavigationPolicy, ProductionDashboard) {
  check(policy_for("https://app.velmora.live"),
        {
            // Our own pages and blank pages.
            {"velmora-app://localhost/index.html", allow},
            {"about:blank", allow},
            {"about:srcdoc", allow},
            // The bridge's scheme is never a page, though its host is the local one.
            {"velmora-ipc://localhost/app_info", drop},
            // The local host name of our embedded pages counts only under their scheme: on the web it is any local
            // process's server, and the window has no address bar to tell.
            {"velmora-app://LOCALHOST/index.html", allow},
            {"http://localhost:8080/anything", drop},
            {"http://localhost/", drop},
            {"https://LOCALHOST/", open},
            {"https://localhost:47800/live", open},
            {"http://localhost./", drop},
            {"ws://localhost:4455/", drop},
            {"file://localhost/etc/passwd",
             drop},  // a file address has no host once parsed
                     // The dashboard origin and its paths; default ports and case as the parser gives them.
            {"https://app.velmora.live/live", allow},
            {"https://app.velmora.live:443/desktop/connect?state=x", allow},
            {"https://APP.Velmora.LIVE/Live", allow},
            {"blob:https://app.velmora.live/0b1c", allow},
            {"wss://app.velmora.live/", drop},
            // Other https subdomains of the product and of the auth development domain; no port check.
            {"https://www.velmora.live/", allow},
            {"https://app.velmora.live:8443/", allow},
            {"https://a.b.velmora.live/x", allow},
            {"https://clerk.accounts.dev/sign-in", allow},
            {"https://x.y.accounts.dev/", allow},
            // Bare domains and the download host go to the browser.
            {"https://velmora.live/", open},
            {"https://accounts.dev/", open},
            {"https://downloads.velmora.live/desktop/latest.json", open},
            {"https://DOWNLOADS.velmora.live/", open},
            {"https://downloads.accounts.dev/", open},
            {"https://a.downloads.velmora.live/", allow},
            {"https://downloadsx.velmora.live/", allow},
            // Look-alikes.
            {"https://evilvelmora.live/", open},
            {"https://velmora.live.evil.example/", open},
            {"https://app.velmora.live.evil.example/", open},
            {"https://app.velmora.live./", open},
            {"https://app.velmora.live@evil.example/", open},
            {"https://app.velmora.live:pw@evil.example/", open},
            {"https://evil.example\\@app.velmora.live/", open},
            {"https://evil.example/?host=.velmora.live", open},
            {"https://evil.example/#app.velmora.live", open},
            {"https://[::1]/", open},
            {"https://example.com/", open},
            // Nothing but https leaves for the browser, not even on the product's domain.
            {"http://app.velmora.live/", drop},
            {"http://www.velmora.live/", drop},
            {"http://example.com/", drop},
            {"mailto:someone@example.com", drop},
            {"tel:+4912345", drop},
            {"file:///etc/passwd", drop},
            {"data:text/html,hello", drop},
            {"javascript:alert(1)", drop},
            {"velmora://signed-in?state=a&ticket=b", drop},
            {"not an address", drop},
            {"/relative/path", drop},
        });
}

TEST(NavigationPolicy, DashboardOriginIsComparedWhateverItsScheme) {
  // Test builds talk to a local dashboard over plain http: that origin, and only it, is the dashboard.
  check(policy_for("http://127.0.0.1:47820"), {
                                                  {"http://127.0.0.1:47820/live", allow},
                                                  {"http://127.0.0.1:47820/sign-in?__clerk_ticket=t", allow},
                                                  {"http://127.0.0.1:47821/live", drop},
                                                  {"http://127.0.0.1/live", drop},
                                                  {"https://127.0.0.1:47820/live", open},
                                                  {"http://app.velmora.live/", drop},
                                                  {"https://app.velmora.live/", allow},
                                              });
}

// The authentication service's development domain lets anyone have a subdomain: only the development variant,
// whose sign-in runs in the window, admits it.
TEST(NavigationPolicy, TheAuthDevelopmentDomainOnlyForDevelopmentBuilds) {
  const commands::Channel production =
      commands::channel_for(commands::Variant::production, "https://app.velmora.live", "https://dev.velmora.live");
  const commands::Channel development =
      commands::channel_for(commands::Variant::development, "https://app.velmora.live", "https://dev.velmora.live");
  struct Case {
    const char* address;
    NavigationVerdict production, development;
  } cases[] = {
      {"https://clerk.accounts.dev/sign-in", open, allow},
      {"https://anyone.accounts.dev/", open, allow},
      {"https://accounts.dev/", open, open},
      {"https://downloads.accounts.dev/", open, open},
      {"http://clerk.accounts.dev/", drop, drop},
      {"https://www.velmora.live/", allow, allow},
      {"https://app.velmora.live/live", allow, allow},
      {"https://dev.velmora.live/live", allow, allow},  // a product subdomain either way
      {"http://localhost:47800/", drop, drop},
  };
  const NavigationPolicy of_production = main_window_navigation_policy(production);
  const NavigationPolicy of_development = main_window_navigation_policy(development);
  for (const auto& c : cases) {
    EXPECT_EQ(of_production.decide(c.address), c.production) << c.address;
    EXPECT_EQ(of_development.decide(c.address), c.development) << c.address;
  }
}

TEST(NavigationPolicy, OpaqueOriginsNeverMatchAnOpaqueDashboard) {
  // A misconfigured dashboard value must not let every opaque-origin address in.
  check(policy_for("not an origin"), {{"data:text/html,x", drop}, {"https://app.velmora.live/", allow}});
}

}  // namespace
}  // namespace app
