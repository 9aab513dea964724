// Whether a page's call runs: one decision for both ways a call arrives (a request on our IPC scheme, a message
// on the top frame's channel). It checks, in this order, the command-name grammar, the calling window and page
// origin against the permission table, the method (requests only) and the body, and gives either the call to
// run or the refusal. Pure (no GTK): the transports only gather plain values and answer what it decided.
#pragma once

#include "platform/invocation.h"
#include "platform/permissions.h"

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace platform {

struct CallRequest {
  std::string_view path;                    // the request path, or the path of a channel message
  std::optional<std::string> window_label;  // nothing when the view is none of our windows
  std::string_view origin;                  // "" when the request carried none
  std::optional<std::string_view> method;   // the request's HTTP method; the channel has none (always a call)
  std::string_view content_type;            // requests only: a raw content type makes a raw call
  std::map<std::string, std::string> headers;  // requests only: names in lower case, handed to raw calls
  // Reads the body, at most `limit` + 1 bytes of it; called only once the caller and method are admitted, so a
  // refused request's body is never read.
  std::function<std::string(std::size_t limit)> read_body;
};

// Where a call was refused, in the order of the checks.
enum class RefusalStage { name, grant, method, body };

struct CallRefusal {
  RefusalStage stage;
  unsigned status;  // what a request is answered with
  std::string text;
  // Only a caller that holds the command may read why it was refused: a request's answer then carries the
  // origin (so the page can read it), and the channel sends the text as the call's error instead of refusing
  // without a word.
  bool page_may_read() const { return stage == RefusalStage::body; }
};

// A request's CORS preflight, from a caller that holds the command.
struct Preflight {};

using Admission = std::variant<Invocation, Preflight, CallRefusal>;

Admission admit(const PermissionTable& permissions, CallRequest request);

// The refusal text when `window_label` and `origin` do not hold `command`; nothing when they do.
std::optional<std::string> grant_refusal(const PermissionTable& permissions,
                                         const std::optional<std::string>& window_label, std::string_view origin,
                                         const std::string& command);

}  // namespace platform
