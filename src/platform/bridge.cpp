#include "platform/bridge.h"

#include "platform/main_thread.h"

#include <libsoup/soup.h>

#include <memory>

namespace platform {
namespace {

using RequestRef = std::shared_ptr<WebKitURISchemeRequest>;

RequestRef hold(WebKitURISchemeRequest* request) {
  return RequestRef(static_cast<WebKitURISchemeRequest*>(g_object_ref(request)), g_object_unref);
}

std::string header(SoupMessageHeaders* headers, const char* name) {
  const char* value = headers ? soup_message_headers_get_one(headers, name) : nullptr;
  return value ? value : "";
}

// Finishes the request with a JSON body; `origin` is echoed back exactly when the call was let through.
void reply(WebKitURISchemeRequest* request, guint status, const std::string& json, const std::string& origin,
           bool preflight = false) {
  auto stream = support::adopt(
      g_memory_input_stream_new_from_data(g_memdup2(json.data(), json.size()), static_cast<gssize>(json.size()), g_free));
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
    soup_message_headers_append(headers, "Access-Control-Allow-Headers", "content-type, x-velmora-stream, x-velmora-rate");
    soup_message_headers_append(headers, "Access-Control-Max-Age", "600");
  }
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void refuse(WebKitURISchemeRequest* request, guint status, const std::string& text) {
  reply(request, status, nlohmann::ordered_json(text).dump(), "");
}

std::string read_body(WebKitURISchemeRequest* request) {
  auto stream = support::adopt(webkit_uri_scheme_request_get_http_body(request));
  std::string body;
  if (!stream) return body;
  char chunk[65536];
  for (;;) {
    gsize read = 0;
    if (!g_input_stream_read_all(stream.get(), chunk, sizeof chunk, &read, nullptr, nullptr)) break;
    body.append(chunk, read);
    if (read < sizeof chunk) break;
  }
  return body;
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

std::string command_of(WebKitURISchemeRequest* request) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (!path || *path != '/') return "";
  support::GCharPtr name(g_uri_unescape_string(path + 1, nullptr));
  return name ? name.get() : "";
}

}  // namespace

Bridge::Bridge(const PermissionTable& permissions, Windows& windows, Events& events, Dispatch dispatch)
    : permissions_(permissions), windows_(windows), events_(events), dispatch_(std::move(dispatch)) {}

void Bridge::handle(WebKitURISchemeRequest* request) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  const auto label = windows_.label_of(view);
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const std::string origin = header(headers, "Origin");
  const std::string command = command_of(request);
  const std::string method = webkit_uri_scheme_request_get_http_method(request)
                                 ? webkit_uri_scheme_request_get_http_method(request) : "";

  // Nothing runs, and nothing is said to the page, unless this window and this page origin hold the command.
  if (!label || origin.empty() || origin == "null" || !permissions_.allows(*label, origin, command)) {
    refuse(request, 403, "command " + command + " not allowed on window " + label.value_or("(none)") +
                             " for origin " + (origin.empty() ? "(none)" : origin));
    return;
  }
  if (method == "OPTIONS") {
    reply(request, 204, "", origin, true);
    return;
  }
  if (method != "POST") {
    refuse(request, 405, "command " + command + " must be called with POST");
    return;
  }

  Invocation call;
  call.command = command;
  call.window_label = *label;
  call.origin = origin;
  std::string body = read_body(request);
  if (header(headers, "Content-Type") == "application/octet-stream") {
    call.raw = true;
    call.body = std::move(body);
    call.headers = lower_case_headers(headers);
  } else {
    call.args = nlohmann::ordered_json::parse(body.empty() ? "{}" : body, nullptr, false);
    if (!call.args.is_object()) {
      reply(request, 400, nlohmann::ordered_json("invalid args for command " + command + ": not a JSON object").dump(),
            origin);
      return;
    }
  }

  // Replies are finished on the main thread: at once when the handler answers there, otherwise posted.
  Responder responder([request = hold(request), origin](bool ok, const std::string& json) {
    if (g_main_context_is_owner(g_main_context_default())) {
      reply(request.get(), ok ? 200 : 400, json, origin);
      return;
    }
    post_to_main([request, origin, ok, json] { reply(request.get(), ok ? 200 : 400, json, origin); });
  });
  if (handle_events(call, view, responder)) return;
  const std::string name = call.command;
  if (!dispatch_(std::move(call), responder)) responder.reject("command " + name + " not found");
}

bool Bridge::handle_events(const Invocation& call, WebKitWebView* view, Responder& responder) {
  const bool listen = call.command == kListenCommand;
  if (!listen && call.command != kUnlistenCommand) return false;
  auto event = call.args.find("event");
  if (event == call.args.end() || !event->is_string()) {
    responder.reject("invalid args `event` for command `" + call.command +
                     (event == call.args.end() ? "`: missing required key" : "`: expected a string"));
    return true;
  }
  if (listen) {
    events_.listen(view, call.origin, event->get<std::string>());
  } else {
    events_.unlisten(view, event->get<std::string>());
  }
  responder.resolve(nullptr);
  return true;
}

}  // namespace platform
