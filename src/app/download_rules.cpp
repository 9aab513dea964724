/*
 * Pure string checks behind the download rules: both compare parsed origins or header text and
 * touch no engine state.
 */
#include "app/download_rules.h"

#include "support/url.h"

#include <algorithm>
#include <cctype>

namespace app {
namespace {

// The tuple origin of `address`; "" when it has none (it does not parse, or its origin is opaque).
std::string origin_of(std::string_view address) {
  auto url = support::Url::parse(address);
  if (!url) return {};
  std::string origin = url->origin();
  // An opaque origin serialises as "null"; mapping it to "" means it never equals the non-empty
  // dashboard origin that saves_download requires.
  return origin == "null" ? std::string() : origin;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

}  // namespace

bool saves_download(const DownloadRequest& request, std::string_view dashboard_origin) {
  const std::string dashboard = origin_of(dashboard_origin);
  if (!request.from_main_window || dashboard.empty()) return false;
  if (origin_of(request.page) != dashboard || origin_of(request.address) != dashboard) return false;
  // An absent referrer passes; a sent one that is opaque or does not parse becomes "" and fails.
  return request.referrer.empty() || origin_of(request.referrer) == dashboard;
}

bool is_attachment(std::string_view content_disposition) {
  // With no ";" find returns npos and substr keeps the whole value; " Attachment ; filename=a"
  // trims to "Attachment" and matches.
  std::string_view type = content_disposition.substr(0, content_disposition.find(';'));
  while (!type.empty() && is_blank(type.front())) type.remove_prefix(1);
  while (!type.empty() && is_blank(type.back())) type.remove_suffix(1);
  constexpr std::string_view kAttachment = "attachment";
  return std::equal(type.begin(), type.end(), kAttachment.begin(), kAttachment.end(),
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

}  // namespace app
