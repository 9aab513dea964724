#include "app/hang_watch.h"

#include "app/hang_check.h"
#include "support/callback_guard.h"
#include "support/glib_owners.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

namespace app {
namespace {

// The first limit (HangBackoff's base) and how often a window asks its page whether it still answers: a third of
// that base, so that a page is ended at most a tick after its limit.
struct HangTiming {
  std::chrono::seconds base{HangBackoff::kBase};
  guint tick_ms = 10000;
};

HangTiming hang_timing() {
  HangTiming timing;
#ifdef VELMORA_TEST_HOOKS
  // Builds with the test suites only: the end-to-end tests watch several back-off steps in a minute rather than
  // in a quarter of an hour. A production build reads no such variable.
  if (const char* base = g_getenv("VELMORA_TEST_HANG_BASE_SECONDS")) {
    const long seconds = std::strtol(base, nullptr, 10);
    if (seconds >= 1 && seconds <= HangBackoff::kBase.count()) {
      timing.base = std::chrono::seconds(seconds);
      timing.tick_ms = static_cast<guint>(seconds * 1000 / 3);
    }
  }
#endif
  return timing;
}

// A view's hang check, with its timer and the signals that reset it. It goes with its view.
struct HangWatch : std::enable_shared_from_this<HangWatch> {
  WebKitWebView* view = nullptr;  // borrowed: the watch is dropped when the view goes
  std::string label;
  HangCheck check;
  support::GObjectPtr<GCancellable> cancellable{g_cancellable_new()};
  support::AttachedSourcePtr timer;
  support::SignalConnection load_committed, process_ended;
  support::SignalConnection script_dialog, print, file_chooser, colour_chooser, authentication;

  explicit HangWatch(const HangTiming& timing) : check(HangBackoff(timing.base)) {}

  ~HangWatch() { g_cancellable_cancel(cancellable.get()); }
};

// An answer to one question of a watch, which may be gone by the time it comes.
struct PendingAnswer {
  std::weak_ptr<HangWatch> watch;
  std::uint64_t question;
};

void on_answer(GObject* view, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<PendingAnswer> pending(static_cast<PendingAnswer*>(data));
  support::GErrorOut error;  // an error is an answer too: the page's process was there to give it
  webkit_web_view_can_execute_editing_command_finish(WEBKIT_WEB_VIEW(view), result, error.out());
  if (auto watch = pending->watch.lock()) watch->check.answered(pending->question);
}

// The question: whether "Copy" would work now. The page's main thread answers it, as it runs the page's
// scripts, and the answer is a plain flag: asking it wakes no JavaScript engine in this process, whose own
// timers would then keep waking it.
void ask(HangWatch& watch) {
  auto* pending = new PendingAnswer{watch.weak_from_this(), watch.check.question()};
  webkit_web_view_can_execute_editing_command(watch.view, WEBKIT_EDITING_COMMAND_COPY, watch.cancellable.get(),
                                              support::guarded<&on_answer>, pending);
}

gboolean on_hang_tick(gpointer data) {
  // Kept alive through the tick: ending the web process runs other handlers of the view before this returns.
  const auto keep = static_cast<HangWatch*>(data)->shared_from_this();
  HangWatch& watch = *keep;
  switch (watch.check.tick(HangCheck::Clock::now())) {
    case HangCheck::Step::ask:
      ask(watch);
      break;
    case HangCheck::Step::end_web_process:
      // Recovery reloads the window's page when its process has ended. A page that hangs again soon after is
      // given longer before the next end (HangBackoff).
      g_debug("the page of window \"%s\" has not answered for %lld s: ending its web process", watch.label.c_str(),
              static_cast<long long>(
                  std::chrono::duration_cast<std::chrono::seconds>(watch.check.ended_at_limit()).count()));
      webkit_web_view_terminate_web_process(watch.view);
      break;
    case HangCheck::Step::nothing:
      break;
  }
  return G_SOURCE_CONTINUE;
}

void on_hang_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<HangWatch*>(data)->check.restart();
}

void on_hang_process_ended(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
  static_cast<HangWatch*>(data)->check.restart();
}

// What the engine shows the user and waits on: the page is excused until it answers again. Each handler lets
// the engine (or another handler) show it as usual. A script dialog or print holds the page's script until the
// user closes it; a chooser or an authentication does not, and such a page answers the next question at once.
template <typename Request>
gboolean on_waiting_on_user(WebKitWebView*, Request*, gpointer data) {
  static_cast<HangWatch*>(data)->check.waiting_on_user();
  return FALSE;
}

std::shared_ptr<HangWatch> new_hang_watch(const platform::WebViewWindow& window, const HangTiming& timing) {
  auto watch = std::make_shared<HangWatch>(timing);
  watch->view = window.view;
  watch->label = window.label;
  const auto connect = [&](const char* signal, GCallback callback) {
    return support::SignalConnection(window.view, g_signal_connect(window.view, signal, callback, watch.get()));
  };
  watch->load_committed = connect("load-changed", G_CALLBACK(support::guarded<&on_hang_load_changed>));
  watch->process_ended = connect("web-process-terminated", G_CALLBACK(support::guarded<&on_hang_process_ended>));
  watch->script_dialog =
      connect("script-dialog", G_CALLBACK(support::guarded<&on_waiting_on_user<WebKitScriptDialog>>));
  watch->print = connect("print", G_CALLBACK(support::guarded<&on_waiting_on_user<WebKitPrintOperation>>));
  watch->file_chooser =
      connect("run-file-chooser", G_CALLBACK(support::guarded<&on_waiting_on_user<WebKitFileChooserRequest>>));
  watch->colour_chooser =
      connect("run-color-chooser", G_CALLBACK(support::guarded<&on_waiting_on_user<WebKitColorChooserRequest>>));
  watch->authentication =
      connect("authenticate", G_CALLBACK(support::guarded<&on_waiting_on_user<WebKitAuthenticationRequest>>));
  // Whole seconds let GLib wake the program once for several such timers.
  watch->timer.reset(timing.tick_ms % 1000 == 0 ? g_timeout_source_new_seconds(timing.tick_ms / 1000)
                                                : g_timeout_source_new(timing.tick_ms));
  g_source_set_callback(watch->timer.get(), support::guarded<&on_hang_tick>, watch.get(), nullptr);
  g_source_attach(watch->timer.get(), nullptr);
  return watch;
}

}  // namespace

void install_hang_watch(platform::Windows& windows) {
  // Lives as long as the windows do: for the life of the program.
  auto* watches = new std::map<WebKitWebView*, std::shared_ptr<HangWatch>>();
  windows.on_view_created([watches, timing = hang_timing()](const platform::WebViewWindow& window) {
    (*watches)[window.view] = new_hang_watch(window, timing);
  });
  windows.on_view_destroyed([watches](WebKitWebView* view) { watches->erase(view); });
}

}  // namespace app
