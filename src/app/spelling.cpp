/*
 * Chooses the engine's spell-checking languages and turns checking on only if one was kept. The
 * user's locale names become dictionary names and are offered as one list; if the engine keeps
 * none, each English fallback is offered alone, in order, until one is kept. The deferred form
 * connects to the first view's load-changed signal with a reference to the context, and
 * disconnects itself at the first finished load before running the same choice.
 */
#include "app/spelling.h"

#include "app/spelling_languages.h"
#include "support/callback_guard.h"

#include <string>
#include <vector>

namespace app {
namespace {

// Asks the engine for `languages`; it keeps those it has a dictionary for. Returns whether any was kept.
bool try_languages(WebKitWebContext* context, const std::vector<std::string>& languages) {
  if (languages.empty()) return false;
  std::vector<const char*> names;
  for (const auto& language : languages) names.push_back(language.c_str());
  // The engine's setter takes a null-terminated array of C strings; these point into `languages`,
  // which outlives the call.
  names.push_back(nullptr);
  webkit_web_context_set_spell_checking_languages(context, names.data());
  const char* const* loaded = webkit_web_context_get_spell_checking_languages(context);
  // Reading the list back is the only test: languages without a dictionary are not in it.
  return loaded && loaded[0];
}

std::string loaded_languages(WebKitWebContext* context) {
  std::string text;
  const char* const* loaded = webkit_web_context_get_spell_checking_languages(context);
  for (; loaded && *loaded; ++loaded) text += (text.empty() ? "" : " ") + std::string(*loaded);
  return text;
}

void check_spelling_once_loaded(WebKitWebView* view, WebKitLoadEvent event, gpointer context);

}  // namespace

void check_spelling(WebKitWebContext* context) {
  std::vector<std::string> locale_names;
  for (const char* const* name = g_get_language_names(); name && *name; ++name) locale_names.emplace_back(*name);
  bool found = try_languages(context, spelling_languages(locale_names));
  for (const auto& english : kFallbackSpellingLanguages) {
    if (found) break;
    found = try_languages(context, {english});
  }
  webkit_web_context_set_spell_checking_enabled(context, found);
  if (found) {
    g_debug("spell checking in: %s", loaded_languages(context).c_str());
  } else {
    g_debug("spell checking off: no dictionary for the user's languages or English");
  }
}

namespace {

void check_spelling_once_loaded(WebKitWebView* view, WebKitLoadEvent event, gpointer context) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  // Disconnecting must name the same guarded function and data used when connecting; this is what
  // makes the check run once.
  g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(support::guarded<&check_spelling_once_loaded>),
                                       context);
  check_spelling(WEBKIT_WEB_CONTEXT(context));
}

}  // namespace

void check_spelling_after_first_load(WebKitWebContext* context, WebKitWebView* first_view) {
  g_signal_connect_data(first_view, "load-changed", G_CALLBACK(support::guarded<&check_spelling_once_loaded>),
                        g_object_ref(context), [](gpointer data, GClosure*) { g_object_unref(data); },
                        GConnectFlags(0));
}

}  // namespace app
