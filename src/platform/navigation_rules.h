// A web view's navigations under the program's rules: before each navigation or request for a new window,
// when a page's response arrives, and when the main frame's load fails, a window's rules say whether it
// loads, is stopped, or is stopped and opened in the browser. The rules themselves are pure functions of what
// is asked; the engine's decisions, the callback guard and the rules' lifetime are handled here once.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

typedef struct _WebKitWebView WebKitWebView;

namespace platform {

// A navigation the engine asks about, of the page or any of its frames (the engine does not say which).
struct NavigationRequest {
  std::string address;
  bool new_window = false;    // a link with target "_blank", or window.open
  bool link_click = false;    // a click on a link
  bool user_gesture = false;  // made by the user, not by script
  unsigned mouse_button = 0;  // 1 for the primary button
  bool ctrl_or_shift = false;
  bool meta_or_alt = false;
};

// A response that arrived, before the engine shows or saves it.
struct ArrivedResponse {
  std::string address;      // after any redirects
  bool main_frame = false;  // the main frame's page, not a frame's or a subresource's
  // The Content-Disposition header: each value on its own and all of them joined, as the engine may read either.
  std::vector<std::string> content_disposition;
};

enum class LoadAction {
  proceed,        // let it load (the engine's own handling goes on)
  stop,           // stop it; nothing opens
  stop_and_open,  // stop it and open `address_to_open` in the browser
  keep_default,   // the engine's own handling (for a failed load: its error page, or nothing)
};

struct LoadStep {
  LoadAction action;
  std::string address_to_open;  // normalised, for stop_and_open

  friend bool operator==(const LoadStep&, const LoadStep&) = default;
};

// A window's rules; a rule left empty keeps the engine's own handling.
struct NavigationRules {
  std::function<LoadStep(const NavigationRequest&)> navigation;
  std::function<LoadStep(const ArrivedResponse&)> response;
  // The main frame's load of `address` failed without a response. `stopped_on_purpose`: stopped by a
  // decision (ours) or cancelled, not by the network.
  std::function<LoadStep(std::string_view address, bool stopped_on_purpose)> failure;
};

// Puts `rules` in charge of `view` for its life. A rule that throws stops what it was asked about (the guard
// notes it). Requests for a new view (window.open, links that ask for a new window) never open one.
void install_navigation_rules(WebKitWebView* view, NavigationRules rules);

}  // namespace platform
