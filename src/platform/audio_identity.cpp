#include "platform/audio_identity.h"

#include <glib.h>

#include <string_view>

namespace platform {
namespace {

// The per-key form only fills in a property no one else set, so the user's own lists keep the upper hand.
constexpr const char* kIconVariable = "PULSE_PROP_application.icon_name";
constexpr std::string_view kIconProperty = "application.icon_name";

bool icon_variable_is_ours = false;  // written once, before any thread exists

bool mentions_icon(const char* properties) {
  return properties && std::string_view(properties).find(kIconProperty) != std::string_view::npos;
}

}  // namespace

bool environment_chooses_audio_icon(const char* icon_variable, const char* properties, const char* overrides) {
  return icon_variable || mentions_icon(properties) || mentions_icon(overrides);
}

void name_audio_streams(const char* product_name, const char* icon_name) {
  // The engine hands the application name on to its web processes, whose playback streams carry it.
  g_set_application_name(product_name);
  const bool chosen =
      environment_chooses_audio_icon(g_getenv(kIconVariable), g_getenv("PULSE_PROP"), g_getenv("PULSE_PROP_OVERRIDE"));
  if (!chosen) icon_variable_is_ours = g_setenv(kIconVariable, icon_name, FALSE);
}

void withhold_audio_identity(GAppLaunchContext* context) {
  if (context && icon_variable_is_ours) g_app_launch_context_unsetenv(context, kIconVariable);
}

}  // namespace platform
