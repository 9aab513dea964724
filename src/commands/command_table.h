// The one list of what the bridge offers: each command's name, its handler and the capabilities that grant it.
// Each feature adds its own commands; the table then drives both the bridge's permission check and the dispatch,
// so a command cannot be granted without a handler, or handled without a grant.
#pragma once

#include "commands/window_labels.h"
#include "platform/invocation.h"
#include "platform/permissions.h"

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace commands {

// The capabilities a command can be granted by. Each applies to the program's own embedded pages and, except
// the first, to the pages of the dashboard's origin.
inline constexpr std::string_view kStartPageCapability = "start-page";  // the main window's start page only
inline constexpr std::string_view kDashboardCapability = "dashboard";   // the main window
inline constexpr std::string_view kSoundCapability = "sound";           // the hidden sound window

// Runs one granted call: answers through `responder` now or later (moving it out), or throws ArgumentError. A
// feature's handler holds what it works on (it is added as a closure over those objects), so a command cannot be
// added without them.
using CommandHandler = std::function<void(const platform::Invocation& call, platform::Responder& responder)>;

// The handler that runs `run(call, responder, parts...)`, holding the parts by reference: they must outlive the
// table (in the program they live as long as the process).
template <typename Run, typename... Parts>
CommandHandler handler_over(Run run, Parts&... parts) {
  return [run, &parts...](const platform::Invocation& call, platform::Responder& responder) {
    run(call, responder, parts...);
  };
}

class CommandTable {
 public:
  struct Command {
    CommandHandler handler = nullptr;
    std::vector<std::string_view> granted_by;  // capability names
  };

  // A name outside the bridge's command-name grammar, a name already taken (the event commands included), no
  // handler, or an unknown capability is a mistake in the program itself: std::logic_error, before any page can
  // call.
  void add(std::string name, CommandHandler handler, std::vector<std::string_view> granted_by);

  // Runs the handler of `call.command` (exact name) and takes the responder; false when no command has that
  // name. A bad argument answers with its text.
  bool dispatch(platform::Invocation&& call, platform::Responder& responder) const;

  // The grants of every command, with the event commands granted to the main window, for pages of
  // `local_origin` and `dashboard_origin`.
  platform::PermissionTable permissions(const std::string& local_origin, const std::string& dashboard_origin) const;

  const Command* find(std::string_view name) const;
  std::vector<std::string> names() const;

 private:
  std::map<std::string, Command, std::less<>> commands_;
};

}  // namespace commands
