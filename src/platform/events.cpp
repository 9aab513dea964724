#include "platform/events.h"

#include "platform/windows.h"
#include "support/callback_guard.h"
#include "support/json_text.h"

#include <utility>

namespace platform {
namespace {

// Delivery through the engine, for a page whose channel has not asked for events yet. The payload travels as a
// string argument, never pasted into script text, and is delivered only if the page in the view is still on the
// origin that listened.
constexpr const char* kDeliverScript =
    "if (location.origin === origin && typeof window.__velmoraDeliver === 'function')"
    " window.__velmoraDeliver(event, payload);";

void deliver_into_page(WebKitWebView* view, const std::string& origin, std::string_view event,
                       const std::string& payload_json) {
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert(&arguments, "origin", "s", origin.c_str());
  g_variant_dict_insert(&arguments, "event", "s", std::string(event).c_str());
  g_variant_dict_insert_value(&arguments, "payload", g_variant_new_string(payload_json.c_str()));
  webkit_web_view_call_async_javascript_function(view, kDeliverScript, -1, g_variant_dict_end(&arguments), nullptr,
                                                 nullptr, nullptr, nullptr, nullptr);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer events) {
  support::guard_void("a page load", [&] {
    if (event == WEBKIT_LOAD_COMMITTED) static_cast<Events*>(events)->page_changed(view);
  });
}

}  // namespace

Events::Events(Windows& windows)
    : Events(
          [&windows](std::string_view label) -> WebKitWebView* {
            WebViewWindow* window = windows.find(label);
            return window ? window->view : nullptr;
          },
          deliver_into_page) {
  // A new page in a view starts with no listeners; a destroyed view has none.
  windows.on_view_created([this](const WebViewWindow& window) {
    g_signal_connect(window.view, "load-changed", G_CALLBACK(on_load_changed), this);
  });
  windows.on_view_destroyed([this](WebKitWebView* view) { forget(view); });
}

std::string Events::listen(WebKitWebView* view, const std::string& origin, const std::string& event) {
  if (event.size() > kMaxEventName) return "refused: an event name is at most 128 bytes long";
  auto& page = pages_[view];
  if (page.origin != origin) page = PageListeners{origin, {}};
  if (!page.events.count(event) && page.events.size() >= kMaxEventsPerPage) {
    return "refused: a page listens to at most 32 events";
  }
  page.events.insert(event);
  return {};
}

void Events::unlisten(WebKitWebView* view, const std::string& event) {
  auto found = pages_.find(view);
  if (found == pages_.end()) return;
  found->second.events.erase(event);
  if (found->second.events.empty()) pages_.erase(found);
}

void Events::page_changed(WebKitWebView* view) {
  pages_.erase(view);
  close_mailbox(view);
}

// A view that goes away: as for a page that goes, with none to follow.
void Events::forget(WebKitWebView* view) { page_changed(view); }

void Events::close_mailbox(WebKitWebView* view) {
  auto found = mailboxes_.find(view);
  if (found == mailboxes_.end()) return;
  Waiter waiter = std::move(found->second.waiter);
  mailboxes_.erase(found);
  if (waiter) waiter("");
}

void Events::wait(WebKitWebView* view, const std::string& origin, Waiter answer) {
  auto& mailbox = mailboxes_[view];
  // One message waits per view: one that came before it was its page's last, or a stray.
  if (Waiter earlier = std::exchange(mailbox.waiter, nullptr)) earlier("");
  if (mailbox.origin != origin) {
    mailbox.origin = origin;
    mailbox.outbox.clear();  // events meant for a page of another origin
  }
  mailbox.waiter = std::move(answer);
  if (!mailbox.outbox.empty()) answer_with_batch(mailbox);
}

void Events::answer_with_batch(Mailbox& mailbox) {
  std::string batch = "[";
  while (!mailbox.outbox.empty()) {
    const Queued& next = mailbox.outbox.front();
    const std::string name = support::json_string_text(next.event);
    const bool first = batch.size() == 1;
    // ",[name,payload]" (no comma before the first), and the closing "]" must fit too; the first always goes.
    const std::size_t entry_size = (first ? 0 : 1) + name.size() + next.payload.size() + 3;
    if (!first && batch.size() + entry_size + 1 > kMaxBatch) break;
    if (!first) batch += ',';
    batch.append("[").append(name).append(",").append(next.payload).append("]");
    mailbox.outbox.pop_front();
  }
  batch += ']';
  // What did not fit waits for the next message, from now.
  mailbox.waiting_since = g_get_monotonic_time();
  std::exchange(mailbox.waiter, nullptr)(std::move(batch));
}

void Events::route(WebKitWebView* view, const std::string& origin, std::string_view event, const std::string& payload) {
  auto found = mailboxes_.find(view);
  if (found == mailboxes_.end()) {
    deliver_(view, origin, event, payload);
    return;
  }
  Mailbox& mailbox = found->second;
  if (mailbox.origin != origin) return;  // the listening page is gone, as the engine's delivery would find
  if (mailbox.outbox.empty()) mailbox.waiting_since = g_get_monotonic_time();
  mailbox.outbox.push_back({std::string(event), payload});
  if (mailbox.waiter) {
    answer_with_batch(mailbox);
  } else {
    watch_for_stalls();
  }
}

void Events::watch_for_stalls() {
  if (stall_watch_) return;
  stall_watch_.reset(g_timeout_source_new(static_cast<guint>(stall_limit_.count())));
  g_source_set_callback(
      stall_watch_.get(),
      [](gpointer events) -> gboolean {
        support::guard_void("events waiting for a page",
                            [&] { static_cast<Events*>(events)->hand_stalled_to_engine(); });
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
  g_source_attach(stall_watch_.get(), nullptr);
}

void Events::hand_stalled_to_engine() {
  stall_watch_.reset();
  const gint64 now = g_get_monotonic_time();
  const gint64 limit = std::chrono::microseconds(stall_limit_).count();
  bool still_waiting = false;
  for (auto mailbox = mailboxes_.begin(); mailbox != mailboxes_.end();) {
    Mailbox& box = mailbox->second;
    const bool waiting = !box.waiter && !box.outbox.empty();
    if (!waiting || now - box.waiting_since < limit) {
      still_waiting = still_waiting || waiting;
      ++mailbox;
      continue;
    }
    // The page's end of the channel has stopped: its events go the engine's way from here, in order, until the
    // page sends another message.
    WebKitWebView* view = mailbox->first;
    std::deque<Queued> outbox = std::move(box.outbox);
    const std::string origin = box.origin;
    mailbox = mailboxes_.erase(mailbox);
    g_debug("a page left %zu events waiting for its channel; they go through the engine", outbox.size());
    for (const Queued& queued : outbox) deliver_(view, origin, queued.event, queued.payload);
  }
  if (still_waiting) watch_for_stalls();
}

bool Events::listening(WebKitWebView* view, std::string_view event) const {
  auto found = pages_.find(view);
  return found != pages_.end() && found->second.events.count(event) > 0;
}

void Events::emit_all(std::string_view event, const std::string& payload_json) {
  for (const auto& [view, page] : pages_) {
    if (page.events.count(event)) route(view, page.origin, event, payload_json);
  }
}

void Events::emit_to(std::string_view label, std::string_view event, const std::string& payload_json) {
  WebKitWebView* view = find_view_(label);
  if (!view) return;
  auto found = pages_.find(view);
  if (found != pages_.end() && found->second.events.count(event))
    route(view, found->second.origin, event, payload_json);
}

}  // namespace platform
