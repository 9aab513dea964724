/*
 * Turns WebKit's policy and load-failure signals into plain NavigationRequest and ArrivedResponse
 * records, asks the window's rules, and carries out the LoadStep they return.
 * install_navigation_rules moves the rules into one shared_ptr and gives each connected handler
 * its own heap copy of it, so the rules outlive every handler that can still call them. An empty
 * rule, or a step of proceed or keep_default, leaves the decision to the engine's default.
 */
#include "platform/navigation_rules.h"

#include "platform/link_opening.h"
#include "support/callback_guard.h"

#include <webkit2/webkit2.h>

#include <memory>

namespace platform {
namespace {

using SharedRules = std::shared_ptr<const NavigationRules>;

// Serves both navigation-action and new-window decisions, which share the navigation policy type;
// a null URI becomes "", and each modifier flag is true when either of its two keys is held.
NavigationRequest request_of(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  NavigationRequest request;
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  request.address = uri ? uri : "";
  request.new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  request.link_click = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  request.user_gesture = webkit_navigation_action_is_user_gesture(action);
  request.mouse_button = webkit_navigation_action_get_mouse_button(action);
  const unsigned modifiers = webkit_navigation_action_get_modifiers(action);
  request.ctrl_or_shift = modifiers & (GDK_CONTROL_MASK | GDK_SHIFT_MASK);
  request.meta_or_alt = modifiers & (GDK_META_MASK | GDK_MOD1_MASK);
  return request;
}

// main_frame is read first, so a decision without a response or without headers still reports it,
// with an empty address or an empty header list.
ArrivedResponse response_of(WebKitPolicyDecision* decision) {
  auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  ArrivedResponse arrived;
  arrived.main_frame = webkit_response_policy_decision_is_main_frame_main_resource(response_decision);
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(response_decision);
  if (!response) return arrived;
  const char* uri = webkit_uri_response_get_uri(response);
  arrived.address = uri ? uri : "";
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  if (!headers) return arrived;
  // The joined form comes first: headers "attachment" and "inline" give {"attachment, inline",
  // "attachment", "inline"}, and a single header appears twice.
  if (const char* joined = soup_message_headers_get_list(headers, "Content-Disposition")) {
    arrived.content_disposition.emplace_back(joined);
  }
  SoupMessageHeadersIter iter;
  soup_message_headers_iter_init(&iter, headers);
  const char* name = nullptr;
  const char* value = nullptr;
  while (soup_message_headers_iter_next(&iter, &name, &value)) {
    if (g_ascii_strcasecmp(name, "Content-Disposition") == 0) arrived.content_disposition.emplace_back(value);
  }
  return arrived;
}

// Returns whether the step was handled here (the engine's default otherwise).
gboolean apply(const LoadStep& step, WebKitPolicyDecision* decision) {
  switch (step.action) {
    case LoadAction::stop_and_open:
      // The engine is told to ignore before the browser is asked to open the address; whether
      // opening succeeded is not looked at.
      webkit_policy_decision_ignore(decision);
      open_with_default_handler(step.address_to_open);
      return TRUE;
    case LoadAction::stop:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    // FALSE leaves the decision to the engine, so proceed and keep_default act alike here.
    case LoadAction::proceed:
    case LoadAction::keep_default:
      return FALSE;
  }
  return FALSE;
}

gboolean decide(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, const NavigationRules& rules) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      if (!rules.navigation) return FALSE;
      return apply(rules.navigation(request_of(decision, type)), decision);
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      if (!rules.response) return FALSE;
      const ArrivedResponse response = response_of(decision);
      const LoadStep step = rules.response(response);
      if (step.action == LoadAction::stop || step.action == LoadAction::stop_and_open) {
        g_debug(response.main_frame ? "a page load was stopped at its response: this window does not show its address"
                                    : "a frame's load was stopped at its response");
      }
      return apply(step, decision);
    }
  }
  return FALSE;
}

// A decision that fails on the way stops the navigation rather than letting the engine's default allow it.
gboolean decide_or_stop(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer rules) {
  // rules is the SharedRules heap copy made by connect_with_rules, hence the double dereference;
  // when decide throws, the guard returns TRUE and the decision is ignored.
  return support::guard(
      "a navigation decision", [&] { return decide(decision, type, **static_cast<SharedRules*>(rules)); }, TRUE,
      [&] { webkit_policy_decision_ignore(decision); });
}

// Stopped by a policy decision (ours) or cancelled, rather than failed on the way.
bool stopped_on_purpose(const GError* error) {
  return g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
         g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED);
}

// Only the main frame's failures reach this signal.
gboolean load_failed(WebKitWebView*, WebKitLoadEvent, const char* uri, GError* error, gpointer rules) {
  const NavigationRules& own = **static_cast<SharedRules*>(rules);
  // failure is known to be non-empty: this handler is only connected when that rule is set.
  const LoadStep step = own.failure(uri ? uri : "", stopped_on_purpose(error));
  if (step.action == LoadAction::stop_and_open) open_with_default_handler(step.address_to_open);
  // TRUE marks the failure handled, keeping the engine's error page away, so proceed, stop and
  // stop_and_open all suppress it; only keep_default lets it show.
  return step.action != LoadAction::keep_default;
}

// window.open and links that ask for a new window open nothing.
GtkWidget* refuse_new_view(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// Each handler holds the rules: they live as long as the last handler connected with them.
void connect_with_rules(WebKitWebView* view, const char* signal, GCallback handler, const SharedRules& rules) {
  // The destroy notify deletes the heap copy when the handler is disconnected, as when the view is
  // finalised, releasing that handler's share of the rules.
  g_signal_connect_data(
      view, signal, handler, new SharedRules(rules),
      [](gpointer data, GClosure*) { delete static_cast<SharedRules*>(data); }, GConnectFlags{});
}

}  // namespace

void install_navigation_rules(WebKitWebView* view, NavigationRules rules) {
  auto shared = std::make_shared<const NavigationRules>(std::move(rules));
  connect_with_rules(view, "decide-policy", G_CALLBACK(support::guarded<&decide_or_stop>), shared);
  // load-failed is connected only when a failure rule exists, so without one the engine's own
  // failure handling is untouched.
  if (shared->failure) connect_with_rules(view, "load-failed", G_CALLBACK(support::guarded<&load_failed>), shared);
  // No rules are passed: refuse_new_view returns nullptr, so no new view is ever created.
  g_signal_connect(view, "create", G_CALLBACK(refuse_new_view), nullptr);
}

}  // namespace platform
