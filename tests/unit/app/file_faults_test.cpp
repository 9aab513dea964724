// Every file the program reads, against what can be at its path instead of a good file: each fault reads as
// "nothing there" (or the reader's stated fallback), without blocking and without an exception.
#include "autostart/autostart.h"
#include "obs/obs_settings.h"
#include "sound/sound_page_file.h"
#include "test_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Fault {
  std::string name;
  std::function<void(const fs::path&)> make;
  // What the login entry's reader says of it: the reason it gives (after "<path>: "), or "" for plainly off.
  std::string autostart_error;
};

void write(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  test_files::write_file(path, content);
}

void link_to(const fs::path& path, const char* target) {
  fs::create_directories(path.parent_path());
  fs::create_symlink(target, path);
}

std::vector<Fault> faults() {
  return {
      {"a directory", [](const fs::path& p) { fs::create_directories(p); }, "not a regular file"},
      {"a pipe without a writer",
       [](const fs::path& p) {
         fs::create_directories(p.parent_path());
         ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
       },
       "not a regular file"},
      {"a device without end", [](const fs::path& p) { link_to(p, "/dev/zero"); }, "not a regular file"},
      {"an I/O error", [](const fs::path& p) { link_to(p, "/proc/self/mem"); }, "cannot be read"},
      {"far too large",
       [](const fs::path& p) {
         std::string huge;
         while (huge.size() < (std::size_t{2} << 20)) huge += "[OBSWebSocket]\nServerPort=4455\n";
         write(p, huge);
       },
       "larger than it may be"},
      {"not UTF-8", [](const fs::path& p) { write(p, "[OBSWebSocket]\nServerPort=4455\nServerPassword=\xff\xfe\n"); },
       ""},  // bytes the entry reader takes, but no desktop entry in them: off
      // Read where root's right to read anything does not hold (see the loop below).
      {"permission denied",
       [](const fs::path& p) {
         write(p, "[OBSWebSocket]\nServerPort=4455\n");
         fs::permissions(p, fs::perms::none);
       },
       "cannot be read"},
  };
}

}  // namespace

TEST(FileFaults, EachReaderReadsAFaultAsNothingThere) {
  for (const auto& fault : faults()) {
    test_files::TempDir dir("velmora-faults");
    test_files::without_file_rights_override([&] {
      SCOPED_TRACE(fault.name);  // traces belong to the thread that runs the checks
      // OBS settings: a faulty config.json and user.ini are skipped, and global.ini decides; with all three
      // faulty the answer is null.
      const fs::path obs = dir / "obs-studio";
      fault.make(obs / "plugin_config/obs-websocket/config.json");
      fault.make(obs / "user.ini");
      write(obs / "global.ini", "[OBSWebSocket]\nServerPort=4460\n");
      const auto found = obs::find_obs_settings({obs});
      ASSERT_TRUE(found);
      EXPECT_EQ(found->port, 4460);
      fs::remove(obs / "global.ini");
      fault.make(obs / "global.ini");
      EXPECT_EQ(obs::find_obs_settings({obs}), std::nullopt);

      // The sound-page file: nothing to reopen.
      const fs::path config = dir / "config" / "live.velmora.desktop";
      fault.make(config / "sound-page");
      EXPECT_EQ(sound::saved_sound_page(config.string()), std::nullopt);

      // The login entry: not enabled, with the reason, or simply off.
      const fs::path entry = dir / "config" / "autostart" / "live.velmora.desktop.desktop";
      fault.make(entry);
      const autostart::Autostart autostart(entry.string(), "Velmora", "/usr/bin/velmora", {"--hidden"});
      std::string error;
      const auto enabled = autostart.is_enabled(&error);
      if (fault.autostart_error.empty()) {
        EXPECT_EQ(enabled, std::optional<bool>(false));
        EXPECT_EQ(error, "");
      } else {
        EXPECT_EQ(enabled, std::nullopt);
        EXPECT_EQ(error, entry.string() + ": " + fault.autostart_error);
      }
    });
  }
}
