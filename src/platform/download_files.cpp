#include "platform/download_files.h"

#include "support/glib_owners.h"

#include <glib.h>
#include <sys/stat.h>

#include <cerrno>
#include <utility>

namespace platform {
namespace {

constexpr std::size_t kNameMax = 255;  // bytes in one file name, as Linux file systems take them

std::string in_directory(const std::string& directory, const std::string& name) {
  support::GCharPtr path(g_build_filename(directory.c_str(), name.c_str(), nullptr));
  return path.get();
}

// The length of the longest UTF-8-whole prefix of `text` of at most `limit` bytes.
std::size_t whole_prefix(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text.size();
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;  // not inside a character
  return end;
}

// "name" and ".ext" of a file name; a leading dot does not start an extension.
std::pair<std::string, std::string> split_extension(const std::string& name) {
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || name.size() - dot > 16) return {name, ""};
  return {name.substr(0, dot), name.substr(dot)};
}

// `stem` cut to fit `suffix` within one file name.
std::string fitted(const std::string& stem, const std::string& suffix) {
  const std::size_t room = suffix.size() < kNameMax ? kNameMax - suffix.size() : 0;
  return stem.substr(0, whole_prefix(stem, room)) + suffix;
}

// Without leading dots or blanks (nothing hidden) and without trailing blanks or dots.
std::string trimmed(std::string name) {
  const auto first = name.find_first_not_of(". ");
  if (first == std::string::npos) return {};
  name.erase(0, first);
  while (!name.empty() && (name.back() == ' ' || name.back() == '.')) name.pop_back();
  return name;
}

bool taken(const std::string& path) {
  struct stat entry {};
  return ::lstat(path.c_str(), &entry) == 0 || errno != ENOENT;
}

}  // namespace

std::string downloads_directory() {
  const char* configured = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  const std::string home = g_get_home_dir();
  if (configured && *configured && g_path_is_absolute(configured)) {
    support::GCharPtr canonical(g_canonicalize_filename(configured, nullptr));
    support::GCharPtr canonical_home(g_canonicalize_filename(home.c_str(), nullptr));
    if (std::string_view(canonical.get()) != std::string_view(canonical_home.get())) return canonical.get();
  }
  return in_directory(home, "Downloads");
}

std::string safe_file_name(std::string_view suggested) {
  if (const auto slash = suggested.find_last_of('/'); slash != std::string_view::npos) {
    suggested.remove_prefix(slash + 1);
  }
  std::string name;
  for (char c : suggested) {
    const auto byte = static_cast<unsigned char>(c);
    name += byte < 0x20 || byte == 0x7f || c == '\\' ? '_' : c;
  }
  name = trimmed(std::move(name));
  if (!g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr)) {
    support::GCharPtr valid(g_utf8_make_valid(name.data(), static_cast<gssize>(name.size())));
    name = valid.get();
  }
  const auto [stem, extension] = split_extension(name);
  name = trimmed(fitted(stem, extension));  // a cut may end in a blank
  return name.empty() ? "download" : name;
}

std::optional<std::string> unused_path(const std::string& directory, const std::string& name) {
  const auto [stem, extension] = split_extension(name);
  for (int number = 0; number < 10000; ++number) {
    const std::string candidate =
        number == 0 ? fitted(stem, extension) : fitted(stem, " (" + std::to_string(number) + ")" + extension);
    const std::string path = in_directory(directory, candidate);
    if (!taken(path)) return path;
  }
  return std::nullopt;
}

}  // namespace platform
