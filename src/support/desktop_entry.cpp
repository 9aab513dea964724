/*
 * Builds the Exec line and key-file text of a desktop entry and writes it atomically, creating its
 * directory first. exec_line always quotes the binary, and quotes other arguments only when they
 * hold special characters, passing field codes through. A binary path holding '%' or a control
 * character is named instead through a symlink, swapped in through a ".new" link and a rename.
 */
#include "support/desktop_entry.h"

#include "support/atomic_file.h"
#include "support/glib_owners.h"

#include <glib.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace support {
namespace {

// An empty argument is quoted so that it survives as an empty argument instead of vanishing.
bool needs_quoting(std::string_view argument) {
  if (argument.empty()) return true;
  for (char c : argument) {
    if (std::strchr(" \t\n\"'\\><~|&;$*?#()`%=", c)) return true;
  }
  return false;
}

// Double quotes, with the characters that keep a meaning inside them escaped; '%' doubled because Exec
// expands field codes before it unquotes.
std::string quoted(std::string_view argument) {
  // Example: the argument 50% $x becomes "50%% \$x", with the quotes.
  std::string out = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    if (c == '%') out += '%';
    out += c;
  }
  out += '"';
  return out;
}

// Any two-character argument starting with '%', such as "%u", counts as a field code.
bool is_field_code(std::string_view argument) { return argument.size() == 2 && argument[0] == '%'; }

// Points `link` at `target`, replacing whatever was there in one step.
std::string link_atomically(const std::string& target, const std::string& link) {
  support::GCharPtr directory(g_path_get_dirname(link.c_str()));
  if (g_mkdir_with_parents(directory.get(), 0755) != 0) {
    return std::string("cannot create ") + directory.get() + ": " + std::strerror(errno);
  }
  // A stale ".new" path is removed first because symlink will not replace one, and the rename then
  // swaps the link in one step.
  const std::string temporary = link + ".new";
  g_unlink(temporary.c_str());
  if (symlink(target.c_str(), temporary.c_str()) != 0 || rename(temporary.c_str(), link.c_str()) != 0) {
    const std::string error = std::string("cannot link ") + link + ": " + std::strerror(errno);
    g_unlink(temporary.c_str());
    return error;
  }
  return {};
}

}  // namespace

std::string exec_line(std::string_view binary, const std::vector<std::string>& arguments) {
  std::string line = quoted(binary);
  for (const auto& argument : arguments) {
    line += ' ';
    // Field codes stay unquoted, because quoting would double their '%' and turn them into literal
    // text.
    line += is_field_code(argument) || !needs_quoting(argument) ? argument : quoted(argument);
  }
  return line;
}

std::string desktop_entry_text(const DesktopEntry& entry) {
  const auto file = support::new_key_file();
  const char* group = G_KEY_FILE_DESKTOP_GROUP;
  g_key_file_set_string(file.get(), group, G_KEY_FILE_DESKTOP_KEY_TYPE, G_KEY_FILE_DESKTOP_TYPE_APPLICATION);
  g_key_file_set_string(file.get(), group, G_KEY_FILE_DESKTOP_KEY_NAME, entry.name.c_str());
  if (!entry.comment.empty())
    g_key_file_set_string(file.get(), group, G_KEY_FILE_DESKTOP_KEY_COMMENT, entry.comment.c_str());
  // Set as a string: the key file escapes each backslash once more, which its reader undoes.
  g_key_file_set_string(file.get(), group, G_KEY_FILE_DESKTOP_KEY_EXEC, entry.exec.c_str());
  if (!entry.icon.empty()) g_key_file_set_string(file.get(), group, G_KEY_FILE_DESKTOP_KEY_ICON, entry.icon.c_str());
  g_key_file_set_boolean(file.get(), group, G_KEY_FILE_DESKTOP_KEY_TERMINAL, FALSE);
  if (entry.no_display) g_key_file_set_boolean(file.get(), group, G_KEY_FILE_DESKTOP_KEY_NO_DISPLAY, TRUE);
  if (!entry.mime_types.empty()) {
    std::string list;
    for (const auto& type : entry.mime_types) list += type + ";";
    g_key_file_set_value(file.get(), group, G_KEY_FILE_DESKTOP_KEY_MIME_TYPE, list.c_str());
  }
  // Extra keys are set last in the same group, so one with the same name as a key above overwrites
  // it.
  for (const auto& [key, value] : entry.extra) g_key_file_set_string(file.get(), group, key.c_str(), value.c_str());
  gsize length = 0;
  support::GCharPtr text(g_key_file_to_data(file.get(), &length, nullptr));
  return std::string(text.get(), length);
}

std::string write_desktop_entry(const std::string& path, const DesktopEntry& entry) {
  support::GCharPtr directory(g_path_get_dirname(path.c_str()));
  if (g_mkdir_with_parents(directory.get(), 0755) != 0) {
    return std::string("cannot create ") + directory.get() + ": " + std::strerror(errno);
  }
  return support::write_file_atomically(path, desktop_entry_text(entry), 0644);
}

bool needs_plain_path(std::string_view binary) {
  // Flags '%', bytes below 0x20 and 0x7f; the unsigned cast keeps bytes above 0x7f, as in UTF-8
  // names, from counting.
  return std::any_of(binary.begin(), binary.end(),
                     [](char c) { return c == '%' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

std::string plain_link_path(std::string_view identifier) {
  const std::string id(identifier);
  support::GCharPtr path(g_build_filename(g_get_user_data_dir(), id.c_str(), "bin", "velmora", nullptr));
  return path.get();
}

std::string program_for_exec(const std::string& binary, const std::string& link, std::string* error) {
  if (!needs_plain_path(binary)) return binary;
  // An empty link, or one that would itself need a plain path, cannot serve; otherwise the link is
  // pointed at the binary and its path is returned.
  std::string failure =
      link.empty() || needs_plain_path(link) ? "no plain path to the program" : link_atomically(binary, link);
  if (failure.empty()) return link;
  // `error` may be null, in which case only the empty result signals the failure.
  if (error) *error = std::move(failure);
  return {};
}

}  // namespace support
