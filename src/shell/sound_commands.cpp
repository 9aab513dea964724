#include "shell/sound_commands.h"

#include "app_audio/app_audio.h"
#include "platform/windows.h"
#include "shell/app_context.h"
#include "shell/arguments.h"
#include "support/config_directory.h"
#include "shell/sound_window.h"
#include "sound/sound_page_address.h"
#include "sound/sound_page_file.h"

namespace shell {
namespace {

void close_sound_window(Host& host) {
  host.windows->destroy(kSoundLabel);
  if (const auto directory = support::app_config_directory(host.context.identifier)) {
    sound::forget_sound_page(*directory);
  }
}

}  // namespace

// The window work runs here on the main thread, and the reply goes out once it is done. The file is written
// before the window is touched, so a window that fails to open is retried at the next start.
void run_sound_window(const platform::Invocation& call, platform::Responder& responder, Host& host) {
  const auto page = optional_string_argument(call, "page");
  const auto channel = required_record<Channel>(host.records, call, "Channel");
  if (!page) {
    close_sound_window(host);
    responder.resolve(nullptr);
    return;
  }
  const auto address = sound::sound_page_address(*page, channel->app_url);
  if (!address) {
    responder.reject("page");
    return;
  }
  if (const auto directory = support::app_config_directory(host.context.identifier)) {
    sound::store_sound_page(*directory, *address);
  }
  const std::string error = show_sound_window(*host.windows, *address);
  if (error.empty()) {
    responder.resolve(nullptr);
  } else {
    responder.reject(error);
  }
}

void run_sound_window_on(const platform::Invocation&, platform::Responder& responder, Host& host) {
  responder.resolve(host.windows && host.windows->find(kSoundLabel) != nullptr);
}

void run_app_audio(const platform::Invocation& call, platform::Responder& responder, Host&) {
  const std::string error = app_audio::check_offer(call.raw, call.body.size(), call.headers);
  if (error.empty()) {
    responder.resolve(false);  // the chunk is not taken
  } else {
    responder.reject(error);
  }
}

}  // namespace shell
