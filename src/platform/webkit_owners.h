// Owning handles for the web engine's own reference-counted and boxed types, beside support's GLib owners (which
// serve the engine's GObjects too: views, settings, requests, script values). Kept out of support, which builds
// without WebKit.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>

namespace platform {

struct UserScriptUnref {
  void operator()(WebKitUserScript* script) const { webkit_user_script_unref(script); }
};
using UserScriptPtr = std::unique_ptr<WebKitUserScript, UserScriptUnref>;

// A reply the engine lent us, held (webkit_script_message_reply_ref) until the page has its answer.
struct ScriptMessageReplyUnref {
  void operator()(WebKitScriptMessageReply* reply) const { webkit_script_message_reply_unref(reply); }
};
using ScriptMessageReplyPtr = std::unique_ptr<WebKitScriptMessageReply, ScriptMessageReplyUnref>;

struct SecurityOriginUnref {
  void operator()(WebKitSecurityOrigin* origin) const { webkit_security_origin_unref(origin); }
};
using SecurityOriginPtr = std::unique_ptr<WebKitSecurityOrigin, SecurityOriginUnref>;

struct FeatureListUnref {
  void operator()(WebKitFeatureList* features) const { webkit_feature_list_unref(features); }
};
using FeatureListPtr = std::unique_ptr<WebKitFeatureList, FeatureListUnref>;

struct MemoryPressureSettingsFree {
  void operator()(WebKitMemoryPressureSettings* settings) const { webkit_memory_pressure_settings_free(settings); }
};
using MemoryPressureSettingsPtr = std::unique_ptr<WebKitMemoryPressureSettings, MemoryPressureSettingsFree>;

}  // namespace platform
