#include "platform/deep_links.h"

#include "platform/desktop_entry.h"
#include "support/glib_owners.h"

#include <gio/gdesktopappinfo.h>
#include <glib/gstdio.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace platform {
namespace {

std::string user_path(std::initializer_list<std::string> parts) {
  std::string path = g_get_user_data_dir();
  for (const auto& part : parts) path = support::GCharPtr(g_build_filename(path.c_str(), part.c_str(), nullptr)).get();
  return path;
}

// GLib refuses an entry whose program path holds "%" (even doubled, as the Exec rules want it), and control
// characters have no place in a key file line: such a binary is reached through a link with a plain path.
bool needs_plain_path(std::string_view binary) {
  return std::any_of(binary.begin(), binary.end(),
                     [](char c) { return c == '%' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// Points `link` at `target`, replacing whatever was there in one step.
std::string link_atomically(const std::string& target, const std::string& link) {
  support::GCharPtr directory(g_path_get_dirname(link.c_str()));
  if (g_mkdir_with_parents(directory.get(), 0755) != 0) {
    return std::string("cannot create ") + directory.get() + ": " + std::strerror(errno);
  }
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

std::vector<support::Url> links_in_arguments(const std::vector<std::string>& arguments,
                                             const std::vector<std::string>& schemes) {
  std::vector<support::Url> links;
  for (size_t i = 1; i < arguments.size(); ++i) {
    auto url = support::Url::parse(arguments[i]);
    if (url && std::find(schemes.begin(), schemes.end(), url->scheme()) != schemes.end()) links.push_back(*url);
  }
  return links;
}

std::optional<std::vector<support::Url>> links_in_payload(std::string_view payload) {
  const auto json = nlohmann::json::parse(payload, nullptr, false);
  if (!json.is_array()) return std::nullopt;
  std::vector<support::Url> links;
  for (const auto& item : json) {
    if (!item.is_string()) return std::nullopt;
    auto url = support::Url::parse(item.get_ref<const std::string&>());
    if (!url) return std::nullopt;
    links.push_back(*url);
  }
  return links;
}

std::string payload_of(const std::vector<support::Url>& links) {
  auto json = nlohmann::json::array();
  for (const auto& link : links) json.push_back(link.href());
  return json.dump();
}

DeepLinks::DeepLinks(Identity identity, std::vector<std::string> schemes)
    : identity_(std::move(identity)), schemes_(std::move(schemes)) {}

std::string DeepLinks::register_schemes(const std::string& binary) const {
  if (binary.empty()) return "the program's own path is not known";
  std::string program = binary;
  if (needs_plain_path(binary)) {
    program = user_path({identity_.identifier, "bin", "velmora"});
    if (needs_plain_path(program)) return "no plain path to the program";
    if (auto error = link_atomically(binary, program); !error.empty()) return error;
  }

  DesktopEntry entry;
  entry.name = identity_.name;
  entry.comment = identity_.comment;
  entry.icon = identity_.identifier;
  entry.exec = exec_line(program, {"%u"});
  for (const auto& scheme : schemes_) entry.mime_types.push_back("x-scheme-handler/" + scheme);
  entry.extra = {{"StartupNotify", "true"}};
  const std::string id = identity_.identifier + ".desktop";
  if (auto error = write_desktop_entry(user_path({"applications", id}), entry); !error.empty()) return error;

  auto info = support::adopt(g_desktop_app_info_new(id.c_str()));
  if (!info) return "the desktop does not find " + id;
  for (const auto& type : entry.mime_types) {
    support::GErrorOut error;
    if (!g_app_info_set_as_default_for_type(G_APP_INFO(info.get()), type.c_str(), error.out())) return error.message();
  }
  return {};
}

void DeepLinks::notify(std::string_view payload) const {
  auto links = links_in_payload(payload);
  if (links && listener_) listener_(*links);
}

void DeepLinks::examine_forwarded(const std::vector<std::string>& arguments) const {
  const auto links = links_in_arguments(arguments, schemes_);
  if (!links.empty()) notify(payload_of(links));
}

std::vector<support::Url> DeepLinks::start_links(const std::vector<std::string>& arguments) const {
  return links_in_arguments(arguments, schemes_);
}

std::string running_binary() {
  support::GCharPtr path(g_file_read_link("/proc/self/exe", nullptr));
  return path ? path.get() : std::string();
}

}  // namespace platform
