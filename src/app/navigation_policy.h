// Which addresses the main window shows itself, which go to the user's browser, and which go nowhere.
#pragma once

#include "support/url.h"

#include <string>
#include <string_view>

namespace app {

enum class NavigationVerdict {
  allow,            // loads in the window
  open_in_browser,  // stays out of the window; handed to the default browser (https only)
  drop,             // stays out of the window; nothing opens
};

struct NavigationPolicyConfig {
  std::string dashboard_origin;  // of the running variant, captured when the main window is created
  std::string product_domain;    // "velmora.live": its https subdomains load in the window
  std::string auth_dev_domain;   // the authentication service's development domain, likewise ("" for none)
  std::string embedded_scheme;   // the scheme our embedded pages are served under
  std::string bridge_scheme;     // the command bridge's scheme: never a page of its own
};

class NavigationPolicy {
 public:
  explicit NavigationPolicy(NavigationPolicyConfig config);

  // The rules, in order: never the bridge's scheme; the embedded scheme and "about" (the local host name of our
  // embedded pages counts only under that scheme: "http://localhost:<port>" is any local process's page); the
  // dashboard origin (scheme, host and port, whatever its scheme); https on a subdomain of the product or auth
  // development domain, unless the host begins with "downloads.". Anything else is denied, and only https
  // addresses go to the browser. An address that does not parse is dropped.
  NavigationVerdict decide(const support::Url& address) const;
  NavigationVerdict decide(std::string_view address) const;

 private:
  bool is_subdomain_of_ours(std::string_view host) const;

  NavigationPolicyConfig config_;
  std::string dashboard_origin_;  // serialised, "" when the configured value is not a tuple origin
};

}  // namespace app
