/*
 * Registers the program with the desktop as the default handler of its link schemes, and pulls
 * links out of launch arguments and new-link payloads. register_schemes finds the entry the
 * desktop already sees. When that entry does not start this binary with every scheme's type, it
 * writes the user's own entry, built by scheme_handler_entry_text on top of the visible entry's
 * text, and then makes that entry the default for each x-scheme-handler type. A later launch's
 * links are turned into a JSON payload and go through notify, so one listener gets them by the
 * same path as a notification.
 */
#include "platform/deep_links.h"

#include "support/atomic_file.h"
#include "support/desktop_entry.h"
#include "support/file_reader.h"
#include "support/glib_owners.h"

#include <gio/gdesktopappinfo.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>

namespace platform {
namespace {

// Each part is joined onto the user data directory in turn, so {"applications", id} gives "<data
// dir>/applications/<id>".
std::string user_path(std::initializer_list<std::string> parts) {
  std::string path = g_get_user_data_dir();
  for (const auto& part : parts) path = support::GCharPtr(g_build_filename(path.c_str(), part.c_str(), nullptr)).get();
  return path;
}

constexpr const char* kGroup = G_KEY_FILE_DESKTOP_GROUP;

std::vector<std::string> handled_types(const std::vector<std::string>& schemes) {
  std::vector<std::string> types;
  // Example: the scheme "abc" gives the type "x-scheme-handler/abc".
  for (const auto& scheme : schemes) types.push_back("x-scheme-handler/" + scheme);
  return types;
}

// The entry's MIME types followed by those of `ours` it lacks, as the key's ";"-terminated list.
std::string mime_type_list(GKeyFile* file, const std::vector<std::string>& ours) {
  std::vector<std::string> types;
  gsize count = 0;
  const support::GStrvPtr listed(
      g_key_file_get_string_list(file, kGroup, G_KEY_FILE_DESKTOP_KEY_MIME_TYPE, &count, nullptr));
  // A missing key leaves `listed` null and the list starts empty. Types already listed are kept as
  // they are, duplicates included; only ours are checked before being added.
  if (listed) types.assign(listed.get(), listed.get() + count);
  for (const auto& type : ours) {
    if (std::find(types.begin(), types.end(), type) == types.end()) types.push_back(type);
  }
  std::string list;
  // Every type ends with ";", as in "text/plain;x-scheme-handler/abc;".
  for (const auto& type : types) list += type + ";";
  return list;
}

// The file the desktop uses for `id`: the user's own entry first, then the system's, in their order.
std::string visible_entry(const std::string& id) {
  // The user directory comes first, so a user's entry hides a system entry with the same id. No
  // regular file in any directory gives "".
  std::vector<std::string> directories = {g_get_user_data_dir()};
  for (const char* const* system = g_get_system_data_dirs(); *system; ++system) directories.emplace_back(*system);
  for (const auto& directory : directories) {
    support::GCharPtr path(g_build_filename(directory.c_str(), "applications", id.c_str(), nullptr));
    if (g_file_test(path.get(), G_FILE_TEST_IS_REGULAR)) return path.get();
  }
  return {};
}

// The entry's text, or "" when there is none to keep (unreadable, not UTF-8, far too large).
std::string read_text(const std::string& path) {
  constexpr std::size_t kMaxEntryFile = std::size_t{1} << 20;
  if (path.empty()) return {};
  // The cap is 1 MiB. Any failure to read becomes "", which the caller treats as having no entry
  // to keep.
  return support::read_text_file(path, kMaxEntryFile).value_or(std::string());
}

bool same_file(const std::string& a, const std::string& b) {
  // Compares device and inode, so two different paths to the same file count as equal. A path that
  // cannot be stat'ed, "" among them, never matches.
  GStatBuf first, second;
  return g_stat(a.c_str(), &first) == 0 && g_stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

// The program an entry's Exec line starts, as a launcher finds it.
std::string program_of(GDesktopAppInfo* info) {
  support::GCharPtr exec(g_desktop_app_info_get_string(info, G_KEY_FILE_DESKTOP_KEY_EXEC));
  if (!exec) return {};
  gchar** parsed = nullptr;
  if (!g_shell_parse_argv(exec.get(), nullptr, &parsed, nullptr)) return {};
  const support::GStrvPtr argv(parsed);
  const std::string first = argv.get()[0];
  // A word with a slash is taken as a path as written; a bare name is looked up in PATH, which
  // gives "" when it is not found.
  if (first.find('/') != std::string::npos) return first;
  support::GCharPtr found(g_find_program_in_path(first.c_str()));
  return found ? found.get() : std::string();
}

// Whether the entry at `path` already starts `binary` with a link of each of `types` (an installed entry).
bool starts_binary_with_links(const std::string& path, const std::string& binary,
                              const std::vector<std::string>& types) {
  auto info = support::adopt(g_desktop_app_info_new_from_filename(path.c_str()));
  // An entry whose launch line takes no URIs could not receive a link, so it never counts as
  // installed.
  if (!info || !g_app_info_supports_uris(G_APP_INFO(info.get()))) return false;
  const char* const* supported = g_app_info_get_supported_types(G_APP_INFO(info.get()));
  for (const auto& type : types) {
    // Each scheme's type must be listed; a single missing type means the entry is rewritten.
    if (!supported || !g_strv_contains(supported, type.c_str())) return false;
  }
  return same_file(program_of(info.get()), binary);
}

}  // namespace

std::vector<support::Url> links_in_arguments(const std::vector<std::string>& arguments,
                                             const std::vector<std::string>& schemes) {
  std::vector<support::Url> links;
  // Starts at 1 to skip the program path. With schemes {"abc"}, the arguments {prog, "abc:x",
  // "file"} give only abc:x, provided it parses. Items that do not parse are skipped, not refused.
  for (size_t i = 1; i < arguments.size(); ++i) {
    auto url = support::Url::parse(arguments[i]);
    if (url && std::find(schemes.begin(), schemes.end(), url->scheme()) != schemes.end()) links.push_back(*url);
  }
  return links;
}

std::optional<std::vector<support::Url>> links_in_payload(std::string_view payload) {
  // Parsed without exceptions. Bad JSON gives a discarded value, which is not an array, so it is
  // refused.
  const auto json = nlohmann::json::parse(payload, nullptr, false);
  if (!json.is_array()) return std::nullopt;
  std::vector<support::Url> links;
  for (const auto& item : json) {
    // A single bad element refuses the whole payload; no element is dropped on its own.
    if (!item.is_string()) return std::nullopt;
    auto url = support::Url::parse(item.get_ref<const std::string&>());
    if (!url) return std::nullopt;
    links.push_back(*url);
  }
  return links;
}

std::string payload_of(const std::vector<support::Url>& links) {
  auto json = nlohmann::json::array();
  // Each link is written as its href text, the form links_in_payload parses again.
  for (const auto& link : links) json.push_back(link.href());
  return json.dump();
}

std::string scheme_handler_entry_text(std::string_view existing, const ProgramIdentity& identity,
                                      const std::string& program, const std::vector<std::string>& schemes) {
  auto file = support::new_key_file();
  // The existing text is used only when it loads and has the desktop group. Otherwise a fresh key
  // file replaces whatever a partial load may have filled in, so a broken entry is rebuilt whole.
  const bool kept =
      !existing.empty() &&
      g_key_file_load_from_data(file.get(), existing.data(), existing.size(),
                                GKeyFileFlags(G_KEY_FILE_KEEP_COMMENTS | G_KEY_FILE_KEEP_TRANSLATIONS), nullptr) &&
      g_key_file_has_group(file.get(), kGroup);
  if (!kept) file = support::new_key_file();

  // Keys the entry already has are left alone. Only Type, Exec, TryExec (when it is present),
  // Hidden and MimeType are always rewritten.
  auto set_if_missing = [&](const char* key, const std::string& value) {
    if (!g_key_file_has_key(file.get(), kGroup, key, nullptr))
      g_key_file_set_string(file.get(), kGroup, key, value.c_str());
  };
  g_key_file_set_string(file.get(), kGroup, G_KEY_FILE_DESKTOP_KEY_TYPE, G_KEY_FILE_DESKTOP_TYPE_APPLICATION);
  set_if_missing(G_KEY_FILE_DESKTOP_KEY_NAME, identity.name);
  if (!identity.comment.empty()) set_if_missing(G_KEY_FILE_DESKTOP_KEY_COMMENT, identity.comment);
  set_if_missing(G_KEY_FILE_DESKTOP_KEY_ICON, identity.identifier);
  set_if_missing(G_KEY_FILE_DESKTOP_KEY_TERMINAL, "false");
  set_if_missing(G_KEY_FILE_DESKTOP_KEY_STARTUP_NOTIFY, "true");
  // Set as a string: the key file escapes each backslash of the quoted path once more, which its reader undoes.
  g_key_file_set_string(file.get(), kGroup, G_KEY_FILE_DESKTOP_KEY_EXEC, support::exec_line(program, {"%u"}).c_str());
  // TryExec is updated only when the entry has one, so the desktop checks the same program that
  // Exec starts.
  if (g_key_file_has_key(file.get(), kGroup, G_KEY_FILE_DESKTOP_KEY_TRY_EXEC, nullptr)) {
    g_key_file_set_string(file.get(), kGroup, G_KEY_FILE_DESKTOP_KEY_TRY_EXEC, program.c_str());
  }
  // Hidden is removed, because with it the desktop treats the entry as deleted.
  g_key_file_remove_key(file.get(), kGroup, G_KEY_FILE_DESKTOP_KEY_HIDDEN, nullptr);
  // Written as a raw value, because mime_type_list already gives the ";"-terminated list form.
  g_key_file_set_value(file.get(), kGroup, G_KEY_FILE_DESKTOP_KEY_MIME_TYPE,
                       mime_type_list(file.get(), handled_types(schemes)).c_str());

  gsize length = 0;
  support::GCharPtr text(g_key_file_to_data(file.get(), &length, nullptr));
  // The returned length is used rather than a terminator.
  return std::string(text.get(), length);
}

DeepLinks::DeepLinks(ProgramIdentity identity, std::vector<std::string> schemes)
    : identity_(std::move(identity)), schemes_(std::move(schemes)) {}

std::string DeepLinks::register_schemes(const std::string& binary) const {
  if (binary.empty()) return "the program's own path is not known";
  const std::string id = identity_.identifier + ".desktop";
  const std::string visible = visible_entry(id);
  const auto types = handled_types(schemes_);
  // The write is skipped when the visible entry, the user's or the system's, already starts this
  // binary and lists every type. Then only the defaults below are set.
  if (visible.empty() || !starts_binary_with_links(visible, binary, types)) {
    std::string error;
    const std::string program =
        support::program_for_exec(binary, support::plain_link_path(identity_.identifier), &error);
    // An empty program means no path usable in Exec was found, and the error text it filled in is
    // returned.
    if (program.empty()) return error;
    const std::string own = user_path({"applications", id});
    // The visible entry's text, possibly a system one, seeds the user's copy so its other keys
    // survive. With no visible entry, read_text gives "" and a fresh entry is built.
    const std::string text = scheme_handler_entry_text(read_text(visible), identity_, program, schemes_);
    // The entry's parent directory is created with mode 0755 before the atomic write.
    if (g_mkdir_with_parents(support::GCharPtr(g_path_get_dirname(own.c_str())).get(), 0755) != 0) {
      return "cannot create the directory of " + own + ": " + std::strerror(errno);
    }
    if (auto error = support::write_file_atomically(own, text, 0644); !error.empty()) return error;
  }

  // Looked up by its id, which is what the desktop's default-handler list records.
  auto info = support::adopt(g_desktop_app_info_new(id.c_str()));
  if (!info) return "the desktop does not find " + id;
  // Stops at the first type that cannot be set and returns its message; types set before it stay
  // set.
  for (const auto& type : types) {
    support::GErrorOut error;
    if (!g_app_info_set_as_default_for_type(G_APP_INFO(info.get()), type.c_str(), error.out())) return error.message();
  }
  return {};
}

void DeepLinks::notify(std::string_view payload) const {
  auto links = links_in_payload(payload);
  // A bad payload or a missing listener drops the links without a word.
  if (links && listener_) listener_(*links);
}

void DeepLinks::examine_forwarded(const std::vector<std::string>& arguments) const {
  const auto links = links_in_arguments(arguments, schemes_);
  // An empty result sends nothing, so a relaunch without links never reaches the listener.
  if (!links.empty()) notify(payload_of(links));
}

std::vector<support::Url> DeepLinks::start_links(const std::vector<std::string>& arguments) const {
  return links_in_arguments(arguments, schemes_);
}

}  // namespace platform
