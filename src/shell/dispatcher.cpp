/*
 * Looks up a command's handler by exact name, first by its length and then by comparing strings,
 * and runs it. An ArgumentError thrown by a handler becomes a rejection carrying its text. An
 * unknown name returns false without touching the responder, so the caller can tell it was not a
 * command of ours.
 */
#include "shell/dispatcher.h"

#include "shell/app_context.h"
#include "shell/app_info.h"
#include "shell/arguments.h"
#include "shell/autostart_commands.h"
#include "shell/obs_commands.h"
#include "shell/signin_commands.h"
#include "shell/sound_commands.h"
#include "shell/update_commands.h"

#include <string_view>

namespace shell {
namespace {

using platform::Invocation;
using platform::Responder;

void run_app_info(const Invocation& call, Responder& responder, Host& host) {
  auto channel = required_record<Channel>(host.records, call, "Channel");
  responder.resolve(app_info(host.context.version, *channel));
}

using Handler = void (*)(const Invocation&, Responder&, Host&);

// Names are grouped by length and compared exactly: no folding, no prefixes, no aliases.
// Commands whose subsystem is not part of this build have no handler yet.
Handler find_handler(std::string_view name) {
  // Only names of the same length are compared: "obs_send" has 8 characters, so it is checked
  // against the four 8-character names and no others.
  switch (name.size()) {
    case 8:
      if (name == "app_info") return run_app_info;
      if (name == "obs_open") return run_obs_open;
      if (name == "obs_send") return run_obs_send;
      if (name == "set_live") return run_set_live;
      return nullptr;
    case 9:
      if (name == "obs_close") return run_obs_close;
      if (name == "app_audio") return run_app_audio;
      return nullptr;
    case 12:
      if (name == "obs_settings") return run_obs_settings;
      if (name == "sound_window") return run_sound_window;
      if (name == "update_state") return run_update_state;
      return nullptr;
    case 13:
      if (name == "begin_sign_in") return run_begin_sign_in;
      if (name == "open_external") return run_open_external;
      if (name == "get_autostart") return run_get_autostart;
      if (name == "set_autostart") return run_set_autostart;
      return nullptr;
    case 14:
      if (name == "install_update") return run_install_update;
      return nullptr;
    case 15:
      if (name == "sound_window_on") return run_sound_window_on;
      return nullptr;
    default:
      return nullptr;
  }
}

}  // namespace

bool dispatch(Invocation&& call, Responder& responder, Host& host) {
  // The call arrives as an rvalue but is handed to the handler only as a const reference.
  Handler handler = find_handler(call.command);
  if (!handler) return false;
  try {
    handler(call, responder, host);
  } catch (const ArgumentError& error) {
    responder.reject(error.text);
  }
  // True once a handler has run, whether it resolved, rejected or threw an argument error.
  return true;
}

}  // namespace shell
