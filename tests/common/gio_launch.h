// Starting a desktop entry the way the desktop does, through GIO, with a program that writes down the
// arguments it got: what our Exec lines really start, wherever the binary lies.
#pragma once

#include "support/glib_owners.h"
#include "test_files.h"

#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace gio_launch {

// Directory names that a quoting fault would split, expand or run. (GIO refuses a binary path holding a '%'
// outright; the end-to-end sign-in suite starts the program from such a path through its symlink.)
inline const std::vector<std::string>& awkward_directories() {
  static const std::vector<std::string> names = {
      "plain",    "with blank",       "quote\"d",     "dollar$HOME",       "back\\slash",
      "tick`id`", "semi;colon & amp", "single'quote", "star * and ~ tilde"};
  return names;
}

// Puts a program at `binary` that writes its $0 and arguments, one a line, to "argv" beside it.
inline void write_recording_binary(const std::filesystem::path& binary) {
  std::filesystem::create_directories(binary.parent_path());
  std::ofstream(binary) << "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"$(dirname \"$0\")/argv\"\n";
  std::filesystem::permissions(binary, std::filesystem::perms::owner_all);
}

// Launches the entry through GIO with `uris`, waits for the program to end, and returns what it recorded.
inline std::vector<std::string> launch_and_record(const std::string& entry_path, const std::filesystem::path& binary,
                                                  const std::vector<std::string>& uris = {}) {
  auto info = support::adopt(g_desktop_app_info_new_from_filename(entry_path.c_str()));
  if (!info) {
    ADD_FAILURE() << "GIO does not accept the entry " << entry_path << ":\n" << test_files::read_file(entry_path);
    return {};
  }
  GList* list = nullptr;
  for (const auto& uri : uris) list = g_list_append(list, const_cast<char*>(uri.c_str()));
  GPid pid = 0;
  support::GErrorOut error;
  const bool launched = g_desktop_app_info_launch_uris_as_manager(
      info.get(), list, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr,
      [](GDesktopAppInfo*, GPid child, gpointer out) { *static_cast<GPid*>(out) = child; }, &pid, error.out());
  g_list_free(list);
  if (!launched || pid <= 0) {
    ADD_FAILURE() << "GIO could not launch " << entry_path << ": " << error.message();
    return {};
  }
  int status = 0;
  waitpid(pid, &status, 0);
  g_spawn_close_pid(pid);
  std::vector<std::string> argv;
  std::istringstream lines(test_files::read_file(binary.parent_path() / "argv"));
  for (std::string line; std::getline(lines, line);) argv.push_back(line);
  return argv;
}

}  // namespace gio_launch
