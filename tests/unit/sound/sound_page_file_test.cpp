#include "sound/sound_page_file.h"

#include "test_files.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

namespace sound {
namespace {

namespace fs = std::filesystem;

class SoundPageFile : public testing::Test {
 protected:
  void SetUp() override { directory_ = (root_ / "config" / "live.velmora.desktop").string(); }

  void put(const std::string& content) {
    fs::create_directories(directory_);
    test_files::write_file(sound_page_path(directory_), content);
  }
  std::string content() const { return test_files::read_file(sound_page_path(directory_)); }

  test_files::TempDir root_{"velmora-sound"};
  std::string directory_;
};

TEST_F(SoundPageFile, StoreCreatesTheDirectoryAndReplacesTheContent) {
  ASSERT_EQ(store_sound_page(directory_, "https://app.velmora.live/o/a/sound?app=1"), "");
  EXPECT_EQ(content(), "https://app.velmora.live/o/a/sound?app=1");  // no line end
  ASSERT_EQ(store_sound_page(directory_, "https://app.velmora.live/o/b/sound?app=1"), "");
  EXPECT_EQ(content(), "https://app.velmora.live/o/b/sound?app=1");
  EXPECT_EQ(std::distance(fs::directory_iterator(directory_), fs::directory_iterator{}), 1);  // no stray temporary
  EXPECT_EQ(saved_sound_page(directory_), "https://app.velmora.live/o/b/sound?app=1");
}

TEST_F(SoundPageFile, FailuresAreReportedToTheCallerOnly) {
  // Where the directory should be there is a file: neither storing nor reading succeeds, nothing is created.
  fs::create_directories(root_ / "config");
  std::ofstream(directory_) << "not a directory";
  EXPECT_NE(store_sound_page(directory_, "x"), "");
  EXPECT_EQ(saved_sound_page(directory_), std::nullopt);
  EXPECT_NE(forget_sound_page(directory_), "");
}

TEST_F(SoundPageFile, ForgetDeletesTheFile) {
  put("https://app.velmora.live/o/a/sound?app=1");
  EXPECT_EQ(forget_sound_page(directory_), "");
  EXPECT_FALSE(fs::exists(sound_page_path(directory_)));
  EXPECT_EQ(saved_sound_page(directory_), std::nullopt);
  EXPECT_NE(forget_sound_page(directory_), "");  // already gone: the caller ignores it
}

TEST_F(SoundPageFile, SavedPageIsTrimmedUtf8) {
  struct Case {
    std::string content;
    std::optional<std::string> saved;
  };
  const Case cases[] = {
      {"https://app.velmora.live/o/a/sound?app=1\n", "https://app.velmora.live/o/a/sound?app=1"},
      {"  \t https://app.velmora.live/o/a/sound?app=1 \r\n\r\n", "https://app.velmora.live/o/a/sound?app=1"},
      {"\u00a0\u3000page\u2028\u0085", "page"},          // Unicode white space too
      {"\u00e9t\u00e9 \u00e9", "\u00e9t\u00e9 \u00e9"},  // inner blanks and non-ASCII letters stay
      {"", ""},
      {" \n ", ""},
      {std::string("page\0", 5), std::string("page\0", 5)},  // NUL is valid UTF-8: left to the address rule
      {"page\xff", std::nullopt},                            // not UTF-8
      {"page\xc3", std::nullopt},                            // cut inside a character
  };
  for (const auto& [stored, saved] : cases) {
    put(stored);
    EXPECT_EQ(saved_sound_page(directory_), saved) << stored;
  }
}

TEST_F(SoundPageFile, MissingFileIsNothing) { EXPECT_EQ(saved_sound_page(directory_), std::nullopt); }

}  // namespace
}  // namespace sound
