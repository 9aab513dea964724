/*
 * Takes web view downloads from start to announcement. The context's "download-started" signal
 * runs started, which asks the Accept callback and cancels a refused download. An accepted one
 * gets overwriting turned off and handlers for its destination, failure and end.
 * decide_destination picks an unused path in the folder worked out at construction. failed marks
 * the download object, so finished announces only files that arrived whole, after clearing their
 * execute bits. The notification's action is added to the application at construction and removed
 * in the destructor, and it opens that folder.
 */
#include "platform/downloads.h"

#include "platform/download_files.h"
#include "platform/link_opening.h"
#include "support/callback_guard.h"
#include "support/glib_owners.h"

#include <glib/gstdio.h>
#include <sys/stat.h>

#include <optional>
#include <string>

namespace platform {
namespace {

constexpr const char* kOpenAction = "open-downloads";
// The mark that failed leaves on a download object for finished to read; any non-null value
// counts.
constexpr const char* kFailedKey = "velmora-download-failed";

std::string text_or_empty(const char* text) { return text ? text : ""; }

DownloadStart start_of(WebKitDownload* download) {
  DownloadStart start;
  start.view = webkit_download_get_web_view(download);
  if (WebKitURIRequest* request = webkit_download_get_request(download)) {
    start.address = text_or_empty(webkit_uri_request_get_uri(request));
    if (SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request)) {
      start.referrer = text_or_empty(soup_message_headers_get_one(headers, "Referer"));
    }
  }
  return start;
}

// A saved file never keeps an executable bit (nor set-id bits), whatever made it.
void make_not_executable(const std::string& path) {
  GStatBuf file;
  if (g_lstat(path.c_str(), &file) != 0 || !S_ISREG(file.st_mode)) return;
  // Masking with 0777 also drops the set-id bits, so 04755 becomes 0644 and 0600 stays 0600.
  const mode_t mode = file.st_mode & 0777 & ~mode_t(S_IXUSR | S_IXGRP | S_IXOTH);
  // The comparison takes in the set-id bits, so chmod runs only when a bit would actually change.
  if ((file.st_mode & 07777) != mode) g_chmod(path.c_str(), static_cast<int>(mode));
}

}  // namespace

Downloads::Downloads(WebKitWebContext* context, GApplication* application, Accept accept)
    : context_(context), application_(application), accept_(std::move(accept)), directory_(downloads_directory()) {
  // Only this handler is kept for the destructor; the ones on each download die with that
  // download.
  started_handler_ = g_signal_connect(context_, "download-started", G_CALLBACK(support::guarded<&started>), this);
  auto action = support::adopt(g_simple_action_new(kOpenAction, nullptr));
  g_signal_connect(action.get(), "activate", G_CALLBACK(support::guarded<&open_folder>), this);
  g_action_map_add_action(G_ACTION_MAP(application_), G_ACTION(action.get()));
}

Downloads::~Downloads() {
  g_signal_handler_disconnect(context_, started_handler_);
  g_action_map_remove_action(G_ACTION_MAP(application_), kOpenAction);
}

void Downloads::started(WebKitWebContext*, WebKitDownload* download, gpointer self) {
  auto* downloads = static_cast<Downloads*>(self);
  // An empty Accept refuses every download.
  const bool accepted = support::guard(
      "a download's start", [&] { return downloads->accept_ && downloads->accept_(start_of(download)); }, false);
  if (!accepted) {
    webkit_download_cancel(download);  // before any destination exists: nothing is written
    g_debug("a download was refused before anything was written: only the dashboard's own page saves files");
    return;
  }
  webkit_download_set_allow_overwrite(download, FALSE);
  g_signal_connect(download, "decide-destination", G_CALLBACK(support::guarded<&decide_destination>), self);
  // failed only marks the download, so it needs no Downloads object.
  g_signal_connect(download, "failed", G_CALLBACK(failed), nullptr);
  g_signal_connect(download, "finished", G_CALLBACK(support::guarded<&finished>), self);
}

gboolean Downloads::decide_destination(WebKitDownload* download, const char* suggested, gpointer self) {
  const auto destination = support::guard(
      "a download's destination",
      [&]() -> std::optional<std::string> {
        const std::string& directory = static_cast<Downloads*>(self)->directory_;
        // A folder that cannot be created cancels the download rather than saving elsewhere.
        if (g_mkdir_with_parents(directory.c_str(), 0755) != 0) return std::nullopt;
        // The destination is created only if nothing is there by then (overwriting is off): a name that gets
        // taken meanwhile fails the download rather than replacing anything.
        auto path = unused_path(directory, safe_file_name(suggested ? suggested : ""));
        if (!path) return std::nullopt;
        // WebKit takes the destination as a file URI; a path that cannot be turned into one
        // cancels the download.
        support::GCharPtr uri(g_filename_to_uri(path->c_str(), nullptr, nullptr));
        if (!uri) return std::nullopt;
        return std::string(uri.get());
      },
      std::optional<std::string>{});
  if (destination) {
    webkit_download_set_destination(download, destination->c_str());
  } else {
    webkit_download_cancel(download);
  }
  // TRUE marks the signal as handled even after a cancel, so no other handler picks a destination.
  return TRUE;
}

void Downloads::failed(WebKitDownload* download, GError*, gpointer) {
  g_object_set_data(G_OBJECT(download), kFailedKey, GINT_TO_POINTER(1));
}

// Also emitted after a failure or a cancellation: only a whole download is announced.
void Downloads::finished(WebKitDownload* download, gpointer self) {
  if (g_object_get_data(G_OBJECT(download), kFailedKey)) return;
  const char* destination = webkit_download_get_destination(download);
  // No destination here means decide_destination cancelled the download or never ran.
  if (!destination) return;
  support::GCharPtr path(g_filename_from_uri(destination, nullptr, nullptr));
  if (!path) return;
  make_not_executable(path.get());
  static_cast<Downloads*>(self)->notify_saved(path.get());
}

void Downloads::notify_saved(const std::string& path) {
  // Display forms of the names for the text, e.g. "report.pdf was saved in Downloads."
  support::GCharPtr name(g_filename_display_basename(path.c_str()));
  support::GCharPtr folder(g_filename_display_basename(directory_.c_str()));
  auto notification = support::adopt(g_notification_new("Download complete"));
  const std::string body = std::string(name.get()) + " was saved in " + folder.get() + ".";
  g_notification_set_body(notification.get(), body.c_str());
  const std::string action = std::string("app.") + kOpenAction;
  g_notification_set_default_action(notification.get(), action.c_str());
  g_notification_add_button(notification.get(), "Open Folder", action.c_str());
  // Each notification gets a new id, so one download's notice does not replace another's.
  const std::string id = "download-" + std::to_string(++notifications_);
  g_application_send_notification(application_, id.c_str(), notification.get());
}

void Downloads::open_folder(GSimpleAction*, GVariant*, gpointer self) {
  const std::string& directory = static_cast<Downloads*>(self)->directory_;
  support::GCharPtr uri(g_filename_to_uri(directory.c_str(), nullptr, nullptr));
  // A folder that cannot be written as a URI opens nothing, silently.
  if (uri) open_with_default_handler(uri.get());
}

}  // namespace platform
