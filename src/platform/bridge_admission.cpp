#include "platform/bridge_admission.h"

#include "platform/bridge_request.h"

#include <utility>

namespace platform {
namespace {

// The arguments (JSON) or body and headers (raw) of a call whose caller and method are admitted.
Admission with_body(Invocation call, CallRequest& request) {
  if (is_raw_content_type(request.content_type)) {
    // One byte past the raw limit at most: the command then answers "size" without the rest being read.
    call.raw = true;
    call.body = request.read_body(kMaxRawBody);
    call.headers = std::move(request.headers);
    return call;
  }
  auto args = json_call_arguments(call.command, request.read_body(kMaxJsonBody));
  if (auto* refused = std::get_if<BodyRefusal>(&args)) {
    return CallRefusal{RefusalStage::body, refused->status, std::move(refused->text)};
  }
  call.args = std::move(std::get<nlohmann::ordered_json>(args));
  return call;
}

}  // namespace

std::optional<std::string> grant_refusal(const PermissionTable& permissions,
                                         const std::optional<std::string>& window_label, std::string_view origin,
                                         const std::string& command) {
  if (window_label && !origin.empty() && origin != "null" && permissions.allows(*window_label, origin, command)) {
    return std::nullopt;
  }
  return "command " + command + " not allowed on window " + window_label.value_or("(none)") + " for origin " +
         (origin.empty() ? std::string("(none)") : std::string(origin));
}

Admission admit(const PermissionTable& permissions, CallRequest request) {
  // A name outside the grammar is refused before anything is made from it.
  const auto name = command_from_path(request.path);
  if (!name) return CallRefusal{RefusalStage::name, 400, kNotACommandName};
  // Nothing runs, and nothing is said to the page, unless this window and this page origin hold the command.
  if (auto refused = grant_refusal(permissions, request.window_label, request.origin, *name)) {
    return CallRefusal{RefusalStage::grant, 403, std::move(*refused)};
  }
  if (request.method && *request.method == "OPTIONS") return Preflight{};
  if (request.method && *request.method != "POST") {
    return CallRefusal{RefusalStage::method, 405, "command " + *name + " must be called with POST"};
  }
  Invocation call;
  call.command = *name;
  call.window_label = *request.window_label;
  call.origin = std::string(request.origin);
  return with_body(std::move(call), request);
}

}  // namespace platform
