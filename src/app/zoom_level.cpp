/*
 * Steps the window's zoom through a fixed ladder and keeps it in a small file as a bare decimal
 * number. Reading falls back to the default at any doubt; writing creates the directory first and
 * then replaces the file atomically.
 */
#include "app/zoom_level.h"

#include "support/atomic_file.h"
#include "support/file_reader.h"

#include <glib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>

namespace app {
namespace {

constexpr std::array kSteps{30, 50, 67, 80, 90, 100, 110, 120, 133, 150, 170, 200, 240, 300};
static_assert(kSteps.front() == kMinZoom && kSteps.back() == kMaxZoom);

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

int zoom_in(int percent) {
  // upper_bound finds the first step above percent, so 100 gives 110 and an off-ladder 105 also
  // gives 110; past the top, 500 clamps to 300.
  const auto next = std::upper_bound(kSteps.begin(), kSteps.end(), percent);
  return next == kSteps.end() ? std::clamp(percent, kMinZoom, kMaxZoom) : *next;
}

int zoom_out(int percent) {
  // lower_bound finds the first step not below percent, and the step before it is taken: 100 gives
  // 90 and 105 gives 100; at or below 30 the clamp gives 30.
  const auto next = std::lower_bound(kSteps.begin(), kSteps.end(), percent);
  return next == kSteps.begin() ? std::clamp(percent, kMinZoom, kMaxZoom) : *(next - 1);
}

int zoom_from_text(std::string_view text) {
  while (!text.empty() && is_ascii_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_ascii_space(text.back())) text.remove_suffix(1);
  int percent = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, percent);
  // Leftover text, a leading plus and an overflowing number all fail here, so "12a" reads as 100;
  // "-5" parses but is then refused by the bounds check.
  if (text.empty() || error != std::errc() || stop != end) return kDefaultZoom;
  return percent >= kMinZoom && percent <= kMaxZoom ? percent : kDefaultZoom;
}

std::string zoom_text(int percent) { return std::to_string(std::clamp(percent, kMinZoom, kMaxZoom)); }

std::string zoom_path(std::string_view config_directory) {
  std::string path(config_directory);
  if (!path.ends_with('/')) path += '/';
  return path + kZoomFileName;
}

int saved_zoom(const std::string& config_directory) {
  constexpr std::size_t kMaxZoomFile = 64;  // a number; anything larger is not ours
  const auto text = support::read_text_file(zoom_path(config_directory), kMaxZoomFile);
  return text ? zoom_from_text(*text) : kDefaultZoom;
}

std::string store_zoom(const std::string& config_directory, int percent) {
  if (g_mkdir_with_parents(config_directory.c_str(), 0700) != 0) {
    // errno is copied before the message is built, because the string concatenation's allocations
    // may change it.
    const int cause = errno;
    return "cannot create " + config_directory + ": " + std::strerror(cause);
  }
  return support::write_file_atomically(zoom_path(config_directory), zoom_text(percent));
}

}  // namespace app
