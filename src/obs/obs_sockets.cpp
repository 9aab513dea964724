#include "obs/obs_sockets.h"

#include "obs/obs_connection.h"
#include "obs/obs_settings.h"
#include "support/callback_guard.h"
#include "support/glib_owners.h"
#include "support/percent_encoding.h"
#include "support/run_blocking.h"
#include "support/url.h"

#include <libsoup/soup.h>
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

namespace obs {

namespace {

// Incoming messages up to this size are relayed (base64 screenshots from OBS are large).
constexpr guint64 kMaxIncomingPayload = 64ull * 1024 * 1024;

// A source that only ever comes due by its ready time (g_source_set_ready_time), then runs its callback.
support::AttachedSourcePtr new_ready_time_source() {
  static GSourceFuncs funcs = {nullptr,
                               nullptr,
                               [](GSource*, GSourceFunc callback, gpointer user_data) -> gboolean {
                                 return callback(user_data); },
                               nullptr,
                               nullptr,
                               nullptr};
  return support::AttachedSourcePtr(g_source_new(&funcs, sizeof(GSource)));
}

struct Outgoing {
  enum class Kind { Text, Close, Stop } kind;
  std::string text;
};

// The socket's request queue: FIFO, unbounded, one sender (the table entry), one receiver (the
// worker). A push wakes the worker's context through a ready-time source, so nothing polls.
class SocketQueue {
 public:
  // False once the worker has dropped its receiving end.
  bool push(Outgoing item) {
    std::lock_guard lock(mutex_);
    if (receiver_gone_) return false;
    items_.push_back(std::move(item));
    if (wake_) g_source_set_ready_time(wake_.get(), 0);
    return true;
  }

  // Called by the worker on its own thread; `on_wake` runs there for every batch of requests.
  void attach(GMainContext* context, GSourceFunc on_wake, gpointer data) {
    support::AttachedSourcePtr source = new_ready_time_source();
    g_source_set_callback(source.get(), on_wake, data, nullptr);
    g_source_attach(source.get(), context);
    std::lock_guard lock(mutex_);
    wake_ = std::move(source);
    if (!items_.empty()) g_source_set_ready_time(wake_.get(), 0);
  }

  std::deque<Outgoing> take() {
    std::lock_guard lock(mutex_);
    g_source_set_ready_time(wake_.get(), -1);
    return std::exchange(items_, {});
  }

  // The worker drops its receiving end: later pushes fail, waiting requests are discarded.
  void detach() {
    support::AttachedSourcePtr source;  // taken off the context once the lock is let go
    std::lock_guard lock(mutex_);
    receiver_gone_ = true;
    items_.clear();
    source = std::move(wake_);
  }

 private:
  std::mutex mutex_;
  std::deque<Outgoing> items_;
  bool receiver_gone_ = false;
  support::AttachedSourcePtr wake_;
};

}  // namespace

struct ObsSockets::Shared {
  Shared(EventSink s, KeepAlive k) : sink(std::move(s)), keep_alive(k) {}

  EventSink sink;
  const KeepAlive keep_alive;
  std::atomic<uint32_t> counter{0};

  // The socket table and the count of running workers, behind the bridge's one mutex.
  std::mutex mutex;
  std::map<uint32_t, std::shared_ptr<SocketQueue>> table;
  std::map<std::string, size_t, std::less<>> per_window;  // sockets open or connecting, by window label
  size_t workers = 0;
  bool stopping = false;
  std::condition_variable workers_done;

  // Removes the table entry of a socket, unless the id has since been given to another one.
  void remove_entry(uint32_t id, const std::shared_ptr<SocketQueue>& queue) {
    std::lock_guard lock(mutex);
    const auto entry = table.find(id);
    if (entry != table.end() && entry->second == queue) table.erase(entry);
  }

  // Takes one of the window's socket places; false when it has none left.
  bool take_place(const std::string& label) {
    std::lock_guard lock(mutex);
    auto& count = per_window[label];
    if (count >= kMaxSocketsPerWindow) return false;
    ++count;
    return true;
  }
  void give_back_place(const std::string& label) {
    std::lock_guard lock(mutex);
    give_back_place_locked(label);
  }
  void give_back_place_locked(const std::string& label) {
    const auto found = per_window.find(label);
    if (found == per_window.end()) return;
    if (--found->second == 0) per_window.erase(found);
  }

  void emit(const std::string& label, std::string payload) {
    if (sink) sink(label, kSocketEvent, std::move(payload));
  }
};

namespace {

using Shared = ObsSockets::Shared;

// Everything a socket worker owns; lives on the worker thread's stack.
class SocketWorker {
 public:
  SocketWorker(std::shared_ptr<Shared> shared, std::shared_ptr<SocketQueue> queue,
               support::GObjectPtr<GSocketConnection> stream, uint32_t id, std::string label)
      : shared_(std::move(shared)),
        queue_(std::move(queue)),
        stream_(std::move(stream)),
        id_(id),
        label_(std::move(label)) {}

  void run() {
    // Named, so a socket's thread can be told apart (and counted) among the toolkit's own.
    pthread_setname_np(pthread_self(), "velmora-obs");
    support::GMainContextPtr context(g_main_context_new());
    g_main_context_push_thread_default(context.get());
    {
      g_autoptr(GUri) uri = g_uri_build(G_URI_FLAGS_NONE, "ws", nullptr, "localhost", -1, "/", nullptr, nullptr);
      ws_ = support::adopt(soup_websocket_connection_new(
          G_IO_STREAM(stream_.get()), uri, SOUP_WEBSOCKET_CONNECTION_CLIENT, nullptr, kObsSubprotocol, nullptr));
      soup_websocket_connection_set_max_incoming_payload_size(ws_.get(), kMaxIncomingPayload);
      soup_websocket_connection_set_keepalive_interval(ws_.get(), shared_->keep_alive.interval_seconds);
      support::SignalConnection on_message(ws_.get(),
                                           g_signal_connect(ws_.get(), "message", G_CALLBACK(&on_message_cb), this));
      support::SignalConnection on_error(ws_.get(),
                                         g_signal_connect(ws_.get(), "error", G_CALLBACK(&on_error_cb), this));
      support::SignalConnection on_closing(ws_.get(),
                                           g_signal_connect(ws_.get(), "closing", G_CALLBACK(&on_closing_cb), this));
      support::SignalConnection on_closed(ws_.get(),
                                          g_signal_connect(ws_.get(), "closed", G_CALLBACK(&on_closed_cb), this));
      support::SignalConnection on_pong(ws_.get(), g_signal_connect(ws_.get(), "pong", G_CALLBACK(&on_pong_cb), this));
      loop_.reset(g_main_loop_new(context.get(), FALSE));
      queue_->attach(context.get(), &on_wake_cb, this);
      support::AttachedSourcePtr silence = watch_silence(context.get());
      g_debug("OBS socket %u opened for window \"%s\"", id_, label_.c_str());
      g_main_loop_run(loop_.get());
      silence.reset();
      queue_->detach();
      on_pong.reset();
      on_message.reset();
      on_error.reset();
      on_closing.reset();
      on_closed.reset();
      ws_.reset();
      stream_.reset();
      loop_.reset();
    }
    g_main_context_pop_thread_default(context.get());
    context.reset();

    std::lock_guard lock(shared_->mutex);
    const auto entry = shared_->table.find(id_);
    if (entry != shared_->table.end() && entry->second == queue_) shared_->table.erase(entry);  // when stopped
    shared_->give_back_place_locked(label_);
    --shared_->workers;
    shared_->workers_done.notify_all();
  }

 private:
  // The callbacks below are called by GLib and libsoup: what they meet stays in them.
  static gboolean on_wake_cb(gpointer data) {
    support::guard_void("an OBS socket's queue", [&] { static_cast<SocketWorker*>(data)->drain(); });
    return G_SOURCE_CONTINUE;
  }

  // The silence watch: a source due when the peer will have been silent for the whole allowance. When it
  // comes due early (something was heard meanwhile) it only moves on; nothing is rescheduled per message.
  gint64 allowance_us() const {
    const auto& keep_alive = shared_->keep_alive;
    return (gint64{keep_alive.interval_seconds} + keep_alive.deadline_seconds) * G_USEC_PER_SEC;
  }

  // None when keep-alive is off.
  support::AttachedSourcePtr watch_silence(GMainContext* context) {
    if (shared_->keep_alive.interval_seconds == 0) return {};
    support::AttachedSourcePtr source = new_ready_time_source();
    last_heard_ = g_get_monotonic_time();
    g_source_set_callback(source.get(), &on_silence_cb, this, nullptr);
    g_source_set_ready_time(source.get(), last_heard_ + allowance_us());
    g_source_attach(source.get(), context);
    silence_ = source.get();
    return source;
  }

  static gboolean on_silence_cb(gpointer data) {
    auto* self = static_cast<SocketWorker*>(data);
    const gint64 due = self->last_heard_ + self->allowance_us();
    if (g_get_monotonic_time() < due) {
      g_source_set_ready_time(self->silence_, due);
      return G_SOURCE_CONTINUE;
    }
    g_source_set_ready_time(self->silence_, -1);
    if (self->stopping_) return G_SOURCE_CONTINUE;
    g_debug("OBS socket %u: the peer answered nothing for %lld s, dropping the connection", self->id_,
            static_cast<long long>(self->allowance_us() / G_USEC_PER_SEC));
    // As if the peer had vanished: libsoup sees the end of input and reports "closed", without a close code.
    g_socket_shutdown(g_socket_connection_get_socket(self->stream_.get()), TRUE, TRUE, nullptr);
    return G_SOURCE_CONTINUE;
  }

  static void on_pong_cb(SoupWebsocketConnection*, GBytes*, gpointer data) {
    static_cast<SocketWorker*>(data)->last_heard_ = g_get_monotonic_time();
  }

  void drain() {
    for (auto& request : queue_->take()) {
      const bool open = soup_websocket_connection_get_state(ws_.get()) == SOUP_WEBSOCKET_STATE_OPEN;
      switch (request.kind) {
        case Outgoing::Kind::Text:
          // Texts taken while closing are dropped; libsoup queues and writes the frame at once.
          if (open && support::is_valid_utf8(request.text)) {
            support::GBytesPtr bytes(g_bytes_new(request.text.data(), request.text.size()));
            soup_websocket_connection_send_message(ws_.get(), SOUP_WEBSOCKET_DATA_TEXT, bytes.get());
          }
          break;
        case Outgoing::Kind::Close:
          if (open) {
            close_requested_ = true;
            soup_websocket_connection_close(ws_.get(), SOUP_WEBSOCKET_CLOSE_NORMAL, nullptr);
          }
          break;
        case Outgoing::Kind::Stop:
          stopping_ = true;
          if (soup_websocket_connection_get_state(ws_.get()) == SOUP_WEBSOCKET_STATE_CLOSED) {
            g_main_loop_quit(loop_.get());
          } else {
            // End the connection at once; libsoup sees the end of input and reports "closed".
            g_socket_shutdown(g_socket_connection_get_socket(stream_.get()), TRUE, TRUE, nullptr);
          }
          break;
      }
    }
  }

  static void on_message_cb(SoupWebsocketConnection*, gint type, GBytes* message, gpointer data) {
    support::guard_void("an OBS message", [&] { relay_message(type, message, data); });
  }
  static void relay_message(gint type, GBytes* message, gpointer data) {
    auto* self = static_cast<SocketWorker*>(data);
    self->last_heard_ = g_get_monotonic_time();
    if (type != SOUP_WEBSOCKET_DATA_TEXT || self->stopping_) return;
    gsize size = 0;
    const auto* bytes = static_cast<const char*>(g_bytes_get_data(message, &size));
    self->shared_->emit(self->label_, message_event_json(self->id_, std::string_view(bytes, size)));
  }

  static void on_error_cb(SoupWebsocketConnection*, GError* error, gpointer data) {
    auto* self = static_cast<SocketWorker*>(data);
    if (!error || error->domain != SOUP_WEBSOCKET_ERROR) return;  // I/O errors show as a missing close code
    if (error->code == SOUP_WEBSOCKET_CLOSE_PROTOCOL_ERROR) {
      self->seen_.protocol_error = true;
    } else {
      self->seen_.data_error = true;
    }
  }

  static void on_closing_cb(SoupWebsocketConnection*, gpointer data) {
    auto* self = static_cast<SocketWorker*>(data);
    if (!self->close_requested_) self->seen_.peer_started_close = true;
  }

  static void on_closed_cb(SoupWebsocketConnection* ws, gpointer data) {
    auto* self = static_cast<SocketWorker*>(data);
    // Whatever fails in reporting the end, the socket still ends: its loop must stop.
    support::guard_void(
        "an OBS socket's end", [&] { report_closed(ws, self); }, [&] { g_main_loop_quit(self->loop_.get()); });
  }
  static void report_closed(SoupWebsocketConnection* ws, SocketWorker* self) {
    if (!self->stopping_) {
      self->seen_.peer_code = soup_websocket_connection_get_close_code(ws);
      const char* reason = soup_websocket_connection_get_close_data(ws);
      self->seen_.peer_reason = reason ? reason : "";
      const CloseReport report = close_report(self->seen_);
      g_debug("OBS socket %u closed with code %u", self->id_, report.code);
      self->shared_->emit(self->label_, closed_event_json(self->id_, report.code, report.reason));
    }
    // Straight after the event: from here on obs_send answers "closed".
    self->queue_->detach();
    self->shared_->remove_entry(self->id_, self->queue_);
    g_main_loop_quit(self->loop_.get());
  }

  std::shared_ptr<Shared> shared_;
  std::shared_ptr<SocketQueue> queue_;
  support::GObjectPtr<GSocketConnection> stream_;
  uint32_t id_;
  std::string label_;
  support::GObjectPtr<SoupWebsocketConnection> ws_;
  support::GMainLoopPtr loop_;
  CloseObservation seen_;
  bool close_requested_ = false;
  bool stopping_ = false;
  gint64 last_heard_ = 0;       // monotonic time of the peer's last message or pong
  GSource* silence_ = nullptr;  // the silence watch, owned by run()
};

// Where a connection made on a pool thread goes on the main thread.
struct OpenJob {
  std::shared_ptr<Shared> shared;
  std::string label;
  std::function<void(ObsSockets::OpenResult)> done;
  std::variant<support::GObjectPtr<GSocketConnection>, std::string> result = std::string("unreachable");
};

void start_socket(OpenJob& job) {
  if (auto* error = std::get_if<std::string>(&job.result)) {
    job.shared->give_back_place(job.label);
    job.done(*error);
    return;
  }
  auto stream = std::move(std::get<0>(job.result));
  auto queue = std::make_shared<SocketQueue>();
  auto& shared = *job.shared;
  uint32_t id = 0;
  bool stopping = false;
  {
    std::lock_guard lock(shared.mutex);
    stopping = shared.stopping;
    if (stopping) {
      shared.give_back_place_locked(job.label);
    } else {
      id = ++shared.counter;
      shared.table[id] = queue;  // replaces (and drops) an entry left under the same id
      ++shared.workers;
    }
  }
  if (stopping) {
    job.done(std::string("unreachable"));
    return;
  }
  try {
    std::thread([shared = job.shared, queue, stream = std::move(stream), id, label = job.label]() mutable {
      // The worker's own loop: nothing that escapes it may end the program.
      support::guard_void("an OBS socket worker", [&] {
        SocketWorker(std::move(shared), std::move(queue), std::move(stream), id, std::move(label)).run();
      });
    }).detach();
  } catch (const std::system_error&) {
    std::lock_guard lock(shared.mutex);
    shared.table.erase(id);
    shared.give_back_place_locked(job.label);
    --shared.workers;
    shared.workers_done.notify_all();
    job.done(std::string("unreachable"));
    return;
  }
  job.done(id);
}

}  // namespace

std::string message_event_json(uint32_t id, std::string_view text) {
  nlohmann::ordered_json payload = nlohmann::ordered_json::object();
  payload["kind"] = "message";
  payload["id"] = id;
  payload["data"] = std::string(text);
  return payload.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string closed_event_json(uint32_t id, uint16_t code, std::string_view reason) {
  nlohmann::ordered_json payload = nlohmann::ordered_json::object();
  payload["kind"] = "closed";
  payload["id"] = id;
  payload["code"] = code;
  payload["reason"] = std::string(reason);
  return payload.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

bool close_code_allowed_on_wire(uint16_t code) {
  return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1013) || (code >= 3000 && code <= 4999);
}

CloseReport close_report(const CloseObservation& seen) {
  static const std::string kViolation = "Protocol violation";
  if (seen.data_error) return {1006, ""};
  if (seen.protocol_error) {
    // libsoup refuses a few codes that are allowed (1012, 1013): the server's code still counts.
    if (seen.peer_code != 0 && close_code_allowed_on_wire(seen.peer_code)) return {seen.peer_code, seen.peer_reason};
    // A Close frame with a code not allowed on the wire.
    if (seen.peer_code != 0) return {1002, kViolation};
    return {1006, ""};
  }
  if (seen.peer_code == 0) return {static_cast<uint16_t>(seen.peer_started_close ? 1005 : 1006), ""};
  if (seen.peer_code == 1005) return {1005, ""};
  if (!close_code_allowed_on_wire(seen.peer_code)) return {1002, kViolation};
  return {seen.peer_code, seen.peer_reason};
}

ObsSockets::ObsSockets(EventSink sink, KeepAlive keep_alive)
    : shared_(std::make_shared<Shared>(std::move(sink), keep_alive)) {}

ObsSockets::~ObsSockets() {
  std::vector<std::shared_ptr<SocketQueue>> queues;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stopping = true;
    for (auto& [id, queue] : shared_->table) queues.push_back(queue);
  }
  for (auto& queue : queues) queue->push({Outgoing::Kind::Stop, {}});
  std::unique_lock lock(shared_->mutex);
  shared_->workers_done.wait(lock, [&] { return shared_->workers == 0; });
}

void ObsSockets::open(std::string url, std::string protocol, std::string window_label,
                      std::function<void(OpenResult)> done) {
  if (protocol != kObsSubprotocol) {
    done(std::string("protocol"));
    return;
  }
  const auto parsed = support::Url::parse(url);
  if (!parsed || parsed->scheme() != "ws") {
    done(std::string("address"));
    return;
  }
  auto target = obs_target_from_url(*parsed);
  if (auto* error = std::get_if<std::string>(&target)) {
    done(*error);
    return;
  }
  // A page cannot make the host hold sockets (and their threads) without end.
  if (!shared_->take_place(window_label)) {
    done(std::string(kTooManySockets));
    return;
  }
  using Connected = std::variant<support::GObjectPtr<GSocketConnection>, std::string>;
  support::run_blocking(
      "connecting an OBS socket",
      [target = std::move(std::get<ObsTarget>(target))]() -> Connected { return connect_obs(target); },
      // A failure of any kind is "unreachable".
      [job = OpenJob{shared_, std::move(window_label), std::move(done)}](std::optional<Connected> connected) mutable {
        if (connected) job.result = std::move(*connected);
        start_socket(job);
      });
}

std::optional<std::string> ObsSockets::send(uint32_t id, std::string data) {
  std::lock_guard lock(shared_->mutex);
  const auto entry = shared_->table.find(id);
  if (entry == shared_->table.end()) return std::string("closed");
  if (!entry->second->push({Outgoing::Kind::Text, std::move(data)})) return std::string("closed");
  return std::nullopt;
}

void ObsSockets::close(uint32_t id) {
  std::lock_guard lock(shared_->mutex);
  const auto entry = shared_->table.find(id);
  if (entry != shared_->table.end()) entry->second->push({Outgoing::Kind::Close, {}});
}

}  // namespace obs
