#include "platform/desktop_entry.h"

#include "support/atomic_file.h"

#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>

#include "support/glib_owners.h"
#include "test_files.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace platform {
namespace {

namespace fs = std::filesystem;

// The argv a desktop launcher builds from an entry: GLib's own parser of Exec lines.
std::vector<std::string> launched_argv(const std::string& exec, const char* uri) {
  std::string line = exec;
  // Expand the one field code we use the way launchers do: the URI as a single argument.
  if (auto at = line.find(" %u"); at != std::string::npos) {
    gchar* quoted = g_shell_quote(uri);
    line.replace(at, 3, std::string(" ") + quoted);
    g_free(quoted);
  }
  // Unescape %% the way the Exec spec says before splitting.
  std::string unescaped;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '%' && i + 1 < line.size() && line[i + 1] == '%') ++i;
    unescaped += line[i];
  }
  gint argc = 0;
  gchar** argv = nullptr;
  EXPECT_TRUE(g_shell_parse_argv(unescaped.c_str(), &argc, &argv, nullptr)) << line;
  std::vector<std::string> out(argv, argv + argc);
  g_strfreev(argv);
  return out;
}

TEST(DesktopEntry, ExecLineKeepsEveryPathOneArgument) {
  const char* paths[] = {
      "/usr/bin/velmora",
      "/home/a b/bin/velmora",
      "/opt/we\"ird/velmora",
      "/opt/$HOME/velmora",
      "/opt/back\\slash/velmora",
      "/opt/`id`/velmora",
      "/opt/100%u/velmora",
      "/opt/semi;colon & amp/velmora",
  };
  for (const char* path : paths) {
    const std::string exec = exec_line(path, {"%u"});
    const auto argv = launched_argv(exec, "velmora://signed-in?state=a&ticket=b");
    ASSERT_EQ(argv.size(), 2u) << exec;
    EXPECT_EQ(argv[0], path) << exec;
    EXPECT_EQ(argv[1], "velmora://signed-in?state=a&ticket=b");
  }
  EXPECT_EQ(exec_line("/usr/bin/velmora", {"--hidden"}), "\"/usr/bin/velmora\" --hidden");
}

TEST(DesktopEntry, WrittenEntryIsReadBackByGio) {
  const test_files::TempDir directory("velmora-entry");
  const std::string path = (directory / "applications" / "live.velmora.desktop.desktop").string();
  // GIO accepts an entry only when its binary exists: put one at an awkward path.
  const fs::path binary = directory / "a b" / "$x" / "velmora";
  fs::create_directories(binary.parent_path());
  fs::copy_file("/bin/true", binary);
  DesktopEntry entry;
  entry.name = "Velmora";
  entry.exec = exec_line(binary.string(), {"--hidden"});
  entry.mime_types = {"x-scheme-handler/velmora"};
  ASSERT_EQ(write_desktop_entry(path, entry), "");

  auto info = support::adopt(g_desktop_app_info_new_from_filename(path.c_str()));
  ASSERT_NE(info, nullptr);
  EXPECT_STREQ(g_app_info_get_commandline(G_APP_INFO(info.get())), entry.exec.c_str());
  EXPECT_STREQ(g_app_info_get_name(G_APP_INFO(info.get())), "Velmora");

  EXPECT_NE(test_files::read_file(path).find("MimeType=x-scheme-handler/velmora;"), std::string::npos);
}

TEST(AtomicFile, ReplacesWholeOrLeavesTheOldFile) {
  const test_files::TempDir directory("velmora-entry");
  const std::string path = (directory / "file").string();
  ASSERT_EQ(support::write_file_atomically(path, "first", 0600), "");
  ASSERT_EQ(support::write_file_atomically(path, "second"), "");
  EXPECT_EQ(test_files::read_file(path), "second");
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);

  // A directory that does not exist: an error naming the path, nothing written.
  const std::string missing = (directory / "no" / "file").string();
  const std::string error = support::write_file_atomically(missing, "x");
  EXPECT_NE(error.find(missing), std::string::npos) << error;
  EXPECT_FALSE(fs::exists(missing));
  EXPECT_EQ(std::distance(fs::directory_iterator(directory.path()), fs::directory_iterator{}), 1);  // no stray temporary
}

}  // namespace
}  // namespace platform
