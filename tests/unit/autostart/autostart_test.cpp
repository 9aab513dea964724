#include "autostart/autostart.h"

#include "gio_launch.h"
#include "support/glib_owners.h"
#include "test_files.h"

#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace autostart {
namespace {

namespace fs = std::filesystem;

class AutostartTest : public testing::Test {
 protected:
  void SetUp() override { entry_ = Autostart::entry_path_for((root_ / "config").string(), "live.velmora.desktop"); }

  Autostart facility(const std::string& binary = "/usr/bin/velmora") const {
    return Autostart(entry_, "Velmora", binary, {"--hidden"}, link_);
  }
  void write_entry(const std::string& text) const {
    fs::create_directories(fs::path(entry_).parent_path());
    std::ofstream(entry_) << text;
  }

  test_files::TempDir root_{"velmora-autostart"};
  std::string entry_;
  std::string link_ = (root_ / "data" / "live.velmora.desktop" / "bin" / "velmora").string();
};

TEST_F(AutostartTest, EnableDisableRoundTrip) {
  EXPECT_EQ(entry_, (root_ / "config" / "autostart" / "live.velmora.desktop.desktop").string());
  const Autostart autostart = facility();
  EXPECT_EQ(autostart.is_enabled(), false);  // no entry yet: off, not an error
  ASSERT_EQ(autostart.enable(), "");
  EXPECT_EQ(autostart.is_enabled(), true);
  const std::string text = test_files::read_file(entry_);
  EXPECT_NE(text.find("Exec=\"/usr/bin/velmora\" --hidden\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Name=Velmora\n"), std::string::npos) << text;
  ASSERT_EQ(autostart.enable(), "");  // again: written afresh
  EXPECT_EQ(test_files::read_file(entry_), text);

  ASSERT_EQ(autostart.disable(), "");
  EXPECT_FALSE(fs::exists(entry_));
  EXPECT_EQ(autostart.is_enabled(), false);
  EXPECT_EQ(autostart.disable(), "");  // nothing to remove is no failure
}

// What a desktop's startup-applications tool leaves behind decides; only well-formed values count.
TEST_F(AutostartTest, EntriesEditedInPlace) {
  const std::string head = "[Desktop Entry]\nType=Application\nName=Velmora\nExec=\"/usr/bin/velmora\" --hidden\n";
  struct Case {
    std::string text;
    bool enabled;
  };
  const Case cases[] = {
      {head, true},
      {head + "Hidden=true\n", false},
      {head + "Hidden=false\n", true},
      {head + "Hidden=maybe\n", true},
      {head + "X-GNOME-Autostart-enabled=false\n", false},
      {head + "X-GNOME-Autostart-enabled=true\n", true},
      {head + "X-GNOME-Autostart-enabled=off\n", true},
      {"[Something Else]\nExec=velmora\n", false},
      {"", false},
  };
  const Autostart autostart = facility();
  for (const auto& [text, enabled] : cases) {
    write_entry(text);
    EXPECT_EQ(autostart.is_enabled(), enabled) << text;
  }
  // Switching it on again replaces the edits.
  write_entry(head + "Hidden=true\n");
  ASSERT_EQ(autostart.enable(), "");
  EXPECT_EQ(autostart.is_enabled(), true);
}

TEST_F(AutostartTest, FailuresCarryATextAndChangeNothing) {
  const Autostart autostart = facility();

  // An entry that is not a key file, or not a file at all: an error, not an answer.
  write_entry("this is not a desktop entry\n");
  std::string error;
  EXPECT_EQ(autostart.is_enabled(&error), std::nullopt);
  EXPECT_FALSE(error.empty());
  fs::remove(entry_);
  fs::create_directory(entry_);
  error.clear();
  EXPECT_EQ(autostart.is_enabled(&error), std::nullopt);
  EXPECT_FALSE(error.empty());
  EXPECT_NE(autostart.disable(), "");
  EXPECT_NE(autostart.enable(), "");
  EXPECT_TRUE(fs::is_directory(entry_));
  fs::remove(entry_);

  // The autostart directory cannot be made: a file is in its place.
  fs::remove_all(fs::path(entry_).parent_path());
  std::ofstream(fs::path(entry_).parent_path()) << "in the way";
  EXPECT_NE(autostart.enable(), "");

  // No configuration directory, or no executable to start.
  const Autostart nowhere(std::nullopt, "Velmora", "/usr/bin/velmora", {"--hidden"});
  error.clear();
  EXPECT_EQ(nowhere.is_enabled(&error), std::nullopt);
  EXPECT_NE(error, "");
  EXPECT_NE(nowhere.enable(), "");
  EXPECT_NE(nowhere.disable(), "");
  fs::remove(fs::path(entry_).parent_path());
  EXPECT_NE(facility("").enable(), "");
  EXPECT_FALSE(fs::exists(entry_));
}

// The entry as a desktop launches it: GIO reads it back and starts exactly the binary with "--hidden",
// whatever the binary's path holds. A path GLib cannot take in an entry ("%", control characters) is started
// through the plain link. The binary here records the program it really is and its arguments.
TEST_F(AutostartTest, GioLaunchesExactlyTheBinaryWithHidden) {
  for (const auto& name : gio_launch::awkward_directories()) {
    const fs::path binary = root_ / "bin" / name / "velmora";
    gio_launch::write_recording_binary(binary);
    ASSERT_EQ(facility(binary.string()).enable(), "");
    EXPECT_EQ(gio_launch::launch_and_record(entry_, binary), (std::vector<std::string>{binary.string(), "--hidden"}))
        << name;
  }
  // A path GLib cannot take in an entry is started through the plain link, which leads to the binary.
  for (const char* name : {"100% sure %u %%", "tab\there"}) {
    const fs::path binary = root_ / "bin" / name / "velmora";
    fs::create_directories(binary.parent_path());
    // Started through the link, it writes its record beside the binary it really is.
    std::ofstream(binary) << "#!/bin/sh\nhere=\"$(dirname \"$(readlink -f \"$0\")\")\"\n"
                             "printf '%s\\n' \"$0\" \"$@\" > \"$here/argv.tmp\"\n"
                             "mv \"$here/argv.tmp\" \"$here/argv\"\n";
    fs::permissions(binary, fs::perms::owner_all);
    ASSERT_EQ(facility(binary.string()).enable(), "") << name;
    EXPECT_TRUE(fs::is_symlink(link_) && fs::read_symlink(link_) == binary) << name;

    EXPECT_EQ(gio_launch::launch_and_record(entry_, binary), (std::vector<std::string>{link_, "--hidden"})) << name;
  }
  // Without a place for the link, such a binary gets an error, not an entry that cannot start.
  fs::remove(entry_);
  const Autostart no_link(entry_, "Velmora", (root_ / "bin" / "100% sure %u %%" / "velmora").string(), {"--hidden"});
  EXPECT_NE(no_link.enable(), "");
  EXPECT_FALSE(fs::exists(entry_));
}

TEST_F(AutostartTest, EntryPassesTheDesktopEntryValidator) {
  ASSERT_EQ(facility("/opt/a b/\"q\"/$x/velmora").enable(), "");
  const std::string command = "desktop-file-validate '" + entry_ + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, pipe)) output += buffer;
  EXPECT_EQ(pclose(pipe), 0) << output;
  EXPECT_EQ(output.find("error"), std::string::npos) << output;
}

}  // namespace
}  // namespace autostart
