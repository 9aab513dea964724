#include "platform/bridge.h"

#include "platform/arguments.h"
#include "platform/bridge_admission.h"
#include "platform/bridge_request.h"
#include "platform/main_thread.h"
#include "platform/webkit_owners.h"
#include "support/callback_guard.h"
#include "support/glib_owners.h"
#include "support/json_text.h"

#include <libsoup/soup.h>

#include <algorithm>
#include <memory>
#include <optional>

namespace platform {
namespace {

// Shared, as the reply that holds it is copied.
std::shared_ptr<WebKitURISchemeRequest> hold(WebKitURISchemeRequest* request) { return support::retain(request); }

std::string header(SoupMessageHeaders* headers, const char* name) {
  const char* value = headers ? soup_message_headers_get_one(headers, name) : nullptr;
  return value ? value : "";
}

// Set on a request once it is finished: a request is answered exactly once, whoever tries again.
constexpr const char* kAnswered = "velmora-answered";

bool answered(WebKitURISchemeRequest* request) { return g_object_get_data(G_OBJECT(request), kAnswered) != nullptr; }

// Finishes the request with a JSON body; `origin` is echoed back exactly when the call was let through.
void reply(WebKitURISchemeRequest* request, guint status, const std::string& json, const std::string& origin,
           bool preflight = false) {
  if (answered(request)) return;
  g_object_set_data(G_OBJECT(request), kAnswered, GINT_TO_POINTER(1));
  auto stream = support::adopt(g_memory_input_stream_new_from_data(g_memdup2(json.data(), json.size()),
                                                                   static_cast<gssize>(json.size()), g_free));
  auto response = support::adopt(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(json.size())));
  webkit_uri_scheme_response_set_status(response.get(), status, nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), "application/json");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  if (!origin.empty()) {
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", origin.c_str());
    soup_message_headers_append(headers, "Vary", "Origin");
  }
  if (preflight) {
    soup_message_headers_append(headers, "Access-Control-Allow-Methods", "POST");
    soup_message_headers_append(headers, "Access-Control-Allow-Headers",
                                "content-type, x-velmora-stream, x-velmora-rate");
    soup_message_headers_append(headers, "Access-Control-Max-Age", "600");
  }
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void refuse(WebKitURISchemeRequest* request, guint status, const std::string& text) {
  reply(request, status, support::json_string_text(text), "");
}

// Reads the body, but never more than `limit` + 1 bytes: a longer body shows as one byte too many, and the rest
// of it is never read. The buffer grows with what arrives.
std::string read_body(WebKitURISchemeRequest* request, std::size_t limit) {
  auto stream = support::adopt(webkit_uri_scheme_request_get_http_body(request));
  std::string body;
  if (!stream) return body;
  char chunk[65536];
  for (;;) {
    gsize read = 0;
    const gsize want = std::min<std::size_t>(sizeof chunk, limit + 1 - body.size());
    const gboolean ok = g_input_stream_read_all(stream.get(), chunk, want, &read, nullptr, nullptr);
    body.append(chunk, read);
    if (body.size() > limit || !ok || read < want) break;
  }
  return body;
}

// Replies are finished on the main thread: at once when the handler answers there, otherwise posted. What the
// reply holds (the engine's request or message reply) is also let go on the main thread: a reply sent from
// another thread moves all of it into the posted task and leaves nothing behind to be freed there.
Responder::Send on_main_thread(Responder::Send send) {
  return [send = std::make_shared<Responder::Send>(std::move(send))](bool ok, const std::string& json) mutable {
    if (g_main_context_is_owner(g_main_context_default())) {
      (*send)(ok, json);
      return;
    }
    post_to_main([send = std::move(send), ok, json] { (*send)(ok, json); });
  };
}

std::map<std::string, std::string> lower_case_headers(SoupMessageHeaders* headers) {
  std::map<std::string, std::string> result;
  if (!headers) return result;
  SoupMessageHeadersIter iter;
  soup_message_headers_iter_init(&iter, headers);
  const char* name = nullptr;
  const char* value = nullptr;
  while (soup_message_headers_iter_next(&iter, &name, &value)) {
    support::GCharPtr lower(g_ascii_strdown(name, -1));
    result.emplace(lower.get(), value);
  }
  return result;
}

}  // namespace

// The channel's one answer to a message: "1" and the value, or "0" and the error (see channel_answer), or a
// refusal that tells the page nothing, as a refused request does (the page hears that the host refused the call).
// The answer travels as the reply's message text, which the engine carries as plain text: no script value is made
// for it in this process. The engine's own script context here is let go after a quiet stretch and made anew for
// the next message; a value made later in a context kept from before that damaged the engine's heap. So nothing of
// the script engine is kept across turns of the main loop, only the reply, and it is answered exactly once: a
// message dropped unanswered is refused.
class ChannelAnswer {
 public:
  explicit ChannelAnswer(WebKitScriptMessageReply* reply) : reply_(webkit_script_message_reply_ref(reply)) {}
  ChannelAnswer(const ChannelAnswer&) = delete;
  ChannelAnswer& operator=(const ChannelAnswer&) = delete;
  ~ChannelAnswer() { refuse(); }

  void send(bool ok, std::string_view json) { finish(channel_answer(ok, json)); }
  void refuse() { finish(kChannelRefusal); }
  void finish(const std::string& text) {
    if (!reply_) return;
    // The engine reads the text as UTF-8 and would drop one that is not (every answer is JSON we wrote).
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
      webkit_script_message_reply_return_error_message(reply_.get(), text.c_str());
    } else {
      support::GCharPtr valid(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
      webkit_script_message_reply_return_error_message(reply_.get(), valid.get());
    }
    reply_.reset();
  }

 private:
  ScriptMessageReplyPtr reply_;
};

Bridge::Bridge(const PermissionTable& permissions, Windows& windows, Events& events, Dispatch dispatch)
    : permissions_(permissions), windows_(windows), events_(events), dispatch_(std::move(dispatch)) {}

void Bridge::handle(WebKitURISchemeRequest* request) {
  // Whatever escapes a call (here or in a command's handler) ends it with a fixed refusal, never the program.
  support::guard_void(
      "the command bridge", [&] { handle_request(request); },
      [&] {
        if (!answered(request)) refuse(request, 500, kHostFailure);
      });
}

void Bridge::handle_request(WebKitURISchemeRequest* request) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  const std::string origin = header(headers, "Origin");
  const std::string content_type = header(headers, "Content-Type");
  auto admission = admit(permissions_, {path ? path : "", windows_.label_of(view), origin, method ? method : "",
                                        content_type, lower_case_headers(headers),
                                        [request](std::size_t limit) { return read_body(request, limit); }});
  if (const auto* refused = std::get_if<CallRefusal>(&admission)) {
    reply(request, refused->status, support::json_string_text(refused->text), refused->page_may_read() ? origin : "");
    return;
  }
  if (std::holds_alternative<Preflight>(admission)) {
    reply(request, 204, "", origin, true);
    return;
  }
  Responder responder(on_main_thread([request = hold(request), origin](bool ok, const std::string& json) {
    reply(request.get(), ok ? 200 : 400, json, origin);
  }));
  run(std::move(std::get<Invocation>(admission)), view, responder);
}

void Bridge::run(Invocation&& call, WebKitWebView* view, Responder& responder) {
  if (handle_events(call, view, responder)) return;
  const std::string command = call.command;
  if (!dispatch_(std::move(call), responder)) responder.reject("command " + command + " not found");
}

void Bridge::handle_message(WebKitWebView* view, const std::string& message, WebKitScriptMessageReply* reply) {
  auto answer = std::make_shared<ChannelAnswer>(reply);
  support::guard_void(
      "the command bridge", [&] { handle_message_now(view, message, answer); }, [&] { answer->refuse(); });
}

void Bridge::handle_message_now(WebKitWebView* view, const std::string& message,
                                const std::shared_ptr<ChannelAnswer>& answer) {
  const auto parts = channel_message(message);
  if (parts && parts->path == kChannelEventsPath) {
    wait_for_events(view, std::string(parts->origin), answer);
    return;
  }
  if (!parts) {
    answer->refuse();
    return;
  }
  auto admission = admit(permissions_, {parts->path, windows_.label_of(view), parts->origin, std::nullopt, "", {},
                                        [body = parts->body](std::size_t) { return std::string(body); }});
  if (const auto* refused = std::get_if<CallRefusal>(&admission)) {
    if (refused->page_may_read()) {
      answer->send(false, support::json_string_text(refused->text));
    } else {
      answer->refuse();
    }
    return;
  }
  Responder responder(on_main_thread([answer](bool ok, const std::string& json) { answer->send(ok, json); }));
  run(std::move(std::get<Invocation>(admission)), view, responder);
}

void Bridge::wait_for_events(WebKitWebView* view, const std::string& origin,
                             const std::shared_ptr<ChannelAnswer>& answer) {
  // Events reach only pages that listened, and only while the page that waits is of the listener's origin.
  if (!windows_.label_of(view) || origin.empty() || origin == "null") {
    answer->refuse();
    return;
  }
  events_.wait(view, origin, [answer](const std::string& batch) {
    if (batch.empty()) {
      answer->refuse();
    } else {
      answer->finish(batch);
    }
  });
}

bool Bridge::handle_events(const Invocation& call, WebKitWebView* view, Responder& responder) {
  const bool listen = call.command == kListenCommand;
  if (!listen && call.command != kUnlistenCommand) return false;
  std::string event;
  try {
    event = string_argument(call, "event");
  } catch (const ArgumentError& error) {
    responder.reject(error.text);
    return true;
  }
  if (listen) {
    if (std::string refused = events_.listen(view, call.origin, event); !refused.empty()) {
      responder.reject(refused);
      return true;
    }
  } else {
    events_.unlisten(view, event);
  }
  responder.resolve(nullptr);
  return true;
}

}  // namespace platform
