// How the desktop's volume mixer and OBS's per-application audio capture name the program's sound. The engine
// plays a page's sound from its web processes, which take the host's application name and inherit its
// environment; without a name of our own, the sound server lists the streams as "velmora" with no icon.
#pragma once

#include <gio/gio.h>

#include <string_view>

namespace platform {

enum class AudioIcon {
  ours_to_set,   // nothing chooses the icon yet: we give ours
  ours_already,  // our icon name is there already (a restart of ours left it)
  users,         // the user chose: the choice stands
};

// Who says which icon the sound server shows for this program, from the variables its client library reads:
// PULSE_PROP_application.icon_name, and the lists PULSE_PROP and PULSE_PROP_OVERRIDE.
AudioIcon audio_icon_choice(const char* icon_variable, const char* properties, const char* overrides,
                            std::string_view our_icon);

// Gives the program its human-readable name and, unless the user chose one, the sound server's icon name for the
// web processes to inherit. Call before any thread or web view exists: it changes the environment.
void name_audio_streams(const char* product_name, const char* icon_name);

// Keeps the icon name given above from the programs the desktop launches for us (a browser started that way
// would otherwise show its sound under our icon). A choice of the user's own passes on unchanged.
void withhold_audio_identity(GAppLaunchContext* context);

}  // namespace platform
