// Desktop entries the program writes for itself: the URL-scheme handler and the login entry.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace support {

// The Exec value for `binary` followed by `arguments` (each a literal argument or a field code such as
// "%u"): the binary is double-quoted with `"`, backtick, `$` and `\` escaped and `%` doubled, so no install path
// can add, drop or split an argument. Literal arguments are quoted the same way when they need it.
std::string exec_line(std::string_view binary, const std::vector<std::string>& arguments);

struct DesktopEntry {
  std::string name;                                        // Name=
  std::string exec;                                        // Exec= (already built with exec_line)
  std::string comment;                                     // Comment=, when not empty
  std::string icon;                                        // Icon=, when not empty
  std::vector<std::string> mime_types;                     // MimeType=, when any
  bool no_display = false;                                 // NoDisplay=true
  std::vector<std::pair<std::string, std::string>> extra;  // further keys of the [Desktop Entry] group
};

// The entry's text, in the key-file syntax desktop files use.
std::string desktop_entry_text(const DesktopEntry& entry);

// Writes the entry atomically to `path`, creating its directory. Returns "" or the error text.
std::string write_desktop_entry(const std::string& path, const DesktopEntry& entry);

// GLib refuses an entry whose program path holds "%" (even doubled, as the Exec rules want it), and control
// characters have no place in a key file line: such a binary is reached through a link with a plain path.
bool needs_plain_path(std::string_view binary);

// Where that link lives for the program `identifier`: "<user data directory>/<identifier>/bin/velmora".
std::string plain_link_path(std::string_view identifier);

// The program path an Exec line names for `binary`: the binary itself, or, when its path needs a plain
// stand-in, `link` pointed at it (replaced in one step). "" with `error` set when neither can serve.
std::string program_for_exec(const std::string& binary, const std::string& link, std::string* error);

}  // namespace support
