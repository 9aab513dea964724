// libFuzzer target: the sound window's address rule (which page it may hold) and its navigation rule.
// fuzz-link: velmora_sound
#include "fuzz_check.h"
#include "sound/sound_page_address.h"
#include "support/url.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

// Input: a candidate address; after the first newline, the dashboard origin to judge it by (a fixed one when
// there is no newline).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t nl = input.find('\n');
  const std::string_view candidate = input.substr(0, nl);
  const std::string_view origin = nl == std::string_view::npos ? "https://app.velmora.live" : input.substr(nl + 1);

  const std::string origin_form = sound::origin_text_form(origin);
  const bool allowed = sound::sound_navigation_allowed(candidate, origin);
  check(!allowed || (!origin_form.empty() && sound::origin_text_form(candidate) == origin_form));

  const auto address = sound::sound_page_address(candidate, origin);
  if (!address) return 0;
  // The sound page is on the dashboard, at /o/<slug>/sound, with the query "app=1" and no fragment.
  check(allowed);
  const auto url = support::Url::parse(*address);
  check(url && url->origin() == origin_form && url->search() == "?app=1" && !url->fragment());
  check(sound::sound_navigation_allowed(*address, origin));
  // It is its own sound page address.
  check(sound::sound_page_address(*address, origin) == address);
  return 0;
}
