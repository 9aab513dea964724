// The default window icon, compiled in as raw pixels (see scripts/make-icons).
#pragma once

namespace shell {

inline constexpr int kWindowIconSize = 32;

// kWindowIconSize x kWindowIconSize pixels of 8-bit RGBA, non-premultiplied,
// row-major, top row first.
extern const unsigned char kWindowIconRgba[4096];

static_assert(sizeof(kWindowIconRgba) == kWindowIconSize * kWindowIconSize * 4);

}  // namespace shell
