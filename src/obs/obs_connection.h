#pragma once
// The network connection behind an OBS socket: TCP (no TLS, no proxy) plus the WebSocket opening
// handshake, done here so that we control every header and never lose bytes sent right after 101.

#include "support/glib_owners.h"
#include "support/url.h"

#include <gio/gio.h>

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace obs {

inline constexpr const char* kObsSubprotocol = "obswebsocket.json";
inline constexpr unsigned kConnectTimeoutSeconds = 5;
inline constexpr unsigned kHandshakeTimeoutSeconds = 5;
// Connect and handshake together end within this time, however slowly a server trickles its answer.
inline constexpr unsigned kOpenDeadlineSeconds = kConnectTimeoutSeconds + kHandshakeTimeoutSeconds;
// The longest response head (status line and headers) the handshake reads.
inline constexpr size_t kMaxResponseHead = 16 * 1024;

// What the connection routine needs from a "ws" URL.
struct ObsTarget {
  std::string host;            // for the resolver: IPv6 literals without brackets
  uint16_t port = 80;          // explicit port, else 80
  std::string request_target;  // path and query, "/" at least
  std::string host_header;     // host, plus ":port" when the port is not the default
  friend bool operator==(const ObsTarget&, const ObsTarget&) = default;
};

// Builds the target from a parsed URL (the caller has checked the scheme); "address" when no
// request can be built from it.
std::variant<ObsTarget, std::string> obs_target_from_url(const support::Url& url);

// The handshake request exactly as it goes on the wire.
std::string handshake_request(const ObsTarget& target, const std::string& key_base64);

// Sec-WebSocket-Accept for a key: base64(SHA-1(key + RFC 6455 GUID)).
std::string websocket_accept(const std::string& key_base64);

// Checks a complete response head (status line and headers, up to and including the blank line).
bool handshake_response_ok(std::string_view head, const std::string& key_base64);

// Tries each address in order with the connect limit (shortened to what is left before `deadline`, a
// g_get_monotonic_time() value; 0 = none); the first that connects wins.
support::GObjectPtr<GSocketConnection> connect_first(const std::vector<support::GObjectPtr<GSocketAddress>>& addresses,
                                                     gint64 deadline = 0);

// Blocking: resolve, connect (each resolved address in the resolver's order), handshake, all of it over by
// `deadline_seconds` after the call, and each wait for the server at most 5 s. On success the socket is
// blocking with no time-out, and any bytes the server sent after its response are still unread in the socket.
// Errors: "unreachable" (or "address").
std::variant<support::GObjectPtr<GSocketConnection>, std::string> connect_obs(
    const ObsTarget& target, unsigned deadline_seconds = kOpenDeadlineSeconds);

}  // namespace obs
