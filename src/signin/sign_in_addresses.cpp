/*
 * Each address is the origin text joined directly to a fixed path and a form-encoded query.
 * Nothing is normalised, so an origin ending in a slash produces a doubled slash.
 */
#include "signin/sign_in_addresses.h"

#include "support/form_urlencoded.h"

namespace signin {

std::string connect_address(std::string_view dashboard_origin, std::string_view state, std::string_view scheme) {
  return std::string(dashboard_origin) + "/desktop/connect?" +
         support::serialize_form({{"state", std::string(state)}, {"scheme", std::string(scheme)}});
}

std::string sign_in_address(std::string_view dashboard_origin, std::string_view ticket) {
  const std::string redirect = std::string(dashboard_origin) + "/live";
  return std::string(dashboard_origin) + "/sign-in?" +
         support::serialize_form({{"__clerk_ticket", std::string(ticket)}, {"redirect_url", redirect}});
}

}  // namespace signin
