/*
 * Turns the raw pieces of a page's call into checked values, with no GTK involved: the command
 * name from a path, the three fields of a channel message, the channel's answer text, and a body's
 * JSON arguments. Each function answers nothing or a refusal for input outside its shape, so no
 * handler ever sees such input.
 */
#include "platform/bridge_request.h"

#include "support/percent_encoding.h"

namespace platform {

// Example: "obs_send" passes, "Obs" fails on its upper-case letter and "a-b" on its hyphen. Bytes
// above 0x7F fall in none of the ranges, so no multibyte character gets through.
bool is_command_name(std::string_view name) {
  if (name.empty() || name.size() > kMaxCommandName) return false;
  for (const char c : name) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

std::optional<std::string> command_from_path(std::string_view path) {
  // Example: "/obs%5Fsend" loses its "/" and decodes to "obs_send", which passes. More than 192
  // characters after the "/" are refused before any decoding.
  if (path.empty() || path.front() != '/') return std::nullopt;
  path.remove_prefix(1);
  // Every percent escape takes three characters: a longer path cannot decode to a name of the grammar.
  if (path.size() > kMaxCommandName * 3) return std::nullopt;
  std::string name = support::percent_decode(path);
  if (!is_command_name(name)) return std::nullopt;
  return name;
}

bool is_raw_content_type(std::string_view content_type) { return content_type == "application/octet-stream"; }

// Only the first two newlines split the message, so the body may hold newlines of its own:
// "o\n/p\n{}" gives origin "o", path "/p" and body "{}". The views point into `message`, which
// must outlive them.
std::optional<ChannelMessage> channel_message(std::string_view message) {
  const auto first = message.find('\n');
  if (first == std::string_view::npos) return std::nullopt;
  const auto second = message.find('\n', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  return ChannelMessage{message.substr(0, first), message.substr(first + 1, second - first - 1),
                        message.substr(second + 1)};
}

std::string channel_answer(bool ok, std::string_view json) {
  // The page tells success from failure by the first character alone.
  std::string answer(ok ? "1" : "0");
  answer.append(json);
  return answer;
}

std::optional<nlohmann::ordered_json> arguments_from_body(std::string_view body) {
  if (body.empty()) return nlohmann::ordered_json::object();
  // Not UTF-8, not JSON, nested too deep for comfort, or not an object: no arguments at all.
  auto args = nlohmann::ordered_json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (!args.is_object()) return std::nullopt;
  return args;
}

std::variant<nlohmann::ordered_json, BodyRefusal> json_call_arguments(std::string_view command, std::string_view body) {
  // The size is checked first, so an oversized body is never parsed.
  if (body.size() > kMaxJsonBody) return BodyRefusal{413, kBodyTooLarge};
  auto args = arguments_from_body(body);
  if (!args) return BodyRefusal{400, "invalid args for command " + std::string(command) + ": not a JSON object"};
  return std::move(*args);
}

}  // namespace platform
