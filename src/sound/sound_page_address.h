// Which addresses the sound window may hold: one dashboard page whose path is "o", a slug and "sound".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sound {

// "scheme://host[:port]" of an absolute URL, the default port left out; "" for text that is not one.
// Opaque origins ("null") are never equal to anything, so they also come out as "".
std::string origin_text_form(std::string_view address);

// The sound page address for a candidate the dashboard gave: the dashboard origin, the candidate's own path
// (exactly as written), the query "app=1" and no fragment. Nothing when the candidate is not on the
// dashboard origin or its path is not the three pieces "o", a slug of [A-Za-z0-9_-] and "sound".
std::optional<std::string> sound_page_address(std::string_view candidate, std::string_view dashboard_origin);

// The sound window's navigation rule: only addresses on the dashboard origin.
bool sound_navigation_allowed(std::string_view target, std::string_view dashboard_origin);

}  // namespace sound
