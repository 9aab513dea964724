// Downloads of the web views: each asked of the program when it starts, a refused one cancelled before a byte
// is written; an accepted one saved in the user's downloads folder under a name that overwrites nothing, never
// executable, and announced with a desktop notification that opens the folder.
#pragma once

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

namespace platform {

// What is known of a download when it starts.
struct DownloadStart {
  WebKitWebView* view = nullptr;  // the view whose page started it; none when unknown
  std::string address;            // the download's own address
  std::string referrer;           // the Referer its request carries, "" when none
};

class Downloads {
 public:
  using Accept = std::function<bool(const DownloadStart&)>;

  // For every view of `context`. Notifications go through `application`, which gains the action
  // "open-downloads" that opens the folder.
  Downloads(WebKitWebContext* context, GApplication* application, Accept accept);
  ~Downloads();
  Downloads(const Downloads&) = delete;
  Downloads& operator=(const Downloads&) = delete;

 private:
  static void started(WebKitWebContext*, WebKitDownload* download, gpointer self);
  static gboolean decide_destination(WebKitDownload* download, const char* suggested, gpointer self);
  static void failed(WebKitDownload* download, GError*, gpointer);
  static void finished(WebKitDownload* download, gpointer self);
  static void open_folder(GSimpleAction*, GVariant*, gpointer self);

  void notify_saved(const std::string& path);

  WebKitWebContext* context_;
  GApplication* application_;
  Accept accept_;
  std::string directory_;  // where files are saved, worked out once
  gulong started_handler_ = 0;
  unsigned notifications_ = 0;
};

}  // namespace platform
