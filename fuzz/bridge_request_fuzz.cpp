// libFuzzer target: the bridge's request decoding, as a page can shape it. The input is a request path, a NUL,
// then a body: the path gives a command name (or none), the body the arguments, which are then decoded for
// every command the way its handler decodes them. Nothing may crash, and a decoded name is always a name of
// the grammar; every reply text is valid JSON whatever bytes it holds.
#include "commands/arguments.h"
#include "fuzz_check.h"
#include "platform/bridge_request.h"
#include "platform/invocation.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// Each command's arguments, decoded by the same routines its handler uses; a refusal is a text, not a crash.
void decode_arguments(platform::Invocation& call) {
  static const char* const names[] = {"set_live",     "obs_open",      "obs_send",      "obs_close",
                                      "sound_window", "open_external", "set_autostart", "listen"};
  for (const char* command : names) {
    call.command = command;
    try {
      const std::string name = command;
      if (name == "set_live") commands::bool_argument(call, "live");
      if (name == "set_autostart") commands::bool_argument(call, "enabled");
      if (name == "obs_open") {
        commands::string_argument(call, "url");
        commands::string_argument(call, "protocol");
      }
      if (name == "obs_send") {
        commands::id_argument(call, "id");
        commands::string_argument(call, "data");
      }
      if (name == "obs_close") commands::id_argument(call, "id");
      if (name == "sound_window") commands::optional_string_argument(call, "page");
      if (name == "open_external") commands::string_argument(call, "url");
      if (name == "listen") commands::string_argument(call, "event");
    } catch (const commands::ArgumentError& error) {
      check(!error.text.empty());
      check(nlohmann::json::accept(support::json_string_text(error.text)));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\0');
  const std::string_view path = input.substr(0, split);
  const std::string_view body = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);

  // The same bytes as a message on the top frame's channel: its parts always lie within it, in order.
  if (const auto message = platform::channel_message(input)) {
    check(message->origin.size() + message->path.size() + message->body.size() + 2 == input.size());
    check(message->origin.find('\n') == std::string_view::npos && message->path.find('\n') == std::string_view::npos);
    if (const auto name = platform::command_from_path(message->path)) check(platform::is_command_name(*name));
  }

  if (const auto name = platform::command_from_path(path)) {
    check(platform::is_command_name(*name));
    check(nlohmann::json::accept(support::json_string_text("command " + *name + " not allowed")));
  }

  // The bridge never reads more than its cap; the decoder sees at most that.
  if (body.size() > platform::kMaxJsonBody) return 0;
  auto args = platform::arguments_from_body(body);
  if (!args) return 0;
  check(args->is_object());
  check(nlohmann::json::accept(support::json_text(*args)));
  platform::Invocation call;
  call.args = std::move(*args);
  decode_arguments(call);
  return 0;
}
