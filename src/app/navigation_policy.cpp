/*
 * Decides whether the main window loads an address, hands it to the browser or drops it, checking
 * rules in a fixed order so an earlier rule wins. The dashboard origin is serialised once at
 * construction, and the string overload parses and defers to the URL one.
 */
#include "app/navigation_policy.h"

namespace app {
namespace {

bool ends_with_subdomain_of(std::string_view host, std::string_view domain) {
  // The host must exceed the domain plus a dot: for "a.b", "x.a.b" passes, while "a.b" and ".a.b"
  // fail the size test; an empty domain matches nothing.
  if (domain.empty() || host.size() <= domain.size() + 1) return false;
  return host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.';
}

std::string tuple_origin(std::string_view address) {
  auto url = support::Url::parse(address);
  if (!url) return {};
  std::string origin = url->origin();
  return origin == "null" ? std::string() : origin;  // opaque origins never match one another
}

}  // namespace

NavigationPolicy::NavigationPolicy(NavigationPolicyConfig config)
    : config_(std::move(config)), dashboard_origin_(tuple_origin(config_.dashboard_origin)) {}

bool NavigationPolicy::is_subdomain_of_ours(std::string_view host) const {
  return ends_with_subdomain_of(host, config_.product_domain) || ends_with_subdomain_of(host, config_.auth_dev_domain);
}

NavigationVerdict NavigationPolicy::decide(const support::Url& address) const {
  const std::string_view scheme = address.scheme();
  if (scheme == config_.bridge_scheme) return NavigationVerdict::drop;
  if (scheme == config_.embedded_scheme || scheme == "about") return NavigationVerdict::allow;
  const std::string host = address.hostname();
  // This check comes before the https rule, so the dashboard origin is allowed over any scheme.
  if (!dashboard_origin_.empty() && address.origin() == dashboard_origin_) return NavigationVerdict::allow;
  if (scheme != "https") return NavigationVerdict::drop;
  if (is_subdomain_of_ours(host) && !host.starts_with("downloads.")) return NavigationVerdict::allow;
  return NavigationVerdict::open_in_browser;
}

NavigationVerdict NavigationPolicy::decide(std::string_view address) const {
  auto url = support::Url::parse(address);
  return url ? decide(*url) : NavigationVerdict::drop;
}

}  // namespace app
