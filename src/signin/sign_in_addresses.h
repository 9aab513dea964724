// The two dashboard addresses of a browser sign-in: where the browser signs in, and where the main window
// takes the ticket it brought back.
#pragma once

#include <string>
#include <string_view>

namespace signin {

// <origin>/desktop/connect?state=<state>&scheme=<scheme>, form-encoded.
std::string connect_address(std::string_view dashboard_origin, std::string_view state, std::string_view scheme);

// <origin>/sign-in?__clerk_ticket=<ticket>&redirect_url=<origin>/live, form-encoded (the redirect's colon and
// slashes are escaped like any other form value).
std::string sign_in_address(std::string_view dashboard_origin, std::string_view ticket);

}  // namespace signin
