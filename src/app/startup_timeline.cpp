/*
 * Logs the main window's first contentful paint on the debug log. note_first_paint connects to
 * load-changed only when debug messages would be written. At the first commit the handler
 * disconnects itself and runs a script in a named world of its own, which waits for the paint
 * entry. on_first_paint then receives the result with a copy of the page's address as its data.
 */
#include "app/startup_timeline.h"

#include "support/callback_guard.h"
#include "support/glib_owners.h"

#include <glib.h>

namespace app {
namespace {

// Resolves to the first contentful paint's moment (ms since the epoch) once the page has painted. Runs in a world
// of its own, where the page's scripts cannot change what it reads.
constexpr const char* kFirstPaintScript = R"(
  return await new Promise(resolve => new PerformanceObserver((entries, observer) => {
    const paint = entries.getEntries().find(entry => entry.name === "first-contentful-paint");
    if (!paint) return;
    observer.disconnect();
    resolve(performance.timeOrigin + paint.startTime);
  }).observe({type: "paint", buffered: true}));)";

void on_first_paint(GObject* source, GAsyncResult* result, gpointer data) {
  // Takes ownership of the address copied for the call, so it is freed on every return, the early
  // one included.
  support::GCharPtr address(static_cast<char*>(data));
  support::GErrorOut error;
  auto value = support::adopt(
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, error.out()));
  // An error or a result that is not a number logs nothing.
  if (!value || !jsc_value_is_number(value.get())) return;
  const double painted = jsc_value_to_double(value.get());
  // The value is in milliseconds, so dividing by 1000 gives seconds: 1234.5 ms is logged as 1.235.
  g_debug("start-up: first paint of %s at %.3f s since the epoch", address.get(), painted / 1000.0);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  // Only the first commit is timed; later loads of the same view are not.
  g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(support::guarded<&on_load_changed>), nullptr);
  const char* address = webkit_web_view_get_uri(view);
  g_debug("start-up: first page committed");
  // The length -1 marks the script as nul-terminated. The address is duplicated because the
  // callback runs later; a view without one passes an empty string.
  webkit_web_view_call_async_javascript_function(view, kFirstPaintScript, -1, nullptr, "velmora-timeline", nullptr,
                                                 nullptr, support::guarded<&on_first_paint>,
                                                 g_strdup(address ? address : ""));
}

}  // namespace

void note_first_paint(WebKitWebView* view) {
  // Skipping the connection when debug output would be dropped is what makes this cost nothing
  // with the log off.
  if (g_log_writer_default_would_drop(G_LOG_LEVEL_DEBUG, G_LOG_DOMAIN)) return;
  g_signal_connect(view, "load-changed", G_CALLBACK(support::guarded<&on_load_changed>), nullptr);
}

}  // namespace app
