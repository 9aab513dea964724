// Which downloads the program saves: only those the dashboard's own top-level page starts. Frames (a
// third-party embed included), other origins and the sound window save nothing.
#pragma once

#include <string>
#include <string_view>

namespace app {

// What is known of a download when it starts, as the web view reports it.
struct DownloadRequest {
  bool from_main_window = false;  // started in the main window's web view
  std::string page;               // the main window's page at that moment
  std::string address;            // the download's own address
  std::string referrer;           // the Referer header of its request, "" when none was sent
};

// Saved only when it comes from the main window while that shows a dashboard page, and both its own address
// (a blob: address by the origin it was made in) and its referrer, when sent, are of the dashboard origin.
// The engine does not say which frame started a download: a frame of another origin can only offer its own
// addresses, and its own (or opaque) referrer; the dashboard makes its files with blob: addresses rather than
// data: ones, which any frame can make. Downloads that a frame's response asks for are stopped before they
// start (see is_attachment).
bool saves_download(const DownloadRequest& request, std::string_view dashboard_origin);

// Whether a Content-Disposition header asks for a download, as the web engine reads it: its type, before any
// ";" and without surrounding blanks, is "attachment" in any letter case.
bool is_attachment(std::string_view content_disposition);

}  // namespace app
