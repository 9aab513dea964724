#include "autostart/autostart.h"

#include "support/desktop_entry.h"
#include "support/file_reader.h"
#include "support/glib_owners.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace autostart {
namespace {

// Desktop entries are small, even with every translation.
constexpr std::size_t kMaxEntryFile = std::size_t{1} << 20;

constexpr const char* kNoDirectory =
    "the user's configuration directory is unknown: neither an absolute "
    "XDG_CONFIG_HOME nor HOME is set";

// A key that holds exactly the boolean `value`; a missing or malformed key does not count, as desktop
// session managers read it.
bool key_is(GKeyFile* file, const char* key, bool value) {
  support::GErrorOut error;
  const gboolean found = g_key_file_get_boolean(file, G_KEY_FILE_DESKTOP_GROUP, key, error.out());
  return !error && static_cast<bool>(found) == value;
}

}  // namespace

Autostart::Autostart(std::optional<std::string> entry_path, std::string name, std::string binary,
                     std::vector<std::string> arguments, std::string plain_link)
    : entry_path_(std::move(entry_path)),
      name_(std::move(name)),
      binary_(std::move(binary)),
      arguments_(std::move(arguments)),
      plain_link_(std::move(plain_link)) {}

std::string Autostart::entry_path_for(std::string_view user_config_directory, std::string_view identifier) {
  std::string path(user_config_directory);
  if (!path.ends_with('/')) path += '/';
  return path + "autostart/" + std::string(identifier) + ".desktop";
}

// Enabled means a session would start the entry: it exists, is a desktop entry, and the user has not
// switched it off in place. Desktops' startup-application tools switch an entry off by writing "Hidden=true"
// (the autostart rules' own way to delete an entry) or "X-GNOME-Autostart-enabled=false" instead of
// removing it; either reads as disabled, so the program neither reports it on nor refreshes it.
std::optional<bool> Autostart::is_enabled(std::string* error) const {
  if (!entry_path_) {
    if (error) *error = kNoDirectory;
    return std::nullopt;
  }
  // Read whole and bounded first: a pipe, a directory or a huge file at the path cannot hold the program up.
  support::ReadFailure why{};
  const auto text = support::read_whole_file(*entry_path_, kMaxEntryFile, &why);
  if (!text) {
    if (why == support::ReadFailure::missing) return false;
    if (error) *error = *entry_path_ + ": " + std::string(support::describe(why));
    return std::nullopt;
  }
  const auto file = support::new_key_file();
  support::GErrorOut failure;
  if (!g_key_file_load_from_data(file.get(), text->data(), text->size(), G_KEY_FILE_NONE, failure.out())) {
    if (error) *error = failure.message();
    return std::nullopt;
  }
  if (!g_key_file_has_group(file.get(), G_KEY_FILE_DESKTOP_GROUP)) return false;
  if (key_is(file.get(), G_KEY_FILE_DESKTOP_KEY_HIDDEN, true)) return false;
  if (key_is(file.get(), "X-GNOME-Autostart-enabled", false)) return false;
  return true;
}

std::string Autostart::enable() const {
  if (!entry_path_) return kNoDirectory;
  if (binary_.empty()) return "the program's own executable cannot be found";
  std::string error;
  const std::string program = support::program_for_exec(binary_, plain_link_, &error);
  if (program.empty()) return error;
  support::DesktopEntry entry;
  entry.name = name_;
  entry.exec = support::exec_line(program, arguments_);
  return support::write_desktop_entry(*entry_path_, entry);
}

std::string Autostart::disable() const {
  if (!entry_path_) return kNoDirectory;
  if (g_unlink(entry_path_->c_str()) == 0) return {};
  const int cause = errno;
  if (cause == ENOENT) return {};
  return "cannot remove " + *entry_path_ + ": " + std::strerror(cause);
}

}  // namespace autostart
