/*
 * Checks minisign signatures on an update package, either over the whole package at once or piece
 * by piece through StreamingCheck, and installs the package by atomically writing it over the
 * installed program. Every public function reports success as an empty string and failure as a
 * message, except can_replace and remove_install_leftovers. The temporary name that
 * install_package hands to write_file_atomically comes from temporary_prefix, and
 * is_temporary_name recognises that same pattern so remove_install_leftovers can delete files left
 * by interrupted installs.
 */
#include "updater/package.h"

#include "support/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <memory>

namespace updater {
namespace {

std::string signature_failure(const std::string& reason) { return "the update's signature check failed: " + reason; }

std::string directory_of(const std::string& path) {
  // Callers pass only absolute paths, so a '/' is always found: "/opt/app/prog" gives "/opt/app",
  // and "/prog" (slash at 0) gives "/".
  const auto slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

// ".velmora.update-": hidden, and named after the program, so that nobody's file is taken for a leftover.
std::string temporary_prefix(const std::string& target) {
  // Example: "/opt/app/prog" gives ".prog.update-".
  return "." + target.substr(target.rfind('/') + 1) + ".update-";
}

bool is_temporary_name(std::string_view name, std::string_view prefix) {
  // A leftover is the prefix plus exactly six alphanumeric characters: ".prog.update-a1B2c3"
  // matches, ".prog.update-abc" does not.
  if (!name.starts_with(prefix) || name.size() != prefix.size() + 6) return false;
  for (char c : name.substr(prefix.size())) {
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

}  // namespace

std::string verify_package(std::string_view public_key, std::string_view signature, std::string_view bytes) {
  std::string reason;
  // A byte view over the string's own storage; `bytes` must outlive the call.
  const std::span<const uint8_t> data(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  if (support::minisign::verify(public_key, signature, data, &reason)) return {};
  return signature_failure(reason);
}

std::optional<StreamingCheck> StreamingCheck::start(std::string_view public_key, std::string_view signature,
                                                    std::string* error) {
  std::string reason;
  auto verifier = support::minisign::Verifier::create(public_key, signature, &reason);
  if (!verifier) {
    // `error` may be null, and then the reason is dropped.
    if (error) *error = signature_failure(reason);
    return std::nullopt;
  }
  return StreamingCheck(std::move(*verifier));
}

std::string StreamingCheck::finish() {
  std::string reason;
  if (verifier_.finish(&reason)) return {};
  return signature_failure(reason);
}

std::string install_package(const std::string& target, std::string_view bytes) {
  if (target.empty() || target.front() != '/') {
    return "the update could not be installed: the installed program's path is unknown";
  }
  // The new program keeps the old one's permission bits, and can always be run by its owner.
  mode_t mode = 0755;
  // If stat fails, for example because the target is missing, the mode stays 0755.
  struct stat old {};
  // Masking with 0777 drops setuid, setgid and sticky bits; an old 0640 becomes 0740.
  if (::stat(target.c_str(), &old) == 0) mode = (old.st_mode & 0777) | S_IXUSR;
  const std::string error = support::write_file_atomically(target, bytes, mode, temporary_prefix(target));
  if (error.empty()) return {};
  return "the update could not be installed: " + error;
}

bool can_replace(const std::string& target) {
  if (target.empty() || target.front() != '/') return false;
  // AT_EACCESS checks the effective IDs; it needs write and search permission on the directory,
  // not on the file itself.
  return ::faccessat(AT_FDCWD, directory_of(target).c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

int remove_install_leftovers(const std::string& target) {
  if (!can_replace(target)) return 0;  // nothing of ours can be there, and nothing could be removed
  const std::string directory = directory_of(target);
  const std::string prefix = temporary_prefix(target);
  // The deleter closes the directory on every return path.
  std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(directory.c_str()), ::closedir);
  if (!listing) return 0;
  int removed = 0;
  const int fd = ::dirfd(listing.get());
  while (const dirent* entry = ::readdir(listing.get())) {
    if (!is_temporary_name(entry->d_name, prefix)) continue;
    struct stat file {};
    // The entry is not followed if it is a symlink, so the S_ISREG test below rejects links rather
    // than judging their targets.
    if (::fstatat(fd, entry->d_name, &file, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(file.st_mode) || file.st_uid != ::geteuid()) continue;
    // Only successful unlinks are counted; a failed one is skipped silently.
    if (::unlinkat(fd, entry->d_name, 0) == 0) ++removed;
  }
  return removed;
}

}  // namespace updater
