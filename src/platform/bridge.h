// The host side of the command bridge: every call from a page arrives here as a request on our IPC
// scheme. The calling window and the page origin are checked against the permission table before
// anything else happens.
#pragma once

#include "platform/events.h"
#include "platform/invocation.h"
#include "platform/permissions.h"
#include "platform/windows.h"

#include <webkit2/webkit2.h>

#include <functional>

namespace platform {

class Bridge {
 public:
  // Routes a granted call and takes the responder (moving it out when it answers later);
  // answers false when it has no handler for the command, leaving the responder untouched.
  using Dispatch = std::function<bool(Invocation&&, Responder&)>;

  Bridge(const PermissionTable& permissions, Windows& windows, Events& events, Dispatch dispatch);

  // Answers every request exactly once, and never lets an exception out.
  void handle(WebKitURISchemeRequest* request);

 private:
  void handle_request(WebKitURISchemeRequest* request);
  bool handle_events(const Invocation& call, WebKitWebView* view, Responder& responder);

  const PermissionTable& permissions_;
  Windows& windows_;
  Events& events_;
  Dispatch dispatch_;
};

}  // namespace platform
