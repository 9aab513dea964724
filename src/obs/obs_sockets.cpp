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
#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

namespace obs {

namespace {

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
  uint16_t code = kCloseNormal;  // Close: the code of the host's Close frame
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

// The fragment counter: a libsoup WebSocket extension that only counts. libsoup hands every incoming frame to the
// connection's extensions before it adds the frame to the message it is assembling, and it checks each frame
// against its size limit but never the message built from them. It counts the frames of each message
// (MessageTotal); the frame that takes a message past the limit is refused with SOUP_WEBSOCKET_CLOSE_TOO_BIG,
// which libsoup reports as an error and answers with a Close frame carrying 1009. From then on the counter empties
// every data frame, so that what libsoup keeps reading while the connection ends adds nothing to its buffers.
struct FragmentCounter {
  SoupWebsocketExtension parent;
  MessageTotal* total;
  gboolean over;
};

GObjectClass* fragment_counter_parent_class = nullptr;

GBytes* count_incoming_frame(SoupWebsocketExtension* extension, guint8* header, GBytes* payload, GError** error) {
  auto* counter = reinterpret_cast<FragmentCounter*>(extension);
  const uint8_t opcode = header[0] & 0x0f;
  if (opcode & 0x08) return payload;  // control frames: pings, pongs, Close
  if (!counter->over && counter->total->add(opcode, g_bytes_get_size(payload))) return payload;
  g_bytes_unref(payload);
  if (counter->over) return g_bytes_new_static("", 0);
  counter->over = TRUE;
  g_set_error_literal(error, SOUP_WEBSOCKET_ERROR, SOUP_WEBSOCKET_CLOSE_TOO_BIG,
                      "a message from the server is larger than the host relays");
  return nullptr;
}

GType fragment_counter_type() {
  static const GType type = g_type_register_static_simple(
      SOUP_TYPE_WEBSOCKET_EXTENSION, "VelmoraObsFragmentCounter", sizeof(SoupWebsocketExtensionClass),
      [](gpointer klass, gpointer) {
        fragment_counter_parent_class = G_OBJECT_CLASS(g_type_class_peek_parent(klass));
        G_OBJECT_CLASS(klass)->finalize = [](GObject* object) {
          delete reinterpret_cast<FragmentCounter*>(object)->total;
          fragment_counter_parent_class->finalize(object);
        };
        auto* extension = SOUP_WEBSOCKET_EXTENSION_CLASS(klass);
        extension->name = "x-velmora-fragment-counter";  // never negotiated: the host makes the handshake itself
        extension->process_incoming_message = &count_incoming_frame;
      },
      sizeof(FragmentCounter), nullptr, G_TYPE_FLAG_FINAL);
  // The class is made here, once, under the static's guard (which ThreadSanitizer sees), not by whichever worker
  // makes the first instance; it is never let go.
  static const gpointer klass = g_type_class_ref(type);
  (void)klass;
  return type;
}

SoupWebsocketExtension* new_fragment_counter(uint64_t limit) {
  auto* counter = static_cast<FragmentCounter*>(g_object_new(fragment_counter_type(), nullptr));
  counter->total = new MessageTotal(limit);
  return &counter->parent;
}

// Where a connection being made goes when it is done, on the main context of the obs_open that asked for it.
struct OpenJob {
  std::shared_ptr<ObsSockets::Shared> shared;
  std::string label;
  std::function<void(ObsSockets::OpenResult)> done;
  SocketPlaces::Ticket place = 0;
  std::variant<support::GObjectPtr<GSocketConnection>, std::string> result = std::string("unreachable");
};

// An obs_open waiting for a place of its full window. `wake` is attached to the main context of the caller; the
// thread that gives the place back marks the open granted and wakes it there.
struct WaitingOpen {
  ObsTarget target;
  OpenJob job;
  support::AttachedSourcePtr wake;
  bool granted = false;
};

}  // namespace

struct ObsSockets::Shared {
  Shared(EventSink s, KeepAlive k, Limits l) : sink(std::move(s)), keep_alive(k), limits(l) {}

  EventSink sink;
  const KeepAlive keep_alive;
  const Limits limits;
  std::atomic<uint32_t> counter{0};

  // The socket table, the places, the waiting opens and the count of running workers, behind one mutex.
  std::mutex sockets_mutex;
  std::map<uint32_t, std::shared_ptr<SocketQueue>> table;
  SocketPlaces places{kMaxSocketsPerWindow};
  std::map<SocketPlaces::Ticket, WaitingOpen> waiting;
  size_t workers = 0;
  bool stopping = false;
  std::condition_variable workers_done;

  // Removes the table entry of a socket, unless the id has since been given to another one.
  void remove_entry(uint32_t id, const std::shared_ptr<SocketQueue>& queue) {
    std::lock_guard lock(sockets_mutex);
    remove_entry_locked(id, queue);
  }

  // The same, with `sockets_mutex` held.
  void remove_entry_locked(uint32_t id, const std::shared_ptr<SocketQueue>& queue) {
    const auto entry = table.find(id);
    if (entry != table.end() && entry->second == queue) table.erase(entry);
  }

  // Gives a place back (`sockets_mutex` held); a waiting obs_open that gets it is woken on its own main context.
  void give_back_locked(SocketPlaces::Ticket place) {
    const auto next = places.give_back(place);
    if (!next) return;
    const auto found = waiting.find(*next);
    if (found == waiting.end()) return;
    found->second.granted = true;
    g_source_set_ready_time(found->second.wake.get(), 0);  // safe from any thread
  }

  // The socket has begun closing: its place comes back within the close bound.
  void closing(uint32_t id) {
    std::lock_guard lock(sockets_mutex);
    places.closing(id);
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
               support::GObjectPtr<GSocketConnection> stream, uint32_t id, std::string label,
               SocketPlaces::Ticket place)
      : shared_(std::move(shared)),
        queue_(std::move(queue)),
        stream_(std::move(stream)),
        id_(id),
        label_(std::move(label)),
        place_(place) {}

  void run() {
    // Named, so a socket's thread can be told apart (and counted) among the toolkit's own.
    pthread_setname_np(pthread_self(), "velmora-obs");
    support::GMainContextPtr context(g_main_context_new());
    context_ = context.get();
    g_main_context_push_thread_default(context.get());
    {
      const support::GUriPtr uri(g_uri_build(G_URI_FLAGS_NONE, "ws", nullptr, "localhost", -1, "/", nullptr, nullptr));
      const uint64_t limit = shared_->limits.max_incoming_message;
      ws_ = support::adopt(soup_websocket_connection_new(G_IO_STREAM(stream_.get()), uri.get(),
                                                         SOUP_WEBSOCKET_CONNECTION_CLIENT, nullptr, kObsSubprotocol,
                                                         g_list_prepend(nullptr, new_fragment_counter(limit))));
      soup_websocket_connection_set_max_incoming_payload_size(ws_.get(), limit);
      soup_websocket_connection_set_keepalive_interval(ws_.get(), shared_->keep_alive.interval_seconds);
      support::SignalConnection on_message(ws_.get(),
                                           g_signal_connect(ws_.get(), "message", G_CALLBACK(&on_message_cb), this));
      support::SignalConnection on_error(
          ws_.get(), g_signal_connect(ws_.get(), "error", G_CALLBACK(support::guarded<&on_error_cb>), this));
      support::SignalConnection on_closing(
          ws_.get(), g_signal_connect(ws_.get(), "closing", G_CALLBACK(support::guarded<&on_closing_cb>), this));
      support::SignalConnection on_closed(ws_.get(),
                                          g_signal_connect(ws_.get(), "closed", G_CALLBACK(&on_closed_cb), this));
      support::SignalConnection on_pong(
          ws_.get(), g_signal_connect(ws_.get(), "pong", G_CALLBACK(support::guarded<&on_pong_cb>), this));
      loop_.reset(g_main_loop_new(context.get(), FALSE));
      queue_->attach(context.get(), &on_wake_cb, this);
      support::AttachedSourcePtr silence = watch_silence(context.get());
      g_debug("OBS socket %u opened for window \"%s\"", id_, label_.c_str());
      g_main_loop_run(loop_.get());
      silence.reset();
      close_bound_.reset();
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
    context_ = nullptr;
    context.reset();

    // The connection is dropped and the thread is ending: the place goes back. From here on the thread holds
    // nothing and no longer counts among the sockets' (a new socket may start in the place before it is gone).
    pthread_setname_np(pthread_self(), "velmora-obs-end");
    std::lock_guard lock(shared_->sockets_mutex);
    shared_->remove_entry_locked(id_, queue_);  // when stopped
    shared_->give_back_locked(place_);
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
    g_source_set_callback(source.get(), support::guarded<&on_silence_cb>, this, nullptr);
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
    self->drop_connection();
    return G_SOURCE_CONTINUE;
  }

  // Drops the connection of a peer that does not answer, as if it had vanished: libsoup sees the end of input and
  // reports "closed" without a close code (1006 to the page). The peer gets a reset when the connection is closed:
  // an orderly end could leave it waiting on a window that never opens (a peer that sends and never reads).
  void drop_connection() {
    GSocket* socket = g_socket_connection_get_socket(stream_.get());
    const linger abortive{1, 0};
    setsockopt(g_socket_get_fd(socket), SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    g_socket_shutdown(socket, TRUE, TRUE, nullptr);
  }

  static void on_pong_cb(SoupWebsocketConnection*, GBytes*, gpointer data) {
    static_cast<SocketWorker*>(data)->last_heard_ = g_get_monotonic_time();
  }

  // The close bound: once the socket has begun closing, whichever way, its connection is dropped if it has not
  // ended within kCloseAnswerSeconds. libsoup has a wait of its own only on some of its ways to close (not after an
  // error while its output is blocked, say): this one covers them all.
  void start_closing() {
    if (close_bound_) return;
    close_bound_ = new_ready_time_source();
    g_source_set_callback(close_bound_.get(), support::guarded<&on_close_bound_cb>, this, nullptr);
    g_source_set_ready_time(close_bound_.get(),
                            g_get_monotonic_time() + gint64{shared_->limits.close_answer_seconds} * G_USEC_PER_SEC);
    g_source_attach(close_bound_.get(), context_);
    shared_->closing(id_);
  }

  static gboolean on_close_bound_cb(gpointer data) {
    auto* self = static_cast<SocketWorker*>(data);
    g_source_set_ready_time(self->close_bound_.get(), -1);
    g_debug("OBS socket %u: its closing did not end within %u s, dropping the connection", self->id_,
            self->shared_->limits.close_answer_seconds);
    self->drop_connection();
    return G_SOURCE_CONTINUE;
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
            soup_websocket_connection_close(ws_.get(), request.code, nullptr);
          }
          // Already closing by itself: it ends within the bound all the same.
          start_closing();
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
    // After an error the socket has ended for the page: what libsoup still assembles while the connection winds
    // down (a message after a bad one, the rest of one cut at the limit) goes nowhere.
    if (type != SOUP_WEBSOCKET_DATA_TEXT || self->stopping_ || self->failed_) return;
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
      self->seen_.data_error = true;  // bad UTF-8, a frame or message above the limit
    }
    // libsoup now closes the connection (or drops it at once): nothing more of it reaches the page.
    self->failed_ = true;
    self->start_closing();
  }

  static void on_closing_cb(SoupWebsocketConnection*, gpointer data) {
    auto* self = static_cast<SocketWorker*>(data);
    if (!self->close_requested_) self->seen_.peer_started_close = true;
    self->start_closing();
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
  SocketPlaces::Ticket place_;
  GMainContext* context_ = nullptr;  // the worker's own, while it runs
  support::GObjectPtr<SoupWebsocketConnection> ws_;
  support::GMainLoopPtr loop_;
  support::AttachedSourcePtr close_bound_;  // armed once the socket has begun closing
  CloseObservation seen_;
  bool close_requested_ = false;
  bool stopping_ = false;
  bool failed_ = false;         // libsoup reported a protocol or data error
  gint64 last_heard_ = 0;       // monotonic time of the peer's last message or pong
  GSource* silence_ = nullptr;  // the silence watch, owned by run()
};

void start_socket(OpenJob& job) {
  if (auto* error = std::get_if<std::string>(&job.result)) {
    {
      std::lock_guard lock(job.shared->sockets_mutex);
      job.shared->give_back_locked(job.place);
    }
    job.done(*error);
    return;
  }
  auto stream = std::move(std::get<0>(job.result));
  auto queue = std::make_shared<SocketQueue>();
  auto& shared = *job.shared;
  uint32_t id = 0;
  bool stopping = false;
  {
    std::lock_guard lock(shared.sockets_mutex);
    stopping = shared.stopping;
    if (stopping) {
      shared.give_back_locked(job.place);
    } else {
      id = ++shared.counter;
      shared.table[id] = queue;  // replaces (and drops) an entry left under the same id
      shared.places.opened(job.place, id);
      ++shared.workers;
    }
  }
  if (stopping) {
    job.done(std::string("unreachable"));
    return;
  }
  try {
    std::thread([shared = job.shared, queue, stream = std::move(stream), id, label = job.label,
                 place = job.place]() mutable {
      // The worker's own loop: nothing that escapes it may end the program.
      support::guard_void("an OBS socket worker", [&] {
        SocketWorker(std::move(shared), std::move(queue), std::move(stream), id, std::move(label), place).run();
      });
    }).detach();
  } catch (const std::system_error&) {
    std::lock_guard lock(shared.sockets_mutex);
    shared.remove_entry_locked(id, queue);
    shared.give_back_locked(job.place);
    --shared.workers;
    shared.workers_done.notify_all();
    job.done(std::string("unreachable"));
    return;
  }
  job.done(id);
}

// Connects on GIO's blocking pool; the result comes back on the caller's thread-default main context.
void connect(const ObsTarget& target, OpenJob job) {
  using Connected = std::variant<support::GObjectPtr<GSocketConnection>, std::string>;
  support::run_blocking(
      "connecting an OBS socket", [target]() -> Connected { return connect_obs(target); },
      // A failure of any kind is "unreachable".
      [job = std::move(job)](std::optional<Connected> connected) mutable {
        if (connected) job.result = std::move(*connected);
        start_socket(job);
      });
}

// The wake-up of a waiting obs_open, on its caller's main context: once granted a place, it connects.
struct WaitingWake {
  std::weak_ptr<Shared> shared;
  SocketPlaces::Ticket ticket;
};

gboolean on_place_granted(gpointer data) {
  support::guard_void("an obs_open waiting for a place", [&] {
    const auto* wake = static_cast<const WaitingWake*>(data);
    const auto shared = wake->shared.lock();
    if (!shared) return;
    std::optional<WaitingOpen> open;
    {
      std::lock_guard lock(shared->sockets_mutex);
      const auto found = shared->waiting.find(wake->ticket);
      if (found == shared->waiting.end()) return;
      if (!found->second.granted) {
        g_source_set_ready_time(found->second.wake.get(), -1);
        return;
      }
      open.emplace(std::move(found->second));
      shared->waiting.erase(found);
    }
    // This source goes with `open`, after its last use of `wake`.
    const ObsTarget target = std::move(open->target);
    OpenJob job = std::move(open->job);
    open.reset();
    connect(target, std::move(job));
  });
  return G_SOURCE_CONTINUE;  // removed with its open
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

ObsSockets::ObsSockets(EventSink sink, KeepAlive keep_alive, Limits limits)
    : shared_(std::make_shared<Shared>(std::move(sink), keep_alive, limits)) {}

ObsSockets::~ObsSockets() {
  std::vector<std::shared_ptr<SocketQueue>> queues;
  std::vector<WaitingOpen> waiting;
  {
    std::lock_guard lock(shared_->sockets_mutex);
    shared_->stopping = true;
    for (auto& [id, queue] : shared_->table) queues.push_back(queue);
    shared_->places.withdraw_waiting();
    for (auto& [ticket, open] : shared_->waiting) waiting.push_back(std::move(open));
    shared_->waiting.clear();
  }
  for (auto& queue : queues) queue->push({Outgoing::Kind::Stop, {}});
  for (auto& open : waiting) {
    support::guard_void("an obs_open waiting for a place", [&] { open.job.done(std::string("unreachable")); });
  }
  waiting.clear();
  std::unique_lock lock(shared_->sockets_mutex);
  shared_->workers_done.wait(lock, [&] { return shared_->workers == 0; });
}

void ObsSockets::open(std::string url, std::string protocol, std::string window_label,
                      std::function<void(OpenResult)> done, PageLoad load) {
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
  // A page cannot make the host hold sockets (and their threads) without end: a place of the window first.
  auto& shared = *shared_;
  std::unique_lock lock(shared.sockets_mutex);
  const SocketPlaces::Claim claim = shared.places.claim(window_label, load);
  switch (claim.outcome) {
    case SocketPlaces::Claim::Outcome::Refused:
      lock.unlock();
      done(std::string(kTooManySockets));
      return;
    case SocketPlaces::Claim::Outcome::Granted:
      lock.unlock();
      connect(std::get<ObsTarget>(target), OpenJob{shared_, std::move(window_label), std::move(done), claim.ticket});
      return;
    case SocketPlaces::Claim::Outcome::Waiting:
      break;
  }
  // Woken on this thread's main context once a closing socket of the window has given its place back.
  support::AttachedSourcePtr wake = new_ready_time_source();
  g_source_set_callback(wake.get(), &on_place_granted, new WaitingWake{shared_, claim.ticket},
                        [](gpointer data) { delete static_cast<WaitingWake*>(data); });
  GMainContext* here = g_main_context_ref_thread_default();
  g_source_attach(wake.get(), here);
  g_main_context_unref(here);
  shared.waiting.emplace(claim.ticket,
                         WaitingOpen{std::move(std::get<ObsTarget>(target)),
                                     OpenJob{shared_, window_label, std::move(done), claim.ticket}, std::move(wake)});
  if (claim.to_close) {
    g_debug("OBS sockets: window \"%s\" is full; closing socket %u, which only earlier page loads used",
            window_label.c_str(), *claim.to_close);
    const auto entry = shared.table.find(*claim.to_close);
    if (entry != shared.table.end()) entry->second->push({Outgoing::Kind::Close, {}, kCloseGoingAway});
  }
}

std::optional<std::string> ObsSockets::send(uint32_t id, std::string data, PageLoad load) {
  std::lock_guard lock(shared_->sockets_mutex);
  const auto entry = shared_->table.find(id);
  if (entry == shared_->table.end()) return std::string("closed");
  if (!entry->second->push({Outgoing::Kind::Text, std::move(data)})) return std::string("closed");
  shared_->places.used(id, load);
  return std::nullopt;
}

void ObsSockets::close(uint32_t id, PageLoad load) {
  std::lock_guard lock(shared_->sockets_mutex);
  const auto entry = shared_->table.find(id);
  if (entry == shared_->table.end()) return;
  entry->second->push({Outgoing::Kind::Close, {}});
  shared_->places.used(id, load);
  shared_->places.closing(id);
}

}  // namespace obs
