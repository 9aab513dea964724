/*
 * Checks the update manifest reader, the version comparison, the "minimum" rule and the JSON form
 * of UpdateState. read_manifest turns a manifest body into a Release, taken either from the entry
 * for a platform key or from top-level url and signature, or into an error text. check_manifest
 * builds on it and sorts the outcome into a newer Release, NothingNewer or CheckFailed by semantic
 * version order, while is_required compares the running version with the manifest's "minimum".
 * to_json writes the state with fixed keys in a fixed order.
 */
#include "updater/manifest.h"

#include "updater/update_state.h"

#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <string>

namespace updater {
namespace {

// Two platform entries; the tests pass "linux-x86_64" explicitly so they read the same entry on
// any machine.
const char* kPlatformManifest = R"({
  "version": "0.2.0", "notes": "Faster scenes", "pub_date": "2025-05-01T12:00:00Z",
  "platforms": {
    "darwin-aarch64": {"url": "https://downloads.example/mac", "signature": "bWFj"},
    "linux-x86_64": {"url": "https://downloads.example/velmora-0.2.0", "signature": "c2ln"}
  }
})";

// An empty status is written as "idle", absent version and notes as null, and the keys always come
// as status, version, notes, required.
TEST(UpdateState, JsonKeysInOrderAndIdleForTheEmptyStatus) {
  EXPECT_EQ(to_json(UpdateState{}).dump(), R"({"status":"idle","version":null,"notes":null,"required":false})");
  EXPECT_EQ(to_json(UpdateState{"ready", "2.0.0", "Notes \"quoted\"", true}).dump(),
            R"({"status":"ready","version":"2.0.0","notes":"Notes \"quoted\"","required":true})");
  EXPECT_EQ(to_json(UpdateState{"error", "2.0.0", std::nullopt, false}).dump(),
            R"({"status":"error","version":"2.0.0","notes":null,"required":false})");
}

TEST(Manifest, PlatformKeyNamesTheMachineItRunsOn) {
  // Release manifests key their packages by "linux-" and the machine name the kernel reports (x86_64, aarch64):
  // the build must pick the entry of the machine it runs on, not merely the one its own compiler checks name.
  utsname machine{};
  // uname fills machine.machine; the expected key is "linux-" followed by it.
  ASSERT_EQ(::uname(&machine), 0);
  EXPECT_EQ(platform_key(), std::string("linux-") + machine.machine);
}

// The Release also keeps the whole parsed manifest, here with both platform entries.
TEST(Manifest, ReadsThePlatformEntry) {
  auto read = read_manifest(kPlatformManifest, "linux-x86_64");
  ASSERT_TRUE(std::holds_alternative<Release>(read)) << std::get<std::string>(read);
  const Release& release = std::get<Release>(read);
  EXPECT_EQ(release.version, "0.2.0");
  EXPECT_EQ(release.notes, "Faster scenes");
  EXPECT_EQ(release.pub_date, "2025-05-01T12:00:00Z");
  EXPECT_EQ(release.url, "https://downloads.example/velmora-0.2.0");
  EXPECT_EQ(release.signature, "c2ln");
  EXPECT_EQ(release.manifest["platforms"].size(), 2u);
}

// With no platform key given and both forms present, the top-level url is taken, not the platform
// entry's; absent notes and pub_date read as nullopt.
TEST(Manifest, ReadsATopLevelPackage) {
  auto read = read_manifest(R"({"version": "v1.0.0", "url": "http://127.0.0.1:9/p", "signature": "c2ln",
                                "platforms": {"linux-x86_64": {"url": "https://elsewhere/p", "signature": "eA=="}}})");
  ASSERT_TRUE(std::holds_alternative<Release>(read)) << std::get<std::string>(read);
  const Release& release = std::get<Release>(read);
  EXPECT_EQ(release.version, "1.0.0");  // a leading "v" is dropped
  EXPECT_EQ(release.notes, std::nullopt);
  EXPECT_EQ(release.pub_date, std::nullopt);
  EXPECT_EQ(release.url, "http://127.0.0.1:9/p");
}

// Every body is refused: empty or not JSON, not an object, version missing, not a string or not
// three-part, notes or pub_date of the wrong kind, url or signature missing or invalid, a scheme
// other than http or https, and platforms empty, malformed or without this machine's entry.
TEST(Manifest, RefusesWhatTheUpdaterCannotRead) {
  const char* cases[] = {
      "",
      "not json",
      "[]",
      R"({"notes": "x", "url": "https://a/p", "signature": "s"})",
      R"({"version": 2, "url": "https://a/p", "signature": "s"})",
      R"({"version": "1.2", "url": "https://a/p", "signature": "s"})",
      R"({"version": "1.2.3", "notes": 5, "url": "https://a/p", "signature": "s"})",
      R"({"version": "1.2.3", "pub_date": "yesterday", "url": "https://a/p", "signature": "s"})",
      R"({"version": "1.2.3", "pub_date": 7, "url": "https://a/p", "signature": "s"})",
      R"({"version": "1.2.3"})",
      R"({"version": "1.2.3", "url": "https://a/p"})",
      R"({"version": "1.2.3", "url": "ftp://a/p", "signature": "s"})",
      R"({"version": "1.2.3", "url": "not a url", "signature": "s"})",
      R"({"version": "1.2.3", "url": "https://a/p", "signature": 1})",
      R"({"version": "1.2.3", "platforms": {}})",
      R"({"version": "1.2.3", "platforms": {"linux-x86_64": {"url": "https://a/p"}}})",
      R"({"version": "1.2.3", "platforms": {"linux-x86_64": "https://a/p"}})",
      R"({"version": "1.2.3", "platforms": {"linux-aarch64": {"url": "https://a/p", "signature": "s"}}})",
  };
  for (const char* body : cases) {
    EXPECT_TRUE(std::holds_alternative<std::string>(read_manifest(body, "linux-x86_64"))) << body;
  }
  // The error for a missing entry names the platform key it looked for.
  auto missing = read_manifest(R"({"version": "1.2.3", "platforms": {}})", "linux-x86_64");
  EXPECT_NE(std::get<std::string>(missing).find("linux-x86_64"), std::string::npos);
}

TEST(Manifest, NullNotesAndDateReadAsAbsent) {
  auto read = read_manifest(R"({"version": "1.2.3", "notes": null, "pub_date": null, "url": "https://a/p",
                                "signature": "s"})");
  ASSERT_TRUE(std::holds_alternative<Release>(read));
  EXPECT_EQ(std::get<Release>(read).notes, std::nullopt);
}

// A minimal top-level manifest offering the given version.
std::string offering(const std::string& version) {
  return R"({"version": ")" + version + R"(", "url": "https://a/p", "signature": "s"})";
}

// Fields compare as numbers (0.10.0 is newer than 0.9.9), a prerelease sorts below its release,
// numeric identifiers compare numerically (beta.11 above beta.2) and words by text (rc above
// beta); build metadata also orders, so 1.0.0 is not newer than 1.0.0+build.1.
TEST(Check, NewerBySemanticVersionOrder) {
  struct Case {
    const char* offered;
    const char* running;
    bool newer;
  } cases[] = {
      {"0.1.4", "0.1.3", true},
      {"0.1.3", "0.1.3", false},
      {"0.1.2", "0.1.3", false},
      {"0.10.0", "0.9.9", true},
      {"1.0.0", "0.99.99", true},
      {"1.0.0-beta.1", "1.0.0", false},
      {"1.0.0", "1.0.0-beta.1", true},
      {"1.0.0-beta.11", "1.0.0-beta.2", true},
      {"1.0.0-rc.1", "1.0.0-beta.9", true},
      {"1.0.0+build.2", "1.0.0+build.1", true},
      {"1.0.0", "1.0.0+build.1", false},
  };
  for (const auto& c : cases) {
    const CheckResult result = check_manifest(offering(c.offered), c.running);
    EXPECT_EQ(std::holds_alternative<Release>(result), c.newer) << c.offered << " vs " << c.running;
    // Not newer must be NothingNewer, never CheckFailed.
    if (!c.newer) {
      EXPECT_TRUE(std::holds_alternative<NothingNewer>(result)) << c.offered << " vs " << c.running;
    }
  }
}

// "{}" has no version; 9.0.0 is newer but has no entry for this platform; both fail the check
// rather than reading as nothing newer.
TEST(Check, AnUnreadableManifestFailsTheCheck) {
  EXPECT_TRUE(std::holds_alternative<CheckFailed>(check_manifest("{}", "0.1.3")));
  EXPECT_TRUE(std::holds_alternative<CheckFailed>(check_manifest(R"({"version": "9.0.0", "platforms": {}})", "0.1.3")));
}

// Required only when "minimum" is a string in strict three-part form and the running version sorts
// below it: 1.3.0-beta.1 is below 1.3.0. A number, null, array, "v" prefix, leading space or
// two-part value, or a running version that is not three-part, never requires.
TEST(Required, TheTableOfPart31) {
  struct Case {
    const char* running;
    const char* manifest;
    bool required;
  } cases[] = {
      {"1.2.0", R"({"minimum": "1.3.0"})", true},
      {"1.3.0", R"({"minimum": "1.3.0"})", false},
      {"1.3.0-beta.1", R"({"minimum": "1.3.0"})", true},
      {"1.2.0", R"({"minimum": "1.3"})", false},
      {"1.2.0", R"({})", false},
      {"1.2.0", R"({"minimum": 2})", false},
      {"1.2.0", R"({"minimum": null})", false},
      {"1.2.0", R"({"minimum": ["1.3.0"]})", false},
      {"1.2.0", R"({"minimum": "v1.3.0"})", false},
      {"1.2.0", R"({"minimum": " 1.3.0"})", false},
      {"1.4.0", R"({"minimum": "1.3.0"})", false},
      {"0.1.3", R"({"minimum": "0.1.4"})", true},
      {"1.3.0", R"({"minimum": "1.3.0+2"})", true},  // build metadata orders last
      {"1.3", R"({"minimum": "1.3.0"})", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_required(c.running, nlohmann::json::parse(c.manifest)), c.required)
        << c.running << " with " << c.manifest;
  }
  // A manifest that is an array, not an object, requires nothing.
  EXPECT_FALSE(is_required("1.2.0", nlohmann::json::array()));
}

}  // namespace
}  // namespace updater
