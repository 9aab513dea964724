/*
 * Validates an update manifest and decides whether it offers something newer. read_manifest parses
 * the body without exceptions. It requires a semantic version, with one leading v dropped, and
 * checks the optional notes and pub_date. It then takes url and signature from the top level or
 * from this platform's entry under platforms, and keeps the whole JSON on the Release.
 * check_manifest adds the comparison with the running version. is_required reads the optional
 * minimum from the kept JSON.
 */
#include "updater/manifest.h"

#include "support/build_target.h"
#include "support/glib_owners.h"
#include "support/semver.h"
#include "support/url.h"

#include <glib.h>

namespace updater {
namespace {

// The versions the updater reads from a manifest may carry a leading "v", as release tags often do.
std::optional<support::Version> manifest_version(std::string_view text) {
  // Example: "v1.4.0" parses as 1.4.0, but "vv1.4.0" keeps one v and fails.
  if (text.starts_with('v')) text.remove_prefix(1);
  return support::Version::parse(text);
}

bool valid_date(const std::string& text) {
  // With no default time zone passed, GLib refuses a date-time that carries no offset.
  const support::GDateTimePtr parsed(g_date_time_new_from_iso8601(text.c_str(), nullptr));
  return parsed != nullptr;
}

// Reads an optional member that must be a string when present; null counts as absent.
bool optional_text(const nlohmann::json& object, const char* key, std::optional<std::string>& out) {
  auto found = object.find(key);
  if (found == object.end() || found->is_null()) return true;
  if (!found->is_string()) return false;
  out = found->get<std::string>();
  return true;
}

// "url" and "signature" of one package entry.
std::optional<std::string> read_package(const nlohmann::json& entry, Release& release) {
  const auto url = entry.find("url");
  const auto signature = entry.find("signature");
  if (url == entry.end() || !url->is_string()) return "the package entry has no \"url\" text";
  if (signature == entry.end() || !signature->is_string()) return "the package entry has no \"signature\" text";
  // Only http and https addresses pass, and the parsed href is stored rather than the raw text.
  auto parsed = support::Url::parse(url->get<std::string>());
  if (!parsed || (parsed->scheme() != "https" && parsed->scheme() != "http")) {
    return "the package address is not an http or https URL";
  }
  release.url = parsed->href();
  release.signature = signature->get<std::string>();
  return std::nullopt;
}

}  // namespace

std::string_view platform_key() { return support::platform_key(); }

std::variant<Release, std::string> read_manifest(std::string_view body, std::string_view platform) {
  // The third argument, false, makes parse return a discarded value instead of throwing on
  // malformed JSON.
  nlohmann::json manifest = nlohmann::json::parse(body, nullptr, false);
  if (manifest.is_discarded()) return std::string("the manifest is not JSON");
  if (!manifest.is_object()) return std::string("the manifest is not a JSON object");

  Release release;
  const auto version = manifest.find("version");
  if (version == manifest.end() || !version->is_string()) return std::string("the manifest has no \"version\" text");
  const auto parsed = manifest_version(version->get_ref<const std::string&>());
  if (!parsed) return std::string("the manifest's \"version\" is not a semantic version");
  // Stored in Version's own text form, so any leading v is gone.
  release.version = parsed->to_string();
  if (!optional_text(manifest, "notes", release.notes)) return std::string("the manifest's \"notes\" is not a text");
  if (!optional_text(manifest, "pub_date", release.pub_date) || (release.pub_date && !valid_date(*release.pub_date))) {
    return std::string("the manifest's \"pub_date\" is not an RFC 3339 date");
  }

  // A top-level package serves every platform; otherwise this platform's entry under "platforms".
  std::optional<std::string> error;
  // Both keys must be present for the top-level form; a manifest with only one of them falls
  // through to platforms.
  if (manifest.contains("url") && manifest.contains("signature")) {
    error = read_package(manifest, release);
  } else {
    const auto platforms = manifest.find("platforms");
    if (platforms == manifest.end() || !platforms->is_object()) {
      return std::string("the manifest has neither \"url\" and \"signature\" nor \"platforms\"");
    }
    const auto entry = platforms->find(std::string(platform));
    if (entry == platforms->end() || !entry->is_object()) {
      return "the platform `" + std::string(platform) + "` was not found in the manifest's \"platforms\"";
    }
    error = read_package(*entry, release);
  }
  if (error) return *error;
  // The whole document is kept so that is_required can read minimum later.
  release.manifest = std::move(manifest);
  return release;
}

CheckResult check_manifest(std::string_view body, std::string_view running_version, std::string_view platform) {
  auto read = read_manifest(body, platform);
  if (auto* error = std::get_if<std::string>(&read)) return CheckFailed{*error};
  Release& release = std::get<Release>(read);
  const auto running = support::Version::parse(running_version);
  if (!running) return CheckFailed{"the running version is not a semantic version"};
  // The release version needs no check here because read_manifest produced it from a parsed
  // Version. Equal versions count as nothing newer: 1.2.0 running against a 1.2.0 manifest gives
  // NothingNewer.
  if (!(*support::Version::parse(release.version) > *running)) return NothingNewer{};
  return std::move(release);
}

// Example: running 1.0.0 with minimum "1.2.0" is required. A missing, non-text or unparsable
// minimum, or an unparsable running version, gives false. Unlike manifest_version, no leading v is
// removed here.
bool is_required(std::string_view running_version, const nlohmann::json& manifest) {
  if (!manifest.is_object()) return false;
  const auto minimum = manifest.find("minimum");
  if (minimum == manifest.end() || !minimum->is_string()) return false;
  const auto current = support::Version::parse(running_version);
  const auto lowest = support::Version::parse(minimum->get_ref<const std::string&>());
  return current && lowest && *current < *lowest;
}

}  // namespace updater
