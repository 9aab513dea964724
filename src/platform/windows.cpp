/*
 * Keeps a map from label to GTK window, each window holding one web view built by the injected
 * factory, and runs the hooks registered for view creation and destruction. create builds and
 * wires the window, records its entry, runs the creation hooks and only then loads the page. A
 * close request only hides a window. The entry leaves the map only on the window's destroy signal,
 * found through the label stored on the window. Committed page loads across all windows take
 * numbers from one shared counter.
 */
#include "platform/windows.h"

#include "support/callback_guard.h"

namespace platform {
namespace {

// The same colour goes into a CSS rule on the window and onto the web view, so the window and the
// page area show one colour before the page paints its own.
void paint_background(GtkWindow* window, WebKitWebView* view, const GdkRGBA& colour) {
  support::GCharPtr css_colour(gdk_rgba_to_string(&colour));
  const std::string css = std::string("window { background-color: ") + css_colour.get() + "; }";
  auto provider = support::adopt(gtk_css_provider_new());
  gtk_css_provider_load_from_data(provider.get(), css.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window)), GTK_STYLE_PROVIDER(provider.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  webkit_web_view_set_background_color(view, &colour);
}

// Centres on the primary monitor (the first one when the display names none).
void centre_on_primary_monitor(GtkWindow* window, int width, int height) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) {
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    return;
  }
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  // The requested default size is used, not the window's real size: with a work area at x 0 and
  // width 1920 and a width of 800, x is 0 + (1920 - 800) / 2 = 560.
  gtk_window_move(window, area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
}

}  // namespace

Windows::Windows(MakeView make_view, GtkApplication* application)
    : make_view_(std::move(make_view)), application_(application) {}

WebViewWindow* Windows::create(const WindowSettings& settings) {
  // A taken label returns null and leaves the existing window as it is; so does a missing factory,
  // which keeps the map empty.
  if (windows_.count(settings.label) || !make_view_) return nullptr;
  GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  WebKitWebView* view = make_view_(settings.background_audio);

  gtk_window_set_title(window, settings.title.c_str());
  gtk_window_set_default_size(window, settings.width, settings.height);
  // The minimum applies to the inner (content) size, so it is set on the web view itself.
  gtk_widget_set_size_request(GTK_WIDGET(view), settings.min_width, settings.min_height);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  paint_background(window, view, settings.background);
  if (settings.centred) centre_on_primary_monitor(window, settings.width, settings.height);
  if (application_) gtk_application_add_window(application_, window);

  g_signal_connect(window, "delete-event", G_CALLBACK(hide_on_close), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(support::guarded<&Windows::forget_window>), this);
  g_signal_connect(view, "load-changed", G_CALLBACK(support::guarded<&Windows::number_page_load>), this);
  // The label lives on the window itself so forget_window can find the map entry from the widget
  // alone; g_free releases this copy when the window goes.
  g_object_set_data_full(G_OBJECT(window), "velmora-label", g_strdup(settings.label.c_str()), g_free);

  // The returned pointer points into the std::map node, which stays valid until forget_window
  // erases that entry.
  auto& entry = windows_[settings.label];
  entry = WebViewWindow{settings.label, window, view};
  // Hooks run before the load below, so rules they install apply to the very first page.
  for (auto& hook : view_hooks_) hook(entry);

  gtk_widget_show(GTK_WIDGET(view));
  if (settings.visible) gtk_widget_show(GTK_WIDGET(window));
  webkit_web_view_load_uri(view, settings.url.c_str());
  return &entry;
}

void Windows::number_page_load(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  // Only a commit counts. Commits in A, then B, then A give A the number 3 and B the number 2.
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto* windows = static_cast<Windows*>(self);
  // The map is keyed by label, so finding the view takes a scan of every entry.
  for (auto& [label, entry] : windows->windows_) {
    if (entry.view == view) entry.page_load = ++windows->last_page_load_;
  }
}

WebViewWindow* Windows::find(std::string_view label) {
  auto found = windows_.find(label);
  return found == windows_.end() ? nullptr : &found->second;
}

std::optional<std::string> Windows::label_of(WebKitWebView* view) const {
  if (!view) return std::nullopt;
  for (const auto& [label, entry] : windows_) {
    if (entry.view == view) return label;
  }
  return std::nullopt;
}

void Windows::destroy(std::string_view label) {
  // The entry is not erased here; the destroy signal reaches forget_window, which erases it and
  // runs the destroy hooks.
  if (auto* entry = find(label)) gtk_widget_destroy(GTK_WIDGET(entry->window));
}

void Windows::bring_to_front(std::string_view label, const std::string& startup_id) {
  auto* entry = find(label);
  if (!entry) return;
  // An empty id leaves the window's startup id as it was.
  if (!startup_id.empty()) gtk_window_set_startup_id(entry->window, startup_id.c_str());
  gtk_window_deiconify(entry->window);
  gtk_widget_show(GTK_WIDGET(entry->window));
  gtk_window_present_with_time(entry->window, GDK_CURRENT_TIME);
}

gboolean Windows::hide_on_close(GtkWidget* window, GdkEvent*, gpointer) {
  gtk_widget_hide(window);
  return TRUE;  // the close is cancelled: the window, its view and its page live on
}

void Windows::forget_window(GtkWidget* window, gpointer self) {
  auto* windows = static_cast<Windows*>(self);
  const char* label = static_cast<const char*>(g_object_get_data(G_OBJECT(window), "velmora-label"));
  // A window without the stored label is looked up as the empty string.
  auto found = windows->windows_.find(std::string_view(label ? label : ""));
  if (found == windows->windows_.end()) return;
  // The view is copied out before erasing, since the hooks need it after the entry is gone.
  WebKitWebView* view = found->second.view;
  windows->windows_.erase(found);
  for (auto& hook : windows->destroy_hooks_) hook(view);
}

}  // namespace platform
