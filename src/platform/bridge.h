// The host side of the command bridge: every call from a page arrives here, as a message on the view's channel
// (JSON calls from the top frame) or as a request on our IPC scheme (everything else). The calling window and the
// page origin are checked against the permission table before anything else happens, the same way on both.
#pragma once

#include "platform/events.h"
#include "platform/invocation.h"
#include "platform/permissions.h"
#include "platform/windows.h"

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform {

class ChannelAnswer;

class Bridge {
 public:
  // Routes a granted call and takes the responder (moving it out when it answers later);
  // answers false when it has no handler for the command, leaving the responder untouched.
  using Dispatch = std::function<bool(Invocation&&, Responder&)>;

  Bridge(const PermissionTable& permissions, Windows& windows, Events& events, Dispatch dispatch);

  // Answers every request exactly once, and never lets an exception out.
  void handle(WebKitURISchemeRequest* request);
  // The same for a message on the channel of `view`: the origin is the one the program's own script world
  // read in the view's top frame.
  void handle_message(WebKitWebView* view, const std::string& message, WebKitScriptMessageReply* reply);

 private:
  void handle_request(WebKitURISchemeRequest* request);
  void handle_message_now(WebKitWebView* view, const std::string& message, const std::shared_ptr<ChannelAnswer>& answer);
  // The page's waiting message for events, handed to the events (see Events::wait).
  void wait_for_events(WebKitWebView* view, const std::string& origin, const std::shared_ptr<ChannelAnswer>& answer);
  // Runs an admitted call: the event commands here, the others by the dispatch.
  void run(Invocation&& call, WebKitWebView* view, Responder& responder);
  bool handle_events(const Invocation& call, WebKitWebView* view, Responder& responder);

  const PermissionTable& permissions_;
  Windows& windows_;
  Events& events_;
  Dispatch dispatch_;
};

}  // namespace platform
