#include "platform/webkit_owners.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace platform {
namespace {

// The engine's boxed types keep their reference counts to themselves, so each owner is checked the way a wrong
// deleter shows: the test keeps a reference of its own (a witness) and uses it after the owner, moved and let go,
// is gone. One release too many is a use after free there, and one too few a leak, both of which the AddressSanitizer
// build reports.
TEST(WebKitOwners, ReferenceCountedOwnersReleaseTheirOneReference) {
  WebKitUserScript* script_witness = nullptr;
  WebKitSecurityOrigin* origin_witness = nullptr;
  WebKitFeatureList* features_witness = nullptr;
  {
    UserScriptPtr script(webkit_user_script_new("1", WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr));
    SecurityOriginPtr origin(webkit_security_origin_new_for_uri("https://example.com:8443/page"));
    FeatureListPtr features(webkit_settings_get_all_features());
    ASSERT_TRUE(script && origin && features);
    script_witness = webkit_user_script_ref(script.get());
    origin_witness = webkit_security_origin_ref(origin.get());
    features_witness = webkit_feature_list_ref(features.get());

    UserScriptPtr moved_script = std::move(script);
    SecurityOriginPtr moved_origin = std::move(origin);
    FeatureListPtr moved_features = std::move(features);
    EXPECT_EQ(script, nullptr);
    moved_features.reset();
  }
  auto content = webkit_user_content_manager_new();
  webkit_user_content_manager_add_script(content, script_witness);
  webkit_user_content_manager_remove_all_scripts(content);
  g_object_unref(content);
  webkit_user_script_unref(script_witness);

  EXPECT_STREQ(webkit_security_origin_get_host(origin_witness), "example.com");
  EXPECT_EQ(webkit_security_origin_get_port(origin_witness), 8443);
  webkit_security_origin_unref(origin_witness);

  EXPECT_GT(webkit_feature_list_get_length(features_witness), 0u);
  webkit_feature_list_unref(features_witness);
}

TEST(WebKitOwners, MemoryPressureSettingsAreFreedByTheirLastOwner) {
  MemoryPressureSettingsPtr settings(webkit_memory_pressure_settings_new());
  webkit_memory_pressure_settings_set_memory_limit(settings.get(), 256);
  MemoryPressureSettingsPtr moved = std::move(settings);
  EXPECT_EQ(settings, nullptr);
  EXPECT_EQ(webkit_memory_pressure_settings_get_memory_limit(moved.get()), 256u);
}

}  // namespace
}  // namespace platform
