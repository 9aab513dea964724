// libFuzzer target: whose icon the sound server shows, decided from three environment variables.
// fuzz-link: velmora_platform
#include "fuzz_check.h"
#include "platform/audio_identity.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

// Input: the icon variable, PULSE_PROP and PULSE_PROP_OVERRIDE, separated by NUL bytes; a missing part is unset.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string parts[3];
  bool present[3] = {false, false, false};
  size_t start = 0;
  for (int i = 0; i < 3 && start <= input.size(); ++i) {
    const size_t end = std::min(input.find('\0', start), input.size());
    parts[i] = std::string(input.substr(start, end - start));
    present[i] = true;
    start = end + 1;
  }
  const auto value = [&](int i) { return present[i] ? parts[i].c_str() : nullptr; };
  const auto choice = platform::audio_icon_choice(value(0), value(1), value(2), "live.velmora.desktop");
  // The icon variable, when set, decides alone; ours is never taken for the user's.
  if (present[0]) {
    check(choice ==
          (parts[0] == "live.velmora.desktop" ? platform::AudioIcon::ours_already : platform::AudioIcon::users));
  }
  return 0;
}
