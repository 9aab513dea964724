/*
 * Checks how suggested download names become one file name, and how unused_path picks a path in a
 * folder without taking a name that anything already holds. safe_file_name gets hostile, empty and
 * overlong names; unused_path runs against a temporary folder holding files, a directory and
 * links.
 */
#include "platform/download_files.h"

#include "test_files.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace platform {
namespace {

namespace fs = std::filesystem;

TEST(DownloadFiles, SafeFileNames) {
  struct Case {
    std::string suggested;
    std::string name;
  } cases[] = {
      {"report.pdf", "report.pdf"},
      {"../../.bashrc", "bashrc"},
      {"/etc/passwd", "passwd"},
      {"dir/", "download"},
      {".hidden", "hidden"},
      {"...", "download"},
      {"", "download"},
      {"  spaced name .txt  ", "spaced name .txt"},
      {"trailing.", "trailing"},
      {"tab\there\nnew", "tab_here_new"},
      {"back\\slash", "back_slash"},
      {"Grüße.txt", "Grüße.txt"},
      {std::string("bad\xff utf8.txt"), "bad\xef\xbf\xbd utf8.txt"},
      {"velmora.desktop", "velmora.desktop"},
  };
  // Only the last path part survives; leading dots, trailing dots and outer blanks go; a name left
  // with nothing becomes download; control characters and backslashes become underscores; an
  // invalid byte becomes the replacement character. Streaming the input names the failing case.
  for (const auto& c : cases) EXPECT_EQ(safe_file_name(c.suggested), c.name) << c.suggested;

  // At most 255 bytes, the extension kept, no character cut in half.
  const std::string long_name = std::string(300, 'a') + ".tar.gz";
  // The input is 307 bytes. Only the last extension, .gz, is kept, so the stem is cut to 255 - 3 =
  // 252 bytes.
  EXPECT_EQ(safe_file_name(long_name), std::string(252, 'a') + ".gz");
  std::string wide;
  for (int i = 0; i < 200; ++i) wide += "é";  // two bytes each
  const std::string cut = safe_file_name(wide + ".txt");
  EXPECT_LE(cut.size(), 255u);
  // The input is 400 bytes of é plus .txt. A 251-byte stem would split the last é, so the stem
  // stops at 250 bytes.
  EXPECT_EQ(cut, std::string(wide, 0, 250) + ".txt");
  // A cut that ends in blanks drops them too.
  EXPECT_EQ(safe_file_name(std::string(250, 'c') + "     " + std::string(20, 'd')), std::string(250, 'c'));
}

TEST(DownloadFiles, UnusedPathsOverwriteNothing) {
  test_files::TempDir dir{"velmora-downloads"};
  const std::string folder = dir.path().string();
  EXPECT_EQ(unused_path(folder, "report.pdf"), folder + "/report.pdf");
  test_files::write_file(dir / "report.pdf", "mine");
  test_files::write_file(dir / "report (1).pdf", "mine too");
  EXPECT_EQ(unused_path(folder, "report.pdf"), folder + "/report (2).pdf");
  // Whatever holds a name takes it: a directory, a link to nowhere.
  fs::create_directory(dir / "notes");
  fs::create_symlink(dir / "nowhere", dir / "notes (1)");
  EXPECT_EQ(unused_path(folder, "notes"), folder + "/notes (2)");
  fs::create_symlink("/etc/passwd", dir / ".profile");
  // A dotted name gets its number at the very end. The link itself holds the name.
  EXPECT_EQ(unused_path(folder, ".profile"), folder + "/.profile (1)");
  // A long name keeps its number within 255 bytes.
  const std::string long_name = std::string(251, 'b') + ".txt";
  test_files::write_file(dir / long_name, "");
  const auto numbered = unused_path(folder, long_name);
  ASSERT_TRUE(numbered);
  // 251 + 4 bytes already fill 255. " (1)" adds four more, so the stem shrinks to 247 bytes.
  EXPECT_EQ(fs::path(*numbered).filename().string(), std::string(247, 'b') + " (1).txt");
}

}  // namespace
}  // namespace platform
