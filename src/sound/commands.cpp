#include "sound/commands.h"

#include "commands/arguments.h"
#include "platform/windows.h"
#include "sound/app_audio.h"
#include "sound/sound_page_address.h"
#include "sound/sound_page_file.h"
#include "sound/sound_window.h"

namespace sound {
namespace {

using commands::Channel;
using commands::kSoundLabel;
using commands::optional_string_argument;
using platform::Invocation;
using platform::Responder;

using ConfigDirectory = std::optional<std::string>;

void close_sound_window(platform::Windows& windows, const ConfigDirectory& config_directory) {
  windows.destroy(kSoundLabel);
  if (config_directory) forget_sound_page(*config_directory);
}

// The window work runs here on the main thread, and the reply goes out once it is done. The file is written
// before the window is touched, so a window that fails to open is retried at the next start.
void run_sound_window(const Invocation& call, Responder& responder, platform::Windows& windows, const Channel& channel,
                      const ConfigDirectory& config_directory) {
  const auto page = optional_string_argument(call, "page");
  if (!page) {
    close_sound_window(windows, config_directory);
    responder.resolve(nullptr);
    return;
  }
  const auto address = sound_page_address(*page, channel.app_url);
  if (!address) {
    responder.reject("page");
    return;
  }
  if (config_directory) store_sound_page(*config_directory, *address);
  responder.reject_or_resolve(show_sound_window(windows, *address));
}

void run_sound_window_on(const Invocation&, Responder& responder, platform::Windows& windows) {
  responder.resolve(windows.find(kSoundLabel) != nullptr);
}

void run_app_audio(const Invocation& call, Responder& responder) {
  // false: the chunk is not taken.
  responder.reject_or_resolve(check_offer(call.raw, call.body.size(), call.headers), false);
}

}  // namespace

void register_commands(commands::CommandTable& table, platform::Windows& windows, const Channel& channel,
                       const ConfigDirectory& config_directory) {
  table.add("sound_window", commands::handler_over(run_sound_window, windows, channel, config_directory),
            {commands::kDashboardCapability});
  table.add("sound_window_on", commands::handler_over(run_sound_window_on, windows), {commands::kDashboardCapability});
  table.add("app_audio", run_app_audio, {commands::kSoundCapability});
}

}  // namespace sound
