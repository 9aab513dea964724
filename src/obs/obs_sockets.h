#pragma once
// The OBS sockets record: WebSocket connections to OBS Studio held on the dashboard's behalf.
// Each socket has one worker thread that owns its connection and runs its own GMainContext, so
// a queued text leaves at once, a received text is reported at once and an idle socket costs
// no wake-ups. Commands only put requests into a socket's queue.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace obs {

// Called from socket worker threads; the host posts each call to the main thread, in order.
using EventSink =
    std::function<void(const std::string& window_label, const std::string& event, std::string payload_json)>;

inline constexpr const char* kSocketEvent = "obs-socket";

// A window holds at most this many OBS sockets, open or still connecting; obs_open beyond it fails at once.
inline constexpr size_t kMaxSocketsPerWindow = 32;
inline constexpr const char* kTooManySockets = "too many OBS sockets: at most 32 per window";

// {"kind":"message","id":…,"data":…} and {"kind":"closed","id":…,"code":…,"reason":…}.
std::string message_event_json(uint32_t id, std::string_view text);
std::string closed_event_json(uint32_t id, uint16_t code, std::string_view reason);

// What the worker saw of a connection's end, and the code and reason it reports for it.
struct CloseObservation {
  uint16_t peer_code = 0;           // status code of the server's Close frame as the client kept it; 0 = none
  std::string peer_reason;          // its reason text
  bool protocol_error = false;      // the client reported a protocol violation
  bool data_error = false;          // the client reported bad UTF-8 or an oversized message
  bool peer_started_close = false;  // the closing handshake began with the server's Close frame
};
struct CloseReport {
  uint16_t code = 1006;
  std::string reason;
  friend bool operator==(const CloseReport&, const CloseReport&) = default;
};
// Codes a server may put on the wire: 1000–1003, 1007–1013, 3000–4999.
bool close_code_allowed_on_wire(uint16_t code);
CloseReport close_report(const CloseObservation& seen);

// How a peer that goes silent without closing (a machine asleep, a cable pulled) is noticed: a ping every
// `interval_seconds`, and a socket that has heard nothing (no message, no pong) for `interval_seconds` +
// `deadline_seconds` ends with code 1006. 10 s + 10 s: a vanished OBS shows within 20 s, while a machine busy
// encoding gets ten seconds of grace before a late pong counts as silence; a ping is a few bytes every 10 s.
struct KeepAlive {
  unsigned interval_seconds = 10;
  unsigned deadline_seconds = 10;
};

class ObsSockets {
 public:
  using OpenResult = std::variant<uint32_t, std::string>;  // socket id, or "protocol"/"address"/"unreachable"

  explicit ObsSockets(EventSink sink, KeepAlive keep_alive = {});
  // Stops every worker (no further events) and waits for them to end.
  ~ObsSockets();
  ObsSockets(const ObsSockets&) = delete;
  ObsSockets& operator=(const ObsSockets&) = delete;

  // obs_open. Checks the protocol and URL, then the window's socket count (a failure calls `done` before
  // open returns), then connects on GIO's blocking pool and calls `done` on the thread-default main context of the
  // caller with the new id or "unreachable".
  void open(std::string url, std::string protocol, std::string window_label, std::function<void(OpenResult)> done);

  // obs_send: std::nullopt when queued, else "closed".
  std::optional<std::string> send(uint32_t id, std::string data);

  // obs_close: asks the socket to close; unknown ids are ignored.
  void close(uint32_t id);

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace obs
