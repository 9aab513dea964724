/*
 * Runs each GET as a self-owning Request that drives libsoup's asynchronous send and GInputStream
 * reads on the thread's main context. start sends with automatic redirects off. sent then follows
 * a Location by restarting, stops at a non-2xx status, or begins reading. read_more and read loop
 * until end of stream, and finish reports once and deletes the Request. Two cancellables are kept:
 * a cancelled caller cancellable silences the report, and an internal one, cancelled by the
 * caller's or by the deadline, stops libsoup's work. The size limit is checked against an
 * announced length and against the bytes actually received.
 */
#include "updater/http_client.h"

#include "support/callback_guard.h"
#include "support/url.h"

#include <algorithm>
#include <memory>
#include <optional>

namespace updater {
namespace {

// Counted per request: redirects one to ten are followed, and the eleventh fails the request.
constexpr int kMaxRedirects = 10;
// The most bytes asked of one read, and the smallest step by which the body buffer grows.
constexpr std::size_t kPieceSize = 256 * 1024;

bool is_redirect(unsigned status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// One GET and its redirects. Owns itself from start to the end of the request.
struct Request {
  support::GObjectPtr<SoupSession> session;
  support::GObjectPtr<GCancellable> caller;       // the caller's: once cancelled, nothing more is reported
  support::GObjectPtr<GCancellable> cancellable;  // ours: cancelled by the caller's, or by the deadline
  // Id of the link from caller to cancellable. The destructor disconnects it so that a later
  // cancel of the caller's cancellable no longer reaches ours once it is released.
  gulong caller_handler = 0;
  support::AttachedSourcePtr deadline;
  unsigned deadline_seconds = 0;
  // Set only by the deadline callback. finish then replaces the error that the cancellation
  // produced with the deadline message.
  bool timed_out = false;
  std::string url;
  int redirects = 0;
  // The most body bytes accepted. The buffer is sized to at most limit plus one, so that a byte
  // past the limit can be seen and refused.
  std::size_t limit = 0;
  HttpClient::Piece on_piece;
  HttpClient::Done done;

  support::GObjectPtr<SoupMessage> message;
  support::GObjectPtr<GInputStream> stream;
  unsigned status = 0;
  std::string body;  // grows with what arrives; `filled` bytes of it are the body so far
  std::size_t filled = 0;

  ~Request() {
    if (caller_handler) g_cancellable_disconnect(caller.get(), caller_handler);
  }
  void start();
  void finish(HttpResult result) {
    // A request its caller cancelled reports nothing: whoever cancelled it may be gone.
    const bool report = !g_cancellable_is_cancelled(caller.get()) && done;
    // Example: with a 30-second deadline, libsoup's cancellation error becomes "the request took
    // longer than 30 seconds", and the last status seen is kept.
    if (report && timed_out) {
      result = HttpResult{"the request took longer than " + std::to_string(deadline_seconds) + " seconds", status, {}};
    }
    if (report) support::guard_void("an update request's end", [&] { done(std::move(result)); });
    // The request owns itself, so nothing may touch it after this: callers return right after
    // finish or fail.
    delete this;
  }
  void fail(std::string error) { finish(HttpResult{std::move(error), status, {}}); }
  void read_more();

  static void on_sent(GObject* source, GAsyncResult* result, gpointer data);
  static void on_read(GObject* source, GAsyncResult* result, gpointer data);
  static void sent(GObject* source, GAsyncResult* result, Request* request);
  static void read(GObject* source, GAsyncResult* result, Request* request);
};

void Request::start() {
  // Also runs for each followed redirect, replacing the previous message.
  message = support::adopt(soup_message_new("GET", url.c_str()));
  if (!message) {
    fail("not a valid address: " + url);
    return;
  }
  // Redirects are handled in sent so that each hop's scheme can be checked and counted.
  soup_message_add_flags(message.get(), SOUP_MESSAGE_NO_REDIRECT);
  // The raw this stays valid until the callback runs, because only finish deletes the request.
  soup_session_send_async(session.get(), message.get(), G_PRIORITY_DEFAULT, cancellable.get(), on_sent, this);
}

void Request::on_sent(GObject* source, GAsyncResult* result, gpointer data) {
  auto* request = static_cast<Request*>(data);
  // Called by libsoup: a failure in here fails the request, never the program.
  support::guard_void(
      "an update request", [&] { sent(source, result, request); },
      [&] { request->fail("the request failed unexpectedly"); });
}

void Request::sent(GObject* source, GAsyncResult* result, Request* request) {
  support::GErrorOut error;
  // A null stream means the send failed, and that includes cancellation by the caller or by the
  // deadline.
  request->stream = support::adopt(soup_session_send_finish(SOUP_SESSION(source), result, error.out()));
  if (!request->stream) {
    request->fail(error.message());
    return;
  }
  request->status = soup_message_get_status(request->message.get());
  SoupMessageHeaders* headers = soup_message_get_response_headers(request->message.get());

  if (is_redirect(request->status)) {
    const char* location = soup_message_headers_get_one(headers, "Location");
    const auto base = support::Url::parse(request->url);
    const auto next = location && base ? support::Url::parse(location, &*base) : std::nullopt;
    if (!next) {
      request->fail("a redirect without a valid address");
      return;
    }
    if (!HttpClient::redirect_allowed(base->scheme(), next->scheme())) {
      request->fail("refused a redirect from " + std::string(base->scheme()) + " to " + std::string(next->scheme()) +
                    ": " + next->href());
      return;
    }
    if (++request->redirects > kMaxRedirects) {
      request->fail("too many redirects");
      return;
    }
    request->url = next->href();
    // The redirect response's stream is dropped before the next message is sent.
    request->stream.reset();
    request->start();
    return;
  }
  if (request->status < 200 || request->status > 299) {
    // The caller reads the status; the body of a failure is not needed.
    request->finish(HttpResult{{}, request->status, {}});
    return;
  }

  // An announced length above the limit is refused unread. Otherwise the buffer grows with what arrives, never
  // with what the server merely announces.
  if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH &&
      !soup_message_headers_get_one(headers, "Content-Encoding") &&
      soup_message_headers_get_content_length(headers) > static_cast<goffset>(request->limit)) {
    // Only a plain Content-Length without Content-Encoding is checked up front. Chunked or encoded
    // bodies are held to the limit by the count in read.
    request->fail("the response is larger than " + std::to_string(request->limit) + " bytes");
    return;
  }
  request->read_more();
}

void Request::read_more() {
  // Example with a limit of 1,000,000: the buffer goes 0, 262,144, 524,288, then 1,000,001 (the
  // capped size). The spare byte lets a body of exactly limit bytes end cleanly, while one more
  // byte fails it.
  if (filled == body.size()) {
    // Full: grow with what has arrived (geometrically, so copies stay few), never past the limit plus the end byte.
    const std::size_t grown = std::max(filled + kPieceSize, body.size() * 2);
    body.resize(std::min(grown, limit + 1));
  }
  // Asks for no more than kPieceSize, and never past the buffer's end.
  const std::size_t room = std::min(kPieceSize, body.size() - filled);
  g_input_stream_read_async(stream.get(), body.data() + filled, room, G_PRIORITY_DEFAULT, cancellable.get(), on_read,
                            this);
}

void Request::on_read(GObject* source, GAsyncResult* result, gpointer data) {
  auto* request = static_cast<Request*>(data);
  support::guard_void(
      "an update download", [&] { read(source, result, request); },
      [&] { request->fail("the download failed unexpectedly"); });
}

void Request::read(GObject* source, GAsyncResult* result, Request* request) {
  support::GErrorOut error;
  const gssize count = g_input_stream_read_finish(G_INPUT_STREAM(source), result, error.out());
  if (count < 0) {
    request->fail(error.message());
    return;
  }
  // End of stream: the unused tail is trimmed and the body is moved into the result.
  if (count == 0) {
    request->body.resize(request->filled);
    request->finish(HttpResult{{}, request->status, std::move(request->body)});
    return;
  }
  // The piece points into body before filled advances. It stays valid because body is not resized
  // until the next read_more.
  const auto* piece = reinterpret_cast<const uint8_t*>(request->body.data() + request->filled);
  request->filled += static_cast<std::size_t>(count);
  // Checked before on_piece, so the caller never receives bytes past the limit.
  if (request->filled > request->limit) {
    request->fail("the response is larger than " + std::to_string(request->limit) + " bytes");
    return;
  }
  if (request->on_piece) request->on_piece({piece, static_cast<std::size_t>(count)});
  // on_piece, the caller or the deadline may have cancelled meanwhile, so the loop stops here
  // rather than starting another read.
  if (g_cancellable_is_cancelled(request->cancellable.get())) {
    request->fail("cancelled");
    return;
  }
  request->read_more();
}

}  // namespace

HttpClient::HttpClient() : HttpClient(Options{}) {}

// timeout and user-agent are session properties, and the varargs list ends with nullptr.
HttpClient::HttpClient(Options options)
    : session_(support::adopt(soup_session_new_with_options("timeout", options.timeout_seconds, "user-agent",
                                                            options.user_agent.c_str(), nullptr))) {
  // A null proxy resolver makes the session connect directly.
  if (!options.system_proxy) soup_session_set_proxy_resolver(session_.get(), nullptr);
  if (!options.ca_file.empty()) {
    support::GErrorOut error;
    auto database = support::adopt(g_tls_file_database_new(options.ca_file.c_str(), error.out()));
    // If the CA file cannot be loaded, its error is dropped and the session keeps its default
    // database.
    if (database) soup_session_set_tls_database(session_.get(), G_TLS_DATABASE(database.get()));
  }
}

// Examples: http to http, http to https and https to https are allowed. https to http, or any
// other target scheme such as ftp, is refused.
bool HttpClient::redirect_allowed(std::string_view from_scheme, std::string_view to_scheme) {
  if (to_scheme == "https") return true;
  return to_scheme == "http" && from_scheme == "http";
}

void HttpClient::get(const std::string& url, std::size_t limit, Piece on_piece, Done done, GCancellable* cancellable,
                     unsigned deadline_seconds) {
  // Freed by finish; nothing outside holds it.
  auto* request = new Request;
  request->session = support::retain(session_.get());
  // Without a caller cancellable, a private one is made that nothing cancels, so finish and the
  // connect below always have one.
  request->caller = cancellable ? support::retain(cancellable) : support::adopt(g_cancellable_new());
  request->cancellable = support::adopt(g_cancellable_new());
  // Cancelling the caller's cancellable cancels ours, which the send and reads watch. If the
  // caller's is already cancelled, g_cancellable_connect runs the callback at once.
  request->caller_handler = g_cancellable_connect(
      request->caller.get(), G_CALLBACK(+[](GCancellable*, gpointer own) { g_cancellable_cancel(G_CANCELLABLE(own)); }),
      request->cancellable.get(), nullptr);
  if (deadline_seconds > 0) {
    // The whole request, redirects and body included, ends by its deadline: a server that trickles bytes
    // cannot hold it (and every later update check behind it) for ever.
    request->deadline_seconds = deadline_seconds;
    request->deadline.reset(g_timeout_source_new_seconds(deadline_seconds));
    g_source_set_callback(
        request->deadline.get(),
        +[](gpointer data) -> gboolean {
          // Marks the timeout so that finish reports it. The cancellation then fails the pending
          // send or read.
          auto* late = static_cast<Request*>(data);
          late->timed_out = true;
          g_cancellable_cancel(late->cancellable.get());
          return G_SOURCE_REMOVE;
        },
        request, nullptr);
    // Attached to the thread-default main context, the same context the async calls complete on.
    g_source_attach(request->deadline.get(), g_main_context_get_thread_default());
  }
  request->url = url;
  request->limit = limit;
  request->on_piece = std::move(on_piece);
  request->done = std::move(done);
  request->start();
}

}  // namespace updater
