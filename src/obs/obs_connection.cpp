/*
 * Opens a WebSocket connection by hand over GIO. A URL becomes a host, a port and a request
 * target; the host's addresses are tried in turn; then an upgrade request is sent and its response
 * checked. Connecting and the handshake share one monotonic deadline, and each wait has its own
 * cap as well. A URL without a usable host or target gives "address"; every other failure gives
 * "unreachable". The response head is consumed exactly, so frames sent right after it stay in the
 * socket.
 */
#include "obs/obs_connection.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/random.h>

#include <algorithm>
#include <cstring>
#include <optional>

namespace obs {

namespace {

// What is left of the time before `deadline` (microseconds of the monotonic clock), at most `cap`.
gint64 remaining(gint64 deadline, gint64 cap) {
  // A deadline of 0 means there is none, so only the cap applies; otherwise, with 2 s left and a
  // larger cap the wait is 2 s, and a passed deadline gives zero or less.
  if (deadline == 0) return cap;
  return std::min(cap, deadline - g_get_monotonic_time());
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string_view trim_http(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::string random_key() {
  unsigned char bytes[16];
  size_t got = 0;
  // getrandom may return fewer bytes than asked, or fail; the loop repeats until all 16 bytes are
  // filled, and base64 turns them into a 24-character key.
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n > 0) got += static_cast<size_t>(n);
  }
  support::GCharPtr encoded(g_base64_encode(bytes, sizeof bytes));
  return encoded.get();
}

bool send_all(GSocket* socket, const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    support::GErrorOut error;
    const gssize n = g_socket_send(socket, data.data() + sent, data.size() - sent, nullptr, error.out());
    // g_socket_send may write only part of the data, so it is repeated from the first unsent byte;
    // an error or a zero return ends the loop as a failure.
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// Reads the response head up to and including its blank line. Bytes are peeked first and only
// the head is consumed, so a frame that follows it in the same segment stays in the socket.
// Each wait is at most the handshake time-out, and all of them end by `deadline`; a head longer than
// kMaxResponseHead fails.
std::optional<std::string> read_response_head(GSocket* socket, gint64 deadline) {
  std::string head;
  char buffer[4096];
  while (head.size() < kMaxResponseHead) {
    const gint64 wait = remaining(deadline, gint64{kHandshakeTimeoutSeconds} * G_USEC_PER_SEC);
    if (wait <= 0) return std::nullopt;
    support::GErrorOut wait_error;
    if (!g_socket_condition_timed_wait(socket, G_IO_IN, wait, nullptr, wait_error.out())) {
      return std::nullopt;
    }
    // Peeks at most up to four bytes past the limit, the length of the terminator, so the head
    // never grows beyond that.
    GInputVector vector{buffer, std::min(sizeof buffer, kMaxResponseHead + 4 - head.size())};
    gint flags = G_SOCKET_MSG_PEEK;
    support::GErrorOut peek_error;
    const gssize peeked =
        g_socket_receive_message(socket, nullptr, &vector, 1, nullptr, nullptr, &flags, nullptr, peek_error.out());
    if (peeked <= 0) return std::nullopt;  // closed by the server, or an error
    const size_t before = head.size();
    std::string combined = head;
    combined.append(buffer, static_cast<size_t>(peeked));
    // The search starts three bytes back so that a blank line split across reads is still found:
    // with head ending in "\r\n\r" and the peek starting with "\n", the match begins three bytes
    // before the new data.
    const size_t end = combined.find("\r\n\r\n", before >= 3 ? before - 3 : 0);
    // Only the bytes up to the terminator are taken: with 10 bytes held and the blank line
    // starting at index 20 of the combined text, take is 20 + 4 − 10 = 14.
    const size_t take = end == std::string::npos ? static_cast<size_t>(peeked) : end + 4 - before;
    size_t taken = 0;
    while (taken < take) {
      support::GErrorOut error;
      const gssize n = g_socket_receive(socket, buffer, take - taken, nullptr, error.out());
      if (n <= 0) return std::nullopt;
      head.append(buffer, static_cast<size_t>(n));
      taken += static_cast<size_t>(n);
    }
    if (end != std::string::npos) return head;
  }
  return std::nullopt;
}

}  // namespace

std::variant<ObsTarget, std::string> obs_target_from_url(const support::Url& url) {
  std::string host = url.hostname();
  if (!url.has_host() || host.empty()) return std::string("address");
  ObsTarget target;
  // The brackets of an IPv6 literal are removed for the resolver, while host_header keeps
  // url.host() as it stands.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  target.host = std::move(host);
  target.port = url.port().value_or(80);
  target.request_target = url.pathname() + url.search();
  // The target joins path and query, so "/" and "?a=1" give "/?a=1"; a target that does not start
  // with a slash is refused.
  if (target.request_target.empty() || target.request_target.front() != '/') return std::string("address");
  target.host_header = url.host();
  return target;
}

std::string handshake_request(const ObsTarget& target, const std::string& key_base64) {
  std::string out;
  out += "GET " + target.request_target + " HTTP/1.1\r\n";
  out += "Host: " + target.host_header + "\r\n";
  out += "Connection: Upgrade\r\n";
  out += "Upgrade: websocket\r\n";
  out += "Sec-WebSocket-Version: 13\r\n";
  out += "Sec-WebSocket-Key: " + key_base64 + "\r\n";
  out += std::string("Sec-WebSocket-Protocol: ") + kObsSubprotocol + "\r\n";
  out += "\r\n";
  return out;
}

std::string websocket_accept(const std::string& key_base64) {
  // The expected accept value is the base64 of the SHA-1 of the key with the fixed WebSocket
  // string appended; for the 20-byte digest that is 28 characters.
  const std::string input = key_base64 + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  const support::GChecksumPtr sha1(g_checksum_new(G_CHECKSUM_SHA1));
  g_checksum_update(sha1.get(), reinterpret_cast<const guchar*>(input.data()), static_cast<gssize>(input.size()));
  guint8 digest[20];
  gsize length = sizeof digest;
  g_checksum_get_digest(sha1.get(), digest, &length);
  support::GCharPtr encoded(g_base64_encode(digest, length));
  return encoded.get();
}

bool handshake_response_ok(std::string_view head, const std::string& key_base64) {
  size_t line_end = head.find("\r\n");
  if (line_end == std::string_view::npos) return false;
  const std::string_view status = head.substr(0, line_end);
  // The status line must be "HTTP/1.1 101" alone or followed by a space, so "HTTP/1.1 1010" and
  // "HTTP/1.0 101" both fail.
  if (status != "HTTP/1.1 101" && !status.starts_with("HTTP/1.1 101 ")) return false;
  bool upgrade = false;
  bool connection = false;
  int accepts = 0;
  int protocols = 0;
  bool accept_ok = false;
  bool protocol_ok = false;
  size_t pos = line_end + 2;
  while (pos < head.size()) {
    line_end = head.find("\r\n", pos);
    if (line_end == std::string_view::npos) return false;
    const std::string_view line = head.substr(pos, line_end - pos);
    pos = line_end + 2;
    if (line.empty()) break;
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    const std::string name = ascii_lower(line.substr(0, colon));
    const std::string_view value = trim_http(line.substr(colon + 1));
    if (name == "upgrade") {
      upgrade = upgrade || ascii_lower(value) == "websocket";
    } else if (name == "connection") {
      std::string_view rest = value;
      while (!rest.empty()) {
        const size_t comma = rest.find(',');
        // Connection holds a comma list, so "keep-alive, Upgrade" counts; each token is matched
        // ignoring case and surrounding blanks.
        if (ascii_lower(trim_http(rest.substr(0, comma))) == "upgrade") connection = true;
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
      }
    } else if (name == "sec-websocket-accept") {
      // Accept and protocol headers are counted so that a repeated header fails even when each
      // copy matches.
      ++accepts;
      accept_ok = value == websocket_accept(key_base64);
    } else if (name == "sec-websocket-protocol") {
      ++protocols;
      protocol_ok = value == kObsSubprotocol;
    } else if (name == "sec-websocket-extensions") {
      return false;  // none was offered
    }
  }
  return upgrade && connection && accepts == 1 && accept_ok && protocols == 1 && protocol_ok;
}

support::GObjectPtr<GSocketConnection> connect_first(const std::vector<support::GObjectPtr<GSocketAddress>>& addresses,
                                                     gint64 deadline) {
  auto client = support::adopt(g_socket_client_new());
  // No proxy: the peer is local and must be dialled directly, whatever http_proxy says.
  g_socket_client_set_enable_proxy(client.get(), FALSE);
  for (const auto& address : addresses) {
    const gint64 left = remaining(deadline, gint64{kConnectTimeoutSeconds} * G_USEC_PER_SEC);
    if (left <= 0) break;
    // Whole seconds, rounded up (0 would mean no limit at all).
    g_socket_client_set_timeout(client.get(), static_cast<guint>((left + G_USEC_PER_SEC - 1) / G_USEC_PER_SEC));
    support::GErrorOut error;
    auto connection = support::adopt(
        g_socket_client_connect(client.get(), G_SOCKET_CONNECTABLE(address.get()), nullptr, error.out()));
    if (connection) return connection;
  }
  return nullptr;
}

std::variant<support::GObjectPtr<GSocketConnection>, std::string> connect_obs(const ObsTarget& target,
                                                                              unsigned deadline_seconds) {
  const gint64 deadline = g_get_monotonic_time() + gint64{deadline_seconds} * G_USEC_PER_SEC;
  auto resolver = support::adopt(g_resolver_get_default());
  support::GErrorOut resolve_error;
  GList* found = g_resolver_lookup_by_name(resolver.get(), target.host.c_str(), nullptr, resolve_error.out());
  std::vector<support::GObjectPtr<GSocketAddress>> addresses;
  for (GList* item = found; item; item = item->next) {
    addresses.push_back(support::adopt(g_inet_socket_address_new(G_INET_ADDRESS(item->data), target.port)));
  }
  g_resolver_free_addresses(found);
  // A failed lookup leaves the list empty, so an unknown host name also reads as unreachable.
  if (addresses.empty()) return std::string("unreachable");

  auto connection = connect_first(addresses, deadline);
  if (!connection) return std::string("unreachable");
  GSocket* socket = g_socket_connection_get_socket(connection.get());
  // Clears the timeout the client gave the socket, so later blocking calls on it have none; the
  // handshake read bounds its own waits.
  g_socket_set_timeout(socket, 0);
  // Each frame goes out as soon as it is written: a small message must not wait for the peer to acknowledge
  // the one before it. (Best effort: the socket works either way.)
  g_socket_set_option(socket, IPPROTO_TCP, TCP_NODELAY, 1, nullptr);

  const std::string key = random_key();
  if (!send_all(socket, handshake_request(target, key))) return std::string("unreachable");
  const auto head = read_response_head(socket, deadline);
  // A short or failed send, a head not complete before the deadline and a refused response all
  // give the same answer.
  if (!head || !handshake_response_ok(*head, key)) return std::string("unreachable");
  return connection;
}

}  // namespace obs
