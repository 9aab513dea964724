#include "app/zoom_level.h"

#include "test_files.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace app {
namespace {

TEST(ZoomLevel, StepsStayWithinBounds) {
  struct Case {
    int from, in, out;
  } cases[] = {
      {100, 110, 90}, {30, 50, 30},    {300, 300, 240},  {125, 133, 120},  // between steps: the next one either way
      {29, 30, 30},   {301, 300, 300}, {1000, 300, 300}, {-5, 30, 30},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(zoom_in(c.from), c.in) << c.from;
    EXPECT_EQ(zoom_out(c.from), c.out) << c.from;
  }
  // From 100 to the top and the bottom, one step at a time.
  int zoom = 100;
  for (int i = 0; i < 20; ++i) zoom = zoom_in(zoom);
  EXPECT_EQ(zoom, 300);
  for (int i = 0; i < 20; ++i) zoom = zoom_out(zoom);
  EXPECT_EQ(zoom, 30);
}

TEST(ZoomLevel, FileTextReadsAsAZoomOr100) {
  struct Case {
    const char* text;
    int zoom;
  } cases[] = {
      {"110", 110},
      {" 133\n", 133},
      {"30", 30},
      {"300", 300},
      {"125", 125},
      // Damaged, out of bounds or not ours: 100.
      {"", 100},
      {"\n", 100},
      {"29", 100},
      {"301", 100},
      {"-50", 100},
      {"+110", 100},
      {"1.5", 100},
      {"110%", 100},
      {"1 10", 100},
      {"99999999999999999999", 100},
      {"zoom=110", 100},
      {"\xff\xfe", 100},
  };
  for (const auto& c : cases) EXPECT_EQ(zoom_from_text(c.text), c.zoom) << c.text;
}

TEST(ZoomLevel, SavedInTheConfigurationDirectory) {
  test_files::TempDir root;
  const std::string directory = (root / "config" / "live.velmora.desktop").string();
  EXPECT_EQ(saved_zoom(directory), 100);  // nothing saved yet, no directory even

  EXPECT_EQ(store_zoom(directory, 133), "");  // makes the directory
  EXPECT_EQ(test_files::read_file(root / "config" / "live.velmora.desktop" / "zoom"), "133");
  EXPECT_EQ(saved_zoom(directory), 133);
  EXPECT_EQ(store_zoom(directory, 90), "");
  EXPECT_EQ(saved_zoom(directory), 90);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(directory), {}), 1);  // no temporary file left

  // A file that is not one: a directory in its place reads as 100, and a write reports why it failed.
  const std::string blocked = (root / "blocked").string();
  std::filesystem::create_directories(root / "blocked" / "zoom" / "inside");
  EXPECT_EQ(saved_zoom(blocked), 100);
  EXPECT_NE(store_zoom(blocked, 110), "");
  // A configuration path that cannot be a directory.
  test_files::write_file(root / "file", "x");
  EXPECT_NE(store_zoom((root / "file" / "sub").string(), 110), "");
}

}  // namespace
}  // namespace app
