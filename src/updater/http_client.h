// The updater's HTTP client: GET requests for the update manifest and packages over libsoup 3, on the
// main context with no thread held. HTTPS goes through glib-networking. Redirects are followed by hand, and
// never from https to http.
#pragma once

#include "support/glib_owners.h"

#include <libsoup/soup.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace updater {

struct HttpResult {
  // Set when no complete response arrived: the request failed, a redirect was refused, the stream broke or
  // the body passed its limit. Empty otherwise, whatever the status.
  std::string error;
  unsigned status = 0;  // the final response's status
  std::string body;     // the whole body of a success (2xx) response; other responses' bodies are not read
};

class HttpClient {
 public:
  struct Options {
    unsigned timeout_seconds = 60;  // for connecting and for each wait on the server
    bool system_proxy = true;       // false: connect directly
    std::string ca_file{};  // tests: a PEM file of trust anchors used instead of the system's ("" = the system's)
    std::string user_agent = "Velmora";
  };
  using Piece = std::function<void(std::span<const uint8_t> piece)>;
  using Done = std::function<void(HttpResult result)>;

  explicit HttpClient(Options options);
  HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // GETs `url`, following up to 10 redirects (a redirect from https to anything but https is refused).
  // A success response's body is collected whole, at most `limit` bytes, each piece handed to `on_piece`
  // (may be empty) as it arrives. `done` runs once, on the calling thread's main context, unless
  // `cancellable` is cancelled first: then nothing more is called. With `deadline_seconds`, the request as a
  // whole fails once that time has passed, however the server trickles its bytes.
  void get(const std::string& url, std::size_t limit, Piece on_piece, Done done, GCancellable* cancellable = nullptr,
           unsigned deadline_seconds = 0);

  // Whether a redirect from `from` to `to` may be followed: http(s) only, and never down from https.
  static bool redirect_allowed(std::string_view from_scheme, std::string_view to_scheme);

 private:
  support::GObjectPtr<SoupSession> session_;
};

}  // namespace updater
