/*
 * Connects a web view's policy, load-failure and new-view signals to the navigation decisions. It
 * turns engine objects into plain requests, and the steps that come back into engine calls. One
 * copy of the policy is stored on the view as object data, and every handler reads that copy.
 * Navigation and new-window requests go to on_navigation, and main-frame responses go to
 * on_main_frame_response. Responses of other frames bypass the policy and are only checked for
 * attachments.
 */
#include "shell/navigation_handler.h"

#include "platform/link_opening.h"
#include "shell/download_rules.h"
#include "shell/navigation_decisions.h"
#include "support/callback_guard.h"

namespace shell {
namespace {

NavigationRequest request_of(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  NavigationRequest request;
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // A request without a URI is judged as the empty address.
  request.address = uri ? uri : "";
  request.new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  request.link_click = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  request.user_gesture = webkit_navigation_action_is_user_gesture(action);
  request.mouse_button = webkit_navigation_action_get_mouse_button(action);
  const unsigned modifiers = webkit_navigation_action_get_modifiers(action);
  // A nonzero mask converts to true, so either key of a pair sets the flag.
  request.ctrl_or_shift = modifiers & (GDK_CONTROL_MASK | GDK_SHIFT_MASK);
  request.meta_or_alt = modifiers & (GDK_META_MASK | GDK_MOD1_MASK);
  return request;
}

std::string response_address(WebKitPolicyDecision* decision) {
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(WEBKIT_RESPONSE_POLICY_DECISION(decision));
  const char* uri = response ? webkit_uri_response_get_uri(response) : nullptr;
  return uri ? uri : "";
}

// Returns whether the step was handled here (the web view's default otherwise).
gboolean apply(const LoadStep& step, WebKitPolicyDecision* decision) {
  // For stop_and_open the decision is ignored before the browser is asked to open the address.
  switch (step.action) {
    case LoadAction::stop_and_open:
      webkit_policy_decision_ignore(decision);
      platform::open_with_default_handler(step.address_to_open);
      return TRUE;
    case LoadAction::stop:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    // Returning FALSE leaves the decision to the engine's default handling.
    case LoadAction::proceed:
    case LoadAction::keep_default:
      return FALSE;
  }
  // Reached only for a value outside the enum's listed cases.
  return FALSE;
}

// A frame's response that asks to be saved is stopped: files come only from the window's own page.
gboolean stop_frame_download(WebKitPolicyDecision* decision) {
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(WEBKIT_RESPONSE_POLICY_DECISION(decision));
  SoupMessageHeaders* headers = response ? webkit_uri_response_get_http_headers(response) : nullptr;
  if (!headers) return FALSE;
  // Each header of that name, and all of them joined, as the engine may read either.
  bool attachment = false;
  // soup_message_headers_get_list joins repeated headers with commas; that joined form is checked
  // first, then each header alone.
  if (const char* joined = soup_message_headers_get_list(headers, "Content-Disposition")) {
    attachment = is_attachment(joined);
  }
  SoupMessageHeadersIter iter;
  soup_message_headers_iter_init(&iter, headers);
  const char* name = nullptr;
  const char* value = nullptr;
  // The loop ends at the first header that marks an attachment.
  while (!attachment && soup_message_headers_iter_next(&iter, &name, &value)) {
    // Header names are compared without regard to ASCII case.
    attachment = g_ascii_strcasecmp(name, "Content-Disposition") == 0 && is_attachment(value);
  }
  if (!attachment) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

gboolean decide(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
  const auto& policy = *static_cast<const NavigationPolicy*>(data);
  // Decision types not listed here fall through to FALSE and the engine's default.
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      return apply(on_navigation(policy, request_of(decision, type)), decision);
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
      if (!webkit_response_policy_decision_is_main_frame_main_resource(WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
        return stop_frame_download(decision);
      }
      return apply(on_main_frame_response(policy, response_address(decision)), decision);
  }
  return FALSE;
}

// A decision that fails on the way stops the navigation rather than letting the engine's default allow it.
gboolean decide_or_stop(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                        gpointer data) {
  // TRUE and the ignoring callback are what the guard gets for a failure, so a decision that fails
  // is reported handled with the navigation ignored.
  return support::guard("a navigation decision", [&] { return decide(view, decision, type, data); }, TRUE,
                        [&] { webkit_policy_decision_ignore(decision); });
}

// Stopped by a policy decision (ours) or cancelled, rather than failed on the way.
bool stopped_on_purpose(const GError* error) {
  // A load stopped by a policy decision, or one cancelled, counts as stopped on purpose; any other
  // error counts as a network failure.
  return g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
         g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED);
}

// Only the main frame's failures reach this signal.
gboolean load_failed(WebKitWebView*, WebKitLoadEvent, const char* uri, GError* error, gpointer data) {
  const auto& policy = *static_cast<const NavigationPolicy*>(data);
  const LoadStep step = on_main_frame_failure(policy, uri ? uri : "", stopped_on_purpose(error));
  if (step.action == LoadAction::stop_and_open) platform::open_with_default_handler(step.address_to_open);
  // TRUE keeps the engine from its own error handling. Only keep_default lets the engine's error
  // page appear; stop and stop_and_open both suppress it.
  return step.action != LoadAction::keep_default;
}

// window.open and links that ask for a new window open nothing.
GtkWidget* refuse_new_view(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

}  // namespace

void install_navigation_handler(WebKitWebView* view, NavigationPolicy policy) {
  // The policy is heap-allocated and owned by the view: the destroy notify deletes it with the
  // view, so the raw pointer given to the handlers lives as long as the view does.
  auto* owned = new NavigationPolicy(std::move(policy));
  g_object_set_data_full(G_OBJECT(view), "velmora-navigation-policy", owned,
                         +[](gpointer data) { delete static_cast<NavigationPolicy*>(data); });
  g_signal_connect(view, "decide-policy", G_CALLBACK(support::guarded<&decide_or_stop>), owned);
  g_signal_connect(view, "load-failed", G_CALLBACK(support::guarded<&load_failed>), owned);
  // This handler is not guarded; returning null means no new view is made.
  g_signal_connect(view, "create", G_CALLBACK(refuse_new_view), nullptr);
}

}  // namespace shell
