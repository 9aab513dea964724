#include "app/recovery.h"

#include "app/crash_loop.h"
#include "app/hang_watch.h"
#include "app/main_window.h"
#include "platform/web_engine.h"
#include "support/callback_guard.h"

#include <map>
#include <memory>

namespace app {
namespace {

// A page that keeps dying is reloaded this long after its last end, once the crash-loop brake has tripped.
// (The main window does not wait: its start page shows the offline state and retries on its own.)
constexpr guint kCrashLoopPauseSeconds = 60;

struct Recovery {
  platform::Windows& windows;
  platform::Events& events;
  std::map<std::string, CrashLoopBrake, std::less<>> brakes;  // per window label
};

// A load to start on the main loop, for a window found again by its label then (it may be gone by then).
struct PendingLoad {
  Recovery* recovery;
  std::string label;
  std::string address;
};

gboolean run_pending_load(gpointer data) {
  const auto& load = *static_cast<PendingLoad*>(data);
  if (auto* window = load.recovery->windows.find(load.label))
    webkit_web_view_load_uri(window->view, load.address.c_str());
  return G_SOURCE_REMOVE;
}

void load_later(Recovery& recovery, std::string label, std::string address, guint delay_seconds) {
  auto* load = new PendingLoad{&recovery, std::move(label), std::move(address)};
  const GDestroyNotify free_load = [](gpointer data) { delete static_cast<PendingLoad*>(data); };
  if (delay_seconds == 0) {
    g_idle_add_full(G_PRIORITY_DEFAULT, support::guarded<&run_pending_load>, load, free_load);
  } else {
    g_timeout_add_seconds_full(G_PRIORITY_DEFAULT, delay_seconds, support::guarded<&run_pending_load>, load, free_load);
  }
}

const char* reason_text(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "exceeded its memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      return "was ended by the program";
  }
  return "ended";
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto& recovery = *static_cast<Recovery*>(data);
  const auto label = recovery.windows.label_of(view);
  if (!label) return;
  recovery.events.page_changed(view);  // the dead page's listeners go with it
  // A page the hang watch ended (the only ends the program asks for) is reloaded at once: the hang watch paces
  // those itself, giving a page that hangs again longer each time (HangBackoff). Crashes and memory kills count
  // towards the crash-loop brake.
  const bool at_once = reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API ||
                       recovery.brakes[*label].record_end(CrashLoopBrake::Clock::now());
  if (*label == commands::kMainLabel) {
    g_debug("web process of window \"%s\" %s: %s", label->c_str(), reason_text(reason),
            at_once ? "reloading the start page" : "ended again and again, showing the start page offline");
    load_later(recovery, *label, at_once ? platform::kStartPageUrl : kOfflineStartPageUrl, 0);
    return;
  }
  const char* address = webkit_web_view_get_uri(view);
  if (!address || !*address) return;
  g_debug("web process of window \"%s\" %s: reloading its page%s", label->c_str(), reason_text(reason),
          at_once ? "" : " in a minute");
  load_later(recovery, *label, address, at_once ? 0 : kCrashLoopPauseSeconds);
}

// Runs after the navigation handler's own load-failed handler, which keeps the default for allowed addresses.
gboolean on_main_load_failed(WebKitWebView* view, WebKitLoadEvent, const char* address, GError* error, gpointer data) {
  if (!failed_on_the_network(error)) return FALSE;
  if (address && g_str_has_prefix(address, platform::kAppScheme)) return FALSE;  // our own pages never fail so
  auto& recovery = *static_cast<Recovery*>(data);
  const auto label = recovery.windows.label_of(view);
  if (!label) return FALSE;
  // The address is not logged: it may carry a sign-in ticket.
  g_debug("window \"%s\": a page load failed on the network (%s %d), showing the start page offline", label->c_str(),
          g_quark_to_string(error->domain), error->code);
  load_later(recovery, *label, kOfflineStartPageUrl, 0);
  return TRUE;  // no error page
}

}  // namespace

bool failed_on_the_network(const GError* error) {
  if (!error) return false;
  if (error->domain == WEBKIT_POLICY_ERROR || error->domain == WEBKIT_PLUGIN_ERROR ||
      error->domain == WEBKIT_DOWNLOAD_ERROR) {
    return false;
  }
  if (error->domain == WEBKIT_NETWORK_ERROR) {
    return error->code != WEBKIT_NETWORK_ERROR_CANCELLED && error->code != WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL &&
           error->code != WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST;
  }
  return !g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
}

void install_recovery(platform::Windows& windows, platform::Events& events) {
  // Lives as long as the windows do: for the life of the program.
  auto* recovery = new Recovery{windows, events, {}};
  windows.on_view_created([recovery](const platform::WebViewWindow& window) {
    g_signal_connect(window.view, "web-process-terminated", G_CALLBACK(support::guarded<&on_web_process_terminated>),
                     recovery);
    if (window.label == commands::kMainLabel) {
      g_signal_connect(window.view, "load-failed", G_CALLBACK(support::guarded<&on_main_load_failed>), recovery);
    }
  });
  install_hang_watch(windows);
}

}  // namespace app
