// The main window's zoom, in percent: its steps, and the small file in the application configuration directory
// that keeps it from one start to the next.
#pragma once

#include <string>
#include <string_view>

namespace app {

inline constexpr int kDefaultZoom = 100;
inline constexpr int kMinZoom = 30;
inline constexpr int kMaxZoom = 300;
inline constexpr const char* kZoomFileName = "zoom";

// The next step up or down from `percent` (steps as browsers have them: 30, 50, 67, 80, 90, 100, 110, …, 300);
// `percent` itself at either end.
int zoom_in(int percent);
int zoom_out(int percent);

// The file's text: a whole number of percent between the bounds, white space around it allowed. Anything else
// (damaged, empty, another program's) reads as 100.
int zoom_from_text(std::string_view text);
std::string zoom_text(int percent);

std::string zoom_path(std::string_view config_directory);
// The saved zoom; 100 when there is none or it cannot be read.
int saved_zoom(const std::string& config_directory);
// Creates the directory when missing and writes the file atomically. Returns "" or the error text.
std::string store_zoom(const std::string& config_directory, int percent);

}  // namespace app
