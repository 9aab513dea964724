// The dashboard's commands for the sound window and the sound page's audio.
#pragma once

#include "platform/invocation.h"
#include "shell/host.h"

namespace shell {

// sound_window {page?}: a text page opens or re-targets the hidden sound window ("page" when the address is
// not a sound page of the dashboard); absent or null closes it. Null, or the window's error text.
void run_sound_window(const platform::Invocation& call, platform::Responder& responder, Host& host);
// sound_window_on: whether the sound window exists.
void run_sound_window_on(const platform::Invocation& call, platform::Responder& responder, Host& host);
// app_audio (raw body): false when the offer passes its checks, else the failing check's text.
void run_app_audio(const platform::Invocation& call, platform::Responder& responder, Host& host);

}  // namespace shell
