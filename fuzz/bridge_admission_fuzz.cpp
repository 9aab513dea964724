// libFuzzer target: the bridge's admission of a call, as a page can shape it.
// fuzz-link: velmora_platform
// The input is one byte choosing the transport (the channel, or a request with a method and content type), then
// a request path, a NUL, a page origin, a NUL, and a body. Nothing may crash; a call is admitted only with a
// name of the grammar that the window and origin hold; a refused call's body is never read, and every refusal
// text is valid JSON whatever bytes it repeats.
#include "fuzz_check.h"
#include "platform/bridge_admission.h"
#include "platform/bridge_request.h"
#include "support/json_text.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

constexpr const char* kLocal = "velmora-app://localhost";

const platform::PermissionTable& table() {
  static const platform::PermissionTable permissions(
      kLocal, {"app_info", "set_live", "app_audio", "listen"},
      {{"local", {"main"}, true, {}, {"allow-app-info", "allow-app-audio", "allow-listen"}},
       {"remote", {"main"}, false, {"https://app.example"}, {"allow-set-live", "allow-listen"}}});
  return permissions;
}

// The next field up to a NUL (the rest of the input when there is none).
std::string_view field(std::string_view& input) {
  const std::size_t end = input.find('\0');
  const std::string_view result = input.substr(0, end);
  input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const char* const methods[] = {nullptr, "POST", "OPTIONS", "GET", ""};
  const unsigned selector = data[0];
  const char* method = methods[selector % 5];
  const bool raw = (selector / 5) % 2 == 1;
  const bool windowed = (selector / 10) % 4 != 0;
  std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string_view path = field(input);
  const std::string_view origin = field(input);
  const std::string body(input);

  bool read = false;
  platform::CallRequest request{path, windowed ? std::optional<std::string>("main") : std::nullopt, origin,
                                method ? std::optional<std::string_view>(method) : std::nullopt,
                                raw ? "application/octet-stream" : "application/json", {},
                                [&](std::size_t limit) {
                                  read = true;
                                  return body.substr(0, limit + 1);
                                }};
  const auto admission = platform::admit(table(), std::move(request));

  if (const auto* refused = std::get_if<platform::CallRefusal>(&admission)) {
    check(read == refused->page_may_read());
    check(!refused->text.empty() && nlohmann::json::accept(support::json_string_text(refused->text)));
  } else if (std::holds_alternative<platform::Preflight>(admission)) {
    check(!read && method && std::string_view(method) == "OPTIONS");
  } else {
    const auto& call = std::get<platform::Invocation>(admission);
    check(read && platform::is_command_name(call.command) && windowed);
    check(table().allows(call.window_label, call.origin, call.command));
    check(call.raw == raw && (raw ? call.body.size() <= platform::kMaxRawBody + 1 : call.args.is_object()));
  }
  return 0;
}
