// Host-to-page events: which page listens to what, and delivery into those pages.
#pragma once

#include <webkit2/webkit2.h>

#include <cstddef>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>

namespace platform {

class Windows;

class Events {
 public:
  // The view of a window label (null when there is none), and the delivery of one event into one page.
  using FindView = std::function<WebKitWebView*(std::string_view label)>;
  using Deliver = std::function<void(WebKitWebView* view, const std::string& origin, std::string_view event,
                                     const std::string& payload_json)>;

  // Delivers into the pages of `windows` through the web engine, and follows their views itself: a page load
  // clears the listeners of its view, a destroyed view is forgotten. Lives as long as `windows`.
  explicit Events(Windows& windows);
  // The same bookkeeping and routing with another view lookup and delivery (the routing's own tests).
  Events(FindView find_view, Deliver deliver) : find_view_(std::move(find_view)), deliver_(std::move(deliver)) {}
  Events(const Events&) = delete;  // the windows' hooks hold on to this object
  Events& operator=(const Events&) = delete;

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
  FindView find_view_;
  Deliver deliver_;
  std::map<WebKitWebView*, PageListeners> pages_;
};

}  // namespace platform
