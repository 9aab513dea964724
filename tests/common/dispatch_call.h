// One command through a command table, as the bridge hands it over: whether it was handled, and the one reply it
// sent, for the suites that drive commands without a page.
#pragma once

#include "commands/channel.h"
#include "commands/command_table.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>

namespace dispatch_call {

struct Reply {
  bool ok = false;
  std::string json;  // the value, or the error text as a JSON string
  friend bool operator==(const Reply&, const Reply&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Reply& reply) {
    return out << (reply.ok ? "ok " : "error ") << reply.json;
  }
};

struct Outcome {
  bool handled = false;
  std::optional<Reply> reply;  // none when the handler has not answered (yet)
};

// The production variant's channel, on its dashboard origin.
inline commands::Channel production_channel() { return {"https://app.velmora.live", "prod", "velmora"}; }

// A table holding the commands one registration adds over the given parts.
template <typename Registration, typename... Parts>
commands::CommandTable commands_of(Registration registration, Parts&... parts) {
  commands::CommandTable table;
  registration(table, parts...);
  return table;
}

inline Outcome dispatch(const commands::CommandTable& table, platform::Invocation invocation) {
  Outcome outcome;
  platform::Responder responder([&outcome](bool ok, const std::string& json) { outcome.reply = Reply{ok, json}; });
  outcome.handled = table.dispatch(std::move(invocation), responder);
  if (!outcome.handled) responder.abandon();
  return outcome;
}

// A JSON call of `command` from the page in window `window`.
inline Outcome call(const commands::CommandTable& table, const std::string& command,
                    nlohmann::ordered_json args = nlohmann::ordered_json::object(),
                    const std::string& window = "main") {
  platform::Invocation invocation;
  invocation.command = command;
  invocation.args = args.is_null() ? nlohmann::ordered_json::object() : std::move(args);
  invocation.window_label = window;
  return dispatch(table, std::move(invocation));
}

}  // namespace dispatch_call
