// One command through a command table, as the bridge hands it over: whether it was handled, and the one reply it
// sent, for the suites that drive commands without a page.
#pragma once

#include "shell/app_context.h"
#include "shell/command_table.h"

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

// The production variant's context on its dashboard origin, at version 0.1.3.
inline shell::AppContext production_context() {
  return shell::AppContext{"live.velmora.desktop", "0.1.3",
                           shell::Channel{"https://app.velmora.live", "prod", "velmora"}};
}

// A table holding the commands one registration adds over the given parts.
template <typename Registration, typename... Parts>
shell::CommandTable commands_of(Registration registration, Parts&... parts) {
  shell::CommandTable table;
  registration(table, parts...);
  return table;
}

inline Outcome dispatch(const shell::CommandTable& commands, platform::Invocation invocation) {
  Outcome outcome;
  platform::Responder responder([&outcome](bool ok, const std::string& json) { outcome.reply = Reply{ok, json}; });
  outcome.handled = commands.dispatch(std::move(invocation), responder);
  if (!outcome.handled) responder.abandon();
  return outcome;
}

// A JSON call of `command` from the page in window `window`.
inline Outcome call(const shell::CommandTable& commands, const std::string& command,
                    nlohmann::ordered_json args = nlohmann::ordered_json::object(),
                    const std::string& window = "main") {
  platform::Invocation invocation;
  invocation.command = command;
  invocation.args = args.is_null() ? nlohmann::ordered_json::object() : std::move(args);
  invocation.window_label = window;
  return dispatch(commands, std::move(invocation));
}

}  // namespace dispatch_call
