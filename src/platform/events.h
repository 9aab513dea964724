// Host-to-page events: which page listens to what, and delivery into those pages.
#pragma once

#include "support/glib_owners.h"

#include <webkit2/webkit2.h>

#include <chrono>
#include <cstddef>
#include <deque>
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
  // How long events may wait for a page's next message before they go through `Deliver` instead: the page's
  // end of the channel may have stopped (a script blocked for long, or gone).
  static constexpr std::chrono::milliseconds kStallLimit{2000};

  // The same bookkeeping and routing with another view lookup and delivery (the routing's own tests).
  Events(FindView find_view, Deliver deliver, std::chrono::milliseconds stall_limit = kStallLimit)
      : find_view_(std::move(find_view)), deliver_(std::move(deliver)), stall_limit_(stall_limit) {}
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

  // Delivery through the page's message channel. The program's script in a top frame keeps one message waiting
  // at the host; the host answers it with the events that came since, as one batch: a JSON array of
  // [event name, payload] pairs. A view whose page has such a message waiting (or answered and not yet renewed)
  // gets its events that way, in order; any other view gets them through `Deliver`. Events that find no message
  // for kStallLimit go through `Deliver` too, in order, and so do the page's later ones until it sends another.
  // `answer` runs once: with a batch, or with "" when the page's end should stop waiting (another message took
  // its place, or its page is gone).
  using Waiter = std::function<void(std::string answer)>;
  void wait(WebKitWebView* view, const std::string& origin, Waiter answer);

  // The most a batch carries, unless a single event is larger: the rest waits for the next message.
  static constexpr std::size_t kMaxBatch = std::size_t{4} << 20;

 private:
  struct PageListeners {
    std::string origin;  // the origin of the page that listened; delivery checks it is still there
    std::set<std::string, std::less<>> events;
  };
  // A page's end of the channel: its waiting message, if any, and the events since the last answer.
  struct Queued {
    std::string event;
    std::string payload;
  };
  struct Mailbox {
    std::string origin;
    Waiter waiter;
    std::deque<Queued> outbox;
    gint64 waiting_since = 0;  // when the oldest event in the outbox started waiting (monotonic clock)
  };
  // One event for one listening page: through its channel when it has one, otherwise through `Deliver`.
  void route(WebKitWebView* view, const std::string& origin, std::string_view event, const std::string& payload);
  static void answer_with_batch(Mailbox& mailbox);
  void close_mailbox(WebKitWebView* view);
  void watch_for_stalls();
  void hand_stalled_to_engine();

  FindView find_view_;
  Deliver deliver_;
  std::map<WebKitWebView*, PageListeners> pages_;
  std::map<WebKitWebView*, Mailbox> mailboxes_;
  std::chrono::milliseconds stall_limit_ = kStallLimit;
  support::AttachedSourcePtr stall_watch_;  // armed while some outbox waits without a message
};

}  // namespace platform
