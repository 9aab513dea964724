#include "obs/commands.h"

#include "obs/obs_settings.h"
#include "obs/obs_sockets.h"
#include "platform/windows.h"
#include "shell/arguments.h"
#include "support/callback_guard.h"

#include <memory>

namespace obs {
namespace {

using platform::Invocation;
using platform::Responder;
using shell::Host;
using shell::id_argument;
using shell::required_record;
using shell::string_argument;

// The page loads of the windows' views, numbered for the socket places (socket_places.h): each load a view
// commits gets the next number of the run, so a later load of any view has a larger number. A view is numbered
// from the first OBS call of its window on; the number lives on the view and goes with it. Main thread only.
constexpr const char* kPageLoadKey = "velmora-obs-page-load";
obs::PageLoad last_page_load = 0;

void on_view_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer load) {
  support::guard_void("numbering a page load", [&] {
    if (event == WEBKIT_LOAD_COMMITTED) *static_cast<obs::PageLoad*>(load) = ++last_page_load;
  });
}

// The page load of the window that made `call`; 0 where the host has no windows (tests of pure handlers).
obs::PageLoad page_load_of(const Invocation& call, Host& host) {
  if (!host.windows) return 0;
  const platform::WebViewWindow* window = host.windows->find(call.window_label);
  if (!window || !window->view) return 0;
  auto* load = static_cast<obs::PageLoad*>(g_object_get_data(G_OBJECT(window->view), kPageLoadKey));
  if (!load) {
    load = new obs::PageLoad(++last_page_load);
    g_object_set_data_full(G_OBJECT(window->view), kPageLoadKey, load,
                           [](gpointer data) { delete static_cast<obs::PageLoad*>(data); });
    // Disconnected when the view goes, before its data.
    g_signal_connect(window->view, "load-changed", G_CALLBACK(on_view_load_changed), load);
  }
  return *load;
}

void run_obs_settings(const Invocation&, Responder& responder, Host&) { responder.resolve(obs::obs_settings()); }

void run_obs_open(const Invocation& call, Responder& responder, Host& host) {
  auto sockets = required_record<obs::ObsSockets>(host.records, call, "ObsSockets");
  std::string url = string_argument(call, "url");
  std::string protocol = string_argument(call, "protocol");
  // The reply goes out when the connection attempt ends; the events of the socket go to the calling window.
  auto pending = std::make_shared<platform::Responder>(std::move(responder));
  sockets->open(
      std::move(url), std::move(protocol), call.window_label,
      [pending](obs::ObsSockets::OpenResult result) {
        if (const auto* id = std::get_if<uint32_t>(&result)) {
          pending->resolve(*id);
        } else {
          pending->reject(std::get<std::string>(result));
        }
      },
      page_load_of(call, host));
}

void run_obs_send(const Invocation& call, Responder& responder, Host& host) {
  auto sockets = required_record<obs::ObsSockets>(host.records, call, "ObsSockets");
  const uint32_t id = id_argument(call, "id");
  std::string data = string_argument(call, "data");
  if (auto error = sockets->send(id, std::move(data), page_load_of(call, host))) {
    responder.reject(*error);
  } else {
    responder.resolve(nullptr);
  }
}

void run_obs_close(const Invocation& call, Responder& responder, Host& host) {
  auto sockets = required_record<obs::ObsSockets>(host.records, call, "ObsSockets");
  sockets->close(id_argument(call, "id"), page_load_of(call, host));
  responder.resolve(nullptr);
}

}  // namespace

void register_commands(shell::CommandTable& table) {
  table.add("obs_settings", run_obs_settings, {shell::kDashboardCapability});
  table.add("obs_open", run_obs_open, {shell::kDashboardCapability});
  table.add("obs_send", run_obs_send, {shell::kDashboardCapability});
  table.add("obs_close", run_obs_close, {shell::kDashboardCapability});
}

}  // namespace obs
