// The install routine and the live report of `set_live`.
#pragma once

#include "updater/updates.h"

#include <functional>
#include <optional>
#include <string>
#include <variant>

namespace updater {

inline constexpr const char* kLive = "live";
inline constexpr const char* kNothingToInstall = "nothing to install";

// What the install routine needs from the updater and process facilities.
struct Installer {
  std::string public_key;         // the configured key: base64 of the minisign public-key file
  std::string target;             // the installed program: the resolved path of the running executable
  std::function<void()> restart;  // the process facility's restart: this process ends, the new version starts
};

// The routine's quick part: the live test first (an unset flag counts as live: "live", nothing consumed), then the
// pending package taken out of its slot ("nothing to install" when empty). Of several callers exactly one gets it.
std::variant<PendingPackage, std::string> take_package(Updates& updates);

// The slow part, blocking: the signature check against the configured key, then the installation. Nothing is
// written unless the signature verified. "" on success, else the updater's message.
std::string verify_and_install(const Installer& installer, const PendingPackage& package);

// The routine's answer: nothing when the package was installed (the restart follows at once), else the
// error text ("live", "nothing to install" or the updater's message).
using InstallDone = std::function<void(std::optional<std::string> error)>;

// The install routine. `take_package` runs on the calling thread, and "live" or "nothing to install" is answered
// before this returns. `verify_and_install` runs on a worker thread, so that checking and writing a large
// package never holds up the user interface; the package is released there once it is written. Then, back on the
// calling thread's main context: on success `done(nullopt)` and the installer's restart; on failure
// `done(error)`, after the update state, when it still offers that release as "ready", has been published as
// "error" with nothing pending. `updates` must outlive the routine.
void install(Updates& updates, const Installer& installer, InstallDone done);

// `set_live`: stores the flag; when a snapshot of the state is then "ready" with required true and
// the flag is false, runs `install_now` (the install routine, its error discarded). True when it did.
bool report_live(Updates& updates, bool live, const std::function<void()>& install_now);

}  // namespace updater
