// The package, as the updater checks and installs it: the program's single executable, signed with minisign.
#pragma once

#include "support/minisign.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace updater {

// Checks `bytes` against the base64 minisign signature file and the configured public key (base64 of the
// minisign public-key file). "" when it verifies, else the updater's message.
std::string verify_package(std::string_view public_key, std::string_view signature, std::string_view bytes);

// Verifies a package while it streams in: fed each piece as it arrives, checked once at the end.
class StreamingCheck {
 public:
  // Fails at once (with the reason in `error`) when the key or the signature cannot be read.
  static std::optional<StreamingCheck> start(std::string_view public_key, std::string_view signature,
                                             std::string* error);
  void feed(std::span<const uint8_t> piece) { verifier_.update(piece); }
  // "" when the whole package verified.
  std::string finish();

 private:
  explicit StreamingCheck(support::minisign::Verifier verifier) : verifier_(std::move(verifier)) {}
  support::minisign::Verifier verifier_;
};

// Installs the package in place of `target` (the installed program): writes it to a temporary file in the
// same directory (".<name>.update-" and six random characters), flushes it to disk, makes it executable
// (keeping the old file's permission bits) and renames it over `target`. Until that rename the old program
// stays whole, whatever fails; the temporary file is removed on failure. "" on success, else a text naming
// the path and the cause.
std::string install_package(const std::string& target, std::string_view bytes);

// Whether an install could replace `target`: its path is known and the user may create and rename files in
// its directory. A program installed by the package manager (in /usr/bin) cannot replace itself.
bool can_replace(const std::string& target);

// Removes the temporary files that installs killed midway left beside `target`: regular files of the user
// named as above. Any other file is left alone. Returns how many were removed.
int remove_install_leftovers(const std::string& target);

}  // namespace updater
