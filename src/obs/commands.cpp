/*
 * Registers the relay's four commands under the dashboard capability and adapts each call to
 * ObsSockets. Arguments are decoded first, and each socket operation is tagged with the calling
 * window's page load. Opening answers later from the socket's callback; sending answers with the
 * socket's error or null; closing always answers null.
 */
#include "obs/commands.h"

#include "commands/arguments.h"
#include "obs/obs_settings.h"
#include "obs/obs_sockets.h"
#include "platform/windows.h"

#include <memory>

namespace obs {
namespace {

using commands::id_argument;
using commands::string_argument;
using platform::Invocation;
using platform::Responder;

// The page the calling window shows; 0 when that window is gone.
obs::PageLoad page_load_of(const Invocation& call, platform::Windows& windows) {
  const platform::WebViewWindow* window = windows.find(call.window_label);
  return window ? window->page_load : 0;
}

void run_obs_open(const Invocation& call, Responder& responder, ObsSockets& sockets, platform::Windows& windows) {
  // Both arguments are decoded before the responder is moved, so a decoding error can still be
  // answered through it by dispatch.
  std::string url = string_argument(call, "url");
  std::string protocol = string_argument(call, "protocol");
  // The reply goes out when the connection attempt ends; the events of the socket go to the calling window.
  auto pending = std::make_shared<platform::Responder>(std::move(responder));
  sockets.open(
      std::move(url), std::move(protocol), call.window_label,
      [pending](obs::ObsSockets::OpenResult result) {
        // The result holds either the new socket's id or the error text.
        if (const auto* id = std::get_if<uint32_t>(&result)) {
          pending->resolve(*id);
        } else {
          pending->reject(std::get<std::string>(result));
        }
      },
      page_load_of(call, windows));
}

void run_obs_send(const Invocation& call, Responder& responder, ObsSockets& sockets, platform::Windows& windows) {
  const uint32_t id = id_argument(call, "id");
  std::string data = string_argument(call, "data");
  if (auto error = sockets.send(id, std::move(data), page_load_of(call, windows))) {
    responder.reject(*error);
  } else {
    responder.resolve(nullptr);
  }
}

void run_obs_close(const Invocation& call, Responder& responder, ObsSockets& sockets, platform::Windows& windows) {
  // Closing resolves null whatever the id, even one that names no socket.
  sockets.close(id_argument(call, "id"), page_load_of(call, windows));
  responder.resolve(nullptr);
}

}  // namespace

void register_commands(commands::CommandTable& table, ObsSockets& sockets, platform::Windows& windows) {
  table.add("obs_settings", [](const Invocation&, Responder& responder) { responder.resolve(obs::obs_settings()); },
            {commands::kDashboardCapability});
  table.add("obs_open", commands::handler_over(run_obs_open, sockets, windows), {commands::kDashboardCapability});
  table.add("obs_send", commands::handler_over(run_obs_send, sockets, windows), {commands::kDashboardCapability});
  table.add("obs_close", commands::handler_over(run_obs_close, sockets, windows), {commands::kDashboardCapability});
}

}  // namespace obs
