#include "updater/package.h"

#include "support/atomic_file.h"

#include <sys/stat.h>

namespace updater {
namespace {

std::string signature_failure(const std::string& reason) { return "the update's signature check failed: " + reason; }

}  // namespace

std::string verify_package(std::string_view public_key, std::string_view signature, std::string_view bytes) {
  std::string reason;
  const std::span<const uint8_t> data(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  if (support::minisign::verify(public_key, signature, data, &reason)) return {};
  return signature_failure(reason);
}

std::optional<StreamingCheck> StreamingCheck::start(std::string_view public_key, std::string_view signature,
                                                    std::string* error) {
  std::string reason;
  auto verifier = support::minisign::Verifier::create(public_key, signature, &reason);
  if (!verifier) {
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
  struct stat old {};
  if (::stat(target.c_str(), &old) == 0) mode = (old.st_mode & 0777) | S_IXUSR;
  const std::string error = support::write_file_atomically(target, bytes, mode);
  if (error.empty()) return {};
  return "the update could not be installed: " + error;
}

}  // namespace updater
