// libFuzzer target: the zoom file's text, which anything may have written.
// fuzz-link: velmora_app
#include "app/zoom_level.h"
#include "fuzz_check.h"

#include <cstdint>
#include <string_view>

// Input: the file's whole content.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const int zoom = app::zoom_from_text(text);
  // Always a zoom the window can take, which reads back as itself once written.
  check(zoom >= app::kMinZoom && zoom <= app::kMaxZoom);
  check(app::zoom_from_text(app::zoom_text(zoom)) == zoom);
  // The steps from it stay within bounds and move, except at the ends.
  const int in = app::zoom_in(zoom);
  const int out = app::zoom_out(zoom);
  check(in >= zoom && in <= app::kMaxZoom && (in > zoom || zoom == app::kMaxZoom));
  check(out <= zoom && out >= app::kMinZoom && (out < zoom || zoom == app::kMinZoom));
  return 0;
}
