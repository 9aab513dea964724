// libFuzzer target: the zoom file's text, which anything may have written.
// fuzz-link: velmora_shell
#include "fuzz_check.h"
#include "shell/zoom_level.h"

#include <cstdint>
#include <string_view>

// Input: the file's whole content.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const int zoom = shell::zoom_from_text(text);
  // Always a zoom the window can take, which reads back as itself once written.
  check(zoom >= shell::kMinZoom && zoom <= shell::kMaxZoom);
  check(shell::zoom_from_text(shell::zoom_text(zoom)) == zoom);
  // The steps from it stay within bounds and move, except at the ends.
  const int in = shell::zoom_in(zoom);
  const int out = shell::zoom_out(zoom);
  check(in >= zoom && in <= shell::kMaxZoom && (in > zoom || zoom == shell::kMaxZoom));
  check(out <= zoom && out >= shell::kMinZoom && (out < zoom || zoom == shell::kMinZoom));
  return 0;
}
