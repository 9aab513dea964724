// The program's icon for its windows and the tray: icons/32x32.png, compiled in.
#pragma once

#include "support/glib_owners.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <vector>

namespace app {

inline constexpr int kWindowIconSize = 32;

struct WindowIcon {
  support::GObjectPtr<GdkPixbuf> pixbuf;  // with an alpha channel
  // kWindowIconSize x kWindowIconSize pixels of 8-bit RGBA, non-premultiplied, row-major, top row first.
  std::vector<std::uint8_t> rgba;
};

// The compiled-in icon, decoded; a pixbuf of nothing but transparent pixels should the decoder refuse it.
WindowIcon window_icon();

}  // namespace app
