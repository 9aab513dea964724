// How the desktop's volume mixer and OBS's per-application audio capture name the program's sound. The engine
// plays a page's sound from its web processes, which take the host's application name and inherit its
// environment; without a name of our own, the sound server lists the streams as "velmora" with no icon.
#pragma once

#include <gio/gio.h>

namespace platform {

// Whether the environment already says which icon the sound server shows for this program: the sound server's
// client library reads PULSE_PROP_<key>, PULSE_PROP and PULSE_PROP_OVERRIDE. The user's choice stands.
bool environment_chooses_audio_icon(const char* icon_variable, const char* properties, const char* overrides);

// Gives the program its human-readable name and, unless the user chose one, the sound server's icon name for the
// web processes to inherit. Call before any thread or web view exists: it changes the environment.
void name_audio_streams(const char* product_name, const char* icon_name);

// Keeps the icon name given above from the programs the desktop launches for us (a browser started that way
// would otherwise show its sound under our icon). A choice of the user's own passes on unchanged.
void withhold_audio_identity(GAppLaunchContext* context);

}  // namespace platform
