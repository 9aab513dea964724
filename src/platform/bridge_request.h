// What the bridge reads from a page's request before anything else runs: the command name from the request's
// path, and the arguments from its body. Pure (no GTK), so every hostile path and body is tested and fuzzed
// directly.
#pragma once

#include "platform/invocation.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace platform {

// The longest command name the bridge considers. Ours are at most 15 characters.
inline constexpr std::size_t kMaxCommandName = 64;
// Bodies: a raw body (app_audio's audio chunk, at most 65536 bytes) is read only one byte past its own limit,
// so that the command can tell "too large" without the rest being read; JSON arguments may be up to 16 MiB
// (a large obs_send text), and a larger body is refused unread.
inline constexpr std::size_t kMaxRawBody = 65536;
inline constexpr std::size_t kMaxJsonBody = std::size_t{16} << 20;

// Refusal texts of the bridge itself. None of them repeats anything the page sent.
inline constexpr const char* kNotACommandName = "refused: not a command name";
inline constexpr const char* kBodyTooLarge = "refused: the request body is larger than 16 MiB";
inline constexpr const char* kHostFailure = "refused: the host could not handle this call";

// The command-name grammar: 1 to kMaxCommandName characters, each a lower-case ASCII letter, a digit or "_".
bool is_command_name(std::string_view name);

// The command a request path names: the path after its leading "/", percent-decoded, when that is a command
// name by the grammar above; nothing otherwise (so nothing is ever built from a name outside the grammar).
std::optional<std::string> command_from_path(std::string_view path);

// Whether the request's Content-Type announces a raw body (anything else carries JSON arguments).
bool is_raw_content_type(std::string_view content_type);

// A call through the top frame's message channel, as the page's isolated-world script sends it:
// "<origin>\n/<percent-encoded command>\n<JSON body>". The origin is the one that script read in its own world;
// the path is decoded with command_from_path, as a request path would be.
struct ChannelMessage {
  std::string_view origin;
  std::string_view path;
  std::string_view body;
};
// Nothing when the message has not that shape.
std::optional<ChannelMessage> channel_message(std::string_view message);
// The path of the message the channel keeps waiting for the page's events ("<origin>\n#events\n"). It is no
// request path, so it never reads as a command.
inline constexpr std::string_view kChannelEventsPath = "#events";

// The answer that goes back through the channel: "1" and the value's JSON, or "0" and the error's JSON; or the
// refusal, which tells the page only that the host refused the call.
std::string channel_answer(bool ok, std::string_view json);
inline constexpr const char* kChannelRefusal = "!";

// The arguments of a JSON call: an empty body is no arguments ({}); anything but a JSON object is nothing.
std::optional<nlohmann::ordered_json> arguments_from_body(std::string_view body);

// Why a JSON call's body is refused before any handler runs: the status a request is answered with, and the
// error text the page gets.
struct BodyRefusal {
  unsigned status;
  std::string text;
};
// The arguments of a JSON call of `command`, or its refusal: a body larger than kMaxJsonBody, or not a JSON object.
std::variant<nlohmann::ordered_json, BodyRefusal> json_call_arguments(std::string_view command, std::string_view body);

}  // namespace platform
