// The program's windows: each a GTK window holding one web view, found by its label.
#pragma once

#include "platform/web_engine.h"

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct WindowSettings {
  std::string label;
  std::string title;
  std::string url;
  int width = 800;
  int height = 600;
  int min_width = 0;
  int min_height = 0;
  bool centred = false;
  GdkRGBA background{1, 1, 1, 1};
  bool visible = true;
  bool background_audio = false;  // a page that plays sound unseen (see WebEngine::create_web_view)
};

struct WebViewWindow {
  std::string label;
  GtkWindow* window = nullptr;  // owned by GTK's toplevel list until destroyed
  WebKitWebView* view = nullptr;
  // The page the view shows, numbered across all windows in the order pages were committed (a later page has a
  // larger number); 0 until its first page commits.
  std::uint64_t page_load = 0;
};

class Windows {
 public:
  // Makes the web view of a new window (the engine's, in the program); `background_audio` as in WindowSettings.
  using MakeView = std::function<WebKitWebView*(bool background_audio)>;

  // Without `make_view` (suites that run without a display) no window can be created and the list stays empty.
  Windows(MakeView make_view, GtkApplication* application);
  Windows(const Windows&) = delete;
  Windows& operator=(const Windows&) = delete;

  // Creates a window with its web view on `settings.url`; nothing when the label is taken.
  // Every window hides instead of closing when asked to close.
  WebViewWindow* create(const WindowSettings& settings);
  WebViewWindow* find(std::string_view label);
  std::optional<std::string> label_of(WebKitWebView* view) const;
  void destroy(std::string_view label);

  // Called for each new web view before it loads anything (navigation rules, event bookkeeping).
  void on_view_created(std::function<void(const WebViewWindow&)> hook) { view_hooks_.push_back(std::move(hook)); }
  // Called when a window's web view goes away.
  void on_view_destroyed(std::function<void(WebKitWebView*)> hook) { destroy_hooks_.push_back(std::move(hook)); }

  // Restore if minimised, show, focus, in that order; nothing when no such window exists.
  // `startup_id` is the activation token or startup id of the request, when there is one.
  void bring_to_front(std::string_view label, const std::string& startup_id = {});

 private:
  static gboolean hide_on_close(GtkWidget* window, GdkEvent*, gpointer);
  static void forget_window(GtkWidget* window, gpointer self);
  static void number_page_load(WebKitWebView* view, WebKitLoadEvent event, gpointer self);

  MakeView make_view_;
  GtkApplication* application_;
  std::map<std::string, WebViewWindow, std::less<>> windows_;
  std::vector<std::function<void(const WebViewWindow&)>> view_hooks_;
  std::vector<std::function<void(WebKitWebView*)>> destroy_hooks_;
  std::uint64_t last_page_load_ = 0;
};

}  // namespace platform
