// Host-to-page events: which page listens to what, and delivery into those pages.
#pragma once

#include <webkit2/webkit2.h>

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <string_view>

namespace platform {

class Windows;

class Events {
 public:
  explicit Events(Windows& windows) : windows_(windows) {}

  // A page may listen to this many distinct events, each named in at most this many bytes: a page cannot make
  // the host keep an unbounded set for it. (The program has two events.)
  static constexpr std::size_t kMaxEventsPerPage = 32;
  static constexpr std::size_t kMaxEventName = 128;

  // Bookkeeping driven by the bridge and the views' life. `listen` answers "" or the refusal text.
  std::string listen(WebKitWebView* view, const std::string& origin, const std::string& event);
  void unlisten(WebKitWebView* view, const std::string& event);
  void page_changed(WebKitWebView* view);  // a new page load: its listeners start from none
  void forget(WebKitWebView* view);

  // Delivers `payload_json` to every page listening to `event`, or only to the views of window `label`.
  // Main thread only.
  void emit_all(std::string_view event, const std::string& payload_json);
  void emit_to(std::string_view label, std::string_view event, const std::string& payload_json);

  bool listening(WebKitWebView* view, std::string_view event) const;

 private:
  struct PageListeners {
    std::string origin;  // the origin of the page that listened; delivery checks it is still there
    std::set<std::string, std::less<>> events;
  };
  void deliver(WebKitWebView* view, const PageListeners& page, std::string_view event,
               const std::string& payload_json) const;

  Windows& windows_;
  std::map<WebKitWebView*, PageListeners> pages_;
};

}  // namespace platform
