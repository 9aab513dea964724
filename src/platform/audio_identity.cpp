#include "platform/audio_identity.h"

#include <glib.h>

namespace platform {
namespace {

// Ours is the per-key form, which leaves the user's lists as they are (and would win over them: so they are
// looked into first).
constexpr const char* kIconVariable = "PULSE_PROP_application.icon_name";
constexpr std::string_view kIconProperty = "application.icon_name";

bool icon_variable_is_ours = false;  // written once, before any thread exists

bool mentions_icon(const char* properties) {
  return properties && std::string_view(properties).find(kIconProperty) != std::string_view::npos;
}

}  // namespace

AudioIcon audio_icon_choice(const char* icon_variable, const char* properties, const char* overrides,
                            std::string_view our_icon) {
  if (icon_variable) return icon_variable == our_icon ? AudioIcon::ours_already : AudioIcon::users;
  return mentions_icon(properties) || mentions_icon(overrides) ? AudioIcon::users : AudioIcon::ours_to_set;
}

void name_audio_streams(const char* product_name, const char* icon_name) {
  // The engine hands the application name on to its web processes, whose playback streams carry it.
  g_set_application_name(product_name);
  switch (
      audio_icon_choice(g_getenv(kIconVariable), g_getenv("PULSE_PROP"), g_getenv("PULSE_PROP_OVERRIDE"), icon_name)) {
    case AudioIcon::ours_to_set:
      icon_variable_is_ours = g_setenv(kIconVariable, icon_name, FALSE);
      break;
    case AudioIcon::ours_already:
      icon_variable_is_ours = true;
      break;
    case AudioIcon::users:
      break;
  }
}

void withhold_audio_identity(GAppLaunchContext* context) {
  if (context && icon_variable_is_ours) g_app_launch_context_unsetenv(context, kIconVariable);
}

}  // namespace platform
