/*
 * Decides which addresses the sound window may hold by comparing serialised origins and the path's
 * pieces. sound_page_address rebuilds an accepted candidate on the dashboard's origin, keeping
 * only its path and replacing any query and fragment. sound_navigation_allowed checks the origin
 * alone.
 */
#include "sound/sound_page_address.h"

#include "support/url.h"

#include <vector>

namespace sound {
namespace {

bool is_slug(std::string_view piece) {
  if (piece.empty()) return false;
  for (char c : piece) {
    const bool allowed =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!allowed) return false;
  }
  return true;
}

std::vector<std::string_view> pieces_between_slashes(std::string_view path) {
  const auto first = path.find_first_not_of('/');
  if (first == std::string_view::npos) return {};
  // Leading and trailing slashes are trimmed first, so "/o/x/sound/" gives three pieces. An inner
  // doubled slash still yields an empty piece, as in "/o//sound", and is_slug rejects it.
  path = path.substr(first, path.find_last_not_of('/') - first + 1);
  std::vector<std::string_view> pieces;
  for (;;) {
    const auto slash = path.find('/');
    pieces.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) return pieces;
    path.remove_prefix(slash + 1);
  }
}

bool is_sound_path(std::string_view path) {
  const auto pieces = pieces_between_slashes(path);
  return pieces.size() == 3 && pieces[0] == "o" && is_slug(pieces[1]) && pieces[2] == "sound";
}

}  // namespace

std::string origin_text_form(std::string_view address) {
  const auto url = support::Url::parse(address);
  if (!url) return {};
  std::string origin = url->origin();
  return origin == "null" ? std::string() : origin;
}

std::optional<std::string> sound_page_address(std::string_view candidate, std::string_view dashboard_origin) {
  const auto url = support::Url::parse(candidate);
  if (!url) return std::nullopt;
  const std::string origin = origin_text_form(dashboard_origin);
  // An empty dashboard origin is refused first; otherwise it would equal the "" of a candidate
  // with an opaque origin.
  if (origin.empty() || origin_text_form(candidate) != origin) return std::nullopt;
  if (!is_sound_path(url->pathname())) return std::nullopt;

  auto address = support::Url::parse(origin);
  if (!address) return std::nullopt;
  address->set_pathname(url->pathname());
  address->set_search("app=1");
  return address->href();
}

bool sound_navigation_allowed(std::string_view target, std::string_view dashboard_origin) {
  const std::string origin = origin_text_form(target);
  return !origin.empty() && origin == origin_text_form(dashboard_origin);
}

}  // namespace sound
