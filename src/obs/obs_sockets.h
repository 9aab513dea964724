#pragma once
// The OBS sockets record: WebSocket connections to OBS Studio held on the dashboard's behalf.
// Each socket has one worker thread that owns its connection and runs its own GMainContext, so
// a queued text leaves at once, a received text is reported at once and an idle socket costs
// no wake-ups. Commands only put requests into a socket's queue.
//
// Sockets outlive page loads (a reload leaves them running), so what a window holds is bounded by places
// (socket_places.h): a socket holds one from obs_open until its worker has ended, and every way a socket ends
// ends its worker within a bound: the closing handshake answered, a close the peer never answers
// (kCloseAnswerSeconds), the peer gone, the keep-alive drop, the record stopping.

#include "obs/socket_places.h"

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

// A window holds at most this many OBS sockets, connecting, open or closing. When it holds that many, obs_open
// makes room by closing a socket that only earlier page loads used, or waits for a closing one; it fails at once
// only when every place is held by the current page's own sockets (socket_places.h).
inline constexpr size_t kMaxSocketsPerWindow = 32;
inline constexpr const char* kTooManySockets = "too many OBS sockets: at most 32 per window";

// A socket that began closing (the page's obs_close, a close to make room, an error that libsoup answers with a
// Close frame) has ended within this many seconds: a peer that never answers the Close frame, or never closes the
// connection after it, has it dropped then, and the page gets "closed" 1006. OBS answers a Close frame within
// milliseconds; five seconds is the time the opening handshake gets (kHandshakeTimeoutSeconds) and the time libsoup
// itself waits for the peer to drop the connection after the handshake, so a peer that can open can close, while
// an obs_open waiting for the place of a socket closed to make room waits no longer than a slow connect.
inline constexpr unsigned kCloseAnswerSeconds = 5;

// The largest message relayed from OBS, whether it comes whole or in fragments (base64 screenshots are large): a
// longer one ends the socket, with 1009 to the peer and "closed" 1006 to the page.
inline constexpr uint64_t kMaxIncomingMessage = 64ull * 1024 * 1024;

// A code the host sends in a Close frame of its own: 1000 for the page's obs_close, 1001 ("going away", RFC 6455
// 7.4.1: a browser navigating away from a page) for a socket closed to make room for a later page load's.
inline constexpr uint16_t kCloseNormal = 1000;
inline constexpr uint16_t kCloseGoingAway = 1001;

// Counts the data frames of incoming messages: false once the message being assembled passes `limit`. libsoup
// checks each frame against its limit, but not a message built from many frames.
class MessageTotal {
 public:
  explicit MessageTotal(uint64_t limit) : limit_(limit) {}
  // One data frame: `opcode` 1 or 2 begins a message, 0 continues it. Control frames are not counted.
  bool add(uint8_t opcode, uint64_t length) {
    if (opcode & 0x08) return true;
    if (opcode != 0) total_ = 0;
    total_ = total_ > limit_ || length > limit_ - total_ ? limit_ + 1 : total_ + length;
    return total_ <= limit_;
  }

 private:
  uint64_t limit_;
  uint64_t total_ = 0;
};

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

// The bounds above, shorter or smaller in tests.
struct Limits {
  unsigned close_answer_seconds = kCloseAnswerSeconds;
  uint64_t max_incoming_message = kMaxIncomingMessage;
};

class ObsSockets {
 public:
  using OpenResult = std::variant<uint32_t, std::string>;  // socket id, or "protocol"/"address"/"unreachable"

  explicit ObsSockets(EventSink sink, KeepAlive keep_alive = {}, Limits limits = {});
  // Stops every worker (no further events) and waits for them to end; an obs_open still waiting for a place
  // fails with "unreachable" here.
  ~ObsSockets();
  ObsSockets(const ObsSockets&) = delete;
  ObsSockets& operator=(const ObsSockets&) = delete;

  // obs_open by page load `load` of the window. Checks the protocol and URL, then takes a place of the window (a
  // failure calls `done` before open returns; a full window may first wait for a closing socket to give its place
  // back), then connects on GIO's blocking pool and calls `done` on the thread-default main context of the caller
  // with the new id or "unreachable".
  void open(std::string url, std::string protocol, std::string window_label, std::function<void(OpenResult)> done,
            PageLoad load = 0);

  // obs_send by page load `load`: std::nullopt when queued, else "closed".
  std::optional<std::string> send(uint32_t id, std::string data, PageLoad load = 0);

  // obs_close by page load `load`: asks the socket to close; unknown ids are ignored.
  void close(uint32_t id, PageLoad load = 0);

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace obs
