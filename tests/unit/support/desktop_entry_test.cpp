#include "support/desktop_entry.h"

#include "gio_launch.h"
#include "support/atomic_file.h"
#include "support/glib_owners.h"
#include "test_files.h"

#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace support {
namespace {

namespace fs = std::filesystem;

// The deep-link entry as the desktop starts it for a link: GIO reads the Exec line and starts exactly the
// binary with the link as one argument, whatever the binary's path holds.
TEST(DesktopEntry, GioStartsTheBinaryWithTheLinkAsOneArgument) {
  const test_files::TempDir directory("velmora-entry");
  const std::string path = (directory / "applications" / "live.velmora.desktop.desktop").string();
  const std::string link = "velmora://signed-in?state=a&ticket=b%20c d;e$f";
  for (const auto& name : gio_launch::awkward_directories()) {
    const fs::path binary = directory / "bin" / name / "velmora";
    gio_launch::write_recording_binary(binary);
    DesktopEntry entry;
    entry.name = "Velmora";
    entry.exec = exec_line(binary.string(), {"%u"});
    entry.mime_types = {"x-scheme-handler/velmora"};
    ASSERT_EQ(write_desktop_entry(path, entry), "");
    EXPECT_EQ(gio_launch::launch_and_record(path, binary, {link}), (std::vector<std::string>{binary.string(), link}))
        << entry.exec;
  }
  // A '%' in the path is written as "%%", so no launcher takes it for a field code.
  EXPECT_EQ(exec_line("/opt/100%u/velmora", {"%u"}), "\"/opt/100%%u/velmora\" %u");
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
  EXPECT_EQ(std::distance(fs::directory_iterator(directory.path()), fs::directory_iterator{}),
            1);  // no stray temporary
}

}  // namespace
}  // namespace support
