/*
 * Decodes the compiled-in PNG into a pixbuf with alpha and also copies it out as tightly packed
 * RGBA. A decoding failure or a size other than kWindowIconSize square gives a fully transparent
 * icon instead. Either way, callers get both forms at the expected size.
 */
#include "app/window_icon.h"

#include <cstddef>
#include <cstring>

namespace embedded {
extern const unsigned char window_icon_png[];
extern const std::size_t window_icon_png_size;
}  // namespace embedded

namespace app {
namespace {

support::GObjectPtr<GdkPixbuf> decoded_icon() {
  auto loader = support::adopt(gdk_pixbuf_loader_new_with_type("png", nullptr));
  if (!loader) return {};
  const bool written =
      gdk_pixbuf_loader_write(loader.get(), embedded::window_icon_png, embedded::window_icon_png_size, nullptr);
  // Closed whether or not the write succeeded; the decoded pixbuf is used only if both steps did.
  const bool closed = gdk_pixbuf_loader_close(loader.get(), nullptr);
  GdkPixbuf* pixbuf = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;
  // Any other size is refused, because the copy below reads exactly kWindowIconSize rows of
  // kWindowIconSize pixels.
  if (!pixbuf || gdk_pixbuf_get_width(pixbuf) != kWindowIconSize || gdk_pixbuf_get_height(pixbuf) != kWindowIconSize) {
    return {};
  }
  // The loader owns what it decoded; an alpha channel makes every icon the same layout.
  return support::adopt(gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0));
}

}  // namespace

WindowIcon window_icon() {
  WindowIcon icon;
  icon.pixbuf = decoded_icon();
  if (!icon.pixbuf) {
    // Has alpha and 8 bits per sample like the decoded form; filling with 0 makes each pixel
    // transparent black.
    icon.pixbuf = support::adopt(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, kWindowIconSize, kWindowIconSize));
    gdk_pixbuf_fill(icon.pixbuf.get(), 0);
  }
  const int stride = gdk_pixbuf_get_rowstride(icon.pixbuf.get());
  const guchar* pixels = gdk_pixbuf_read_pixels(icon.pixbuf.get());
  icon.rgba.resize(std::size_t{kWindowIconSize} * kWindowIconSize * 4);
  // Rows are copied one at a time because the pixbuf's rowstride may exceed 4 × 32 = 128 bytes;
  // the output packs each row at exactly 128.
  for (int row = 0; row < kWindowIconSize; ++row) {
    std::memcpy(icon.rgba.data() + std::size_t{4} * kWindowIconSize * row, pixels + std::ptrdiff_t{stride} * row,
                std::size_t{4} * kWindowIconSize);
  }
  return icon;
}

}  // namespace app
