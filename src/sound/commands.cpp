#include "sound/commands.h"

#include "platform/windows.h"
#include "shell/app_context.h"
#include "shell/arguments.h"
#include "sound/app_audio.h"
#include "sound/sound_page_address.h"
#include "sound/sound_page_file.h"
#include "sound/sound_window.h"
#include "support/config_directory.h"

namespace sound {
namespace {

using platform::Invocation;
using platform::Responder;
using shell::Channel;
using shell::Host;
using shell::kSoundLabel;
using shell::optional_string_argument;
using shell::required_record;

void close_sound_window(Host& host) {
  host.windows->destroy(kSoundLabel);
  if (const auto directory = support::app_config_directory(host.context.identifier)) forget_sound_page(*directory);
}

// The window work runs here on the main thread, and the reply goes out once it is done. The file is written
// before the window is touched, so a window that fails to open is retried at the next start.
void run_sound_window(const Invocation& call, Responder& responder, Host& host) {
  const auto page = optional_string_argument(call, "page");
  const auto channel = required_record<Channel>(host.records, call, "Channel");
  if (!page) {
    close_sound_window(host);
    responder.resolve(nullptr);
    return;
  }
  const auto address = sound_page_address(*page, channel->app_url);
  if (!address) {
    responder.reject("page");
    return;
  }
  if (const auto directory = support::app_config_directory(host.context.identifier)) {
    store_sound_page(*directory, *address);
  }
  responder.reject_or_resolve(show_sound_window(*host.windows, *address));
}

void run_sound_window_on(const Invocation&, Responder& responder, Host& host) {
  responder.resolve(host.windows && host.windows->find(kSoundLabel) != nullptr);
}

void run_app_audio(const Invocation& call, Responder& responder, Host&) {
  // false: the chunk is not taken.
  responder.reject_or_resolve(check_offer(call.raw, call.body.size(), call.headers), false);
}

}  // namespace

void register_commands(shell::CommandTable& table) {
  table.add("sound_window", run_sound_window, {shell::kDashboardCapability});
  table.add("sound_window_on", run_sound_window_on, {shell::kDashboardCapability});
  table.add("app_audio", run_app_audio, {shell::kSoundCapability});
}

}  // namespace sound
