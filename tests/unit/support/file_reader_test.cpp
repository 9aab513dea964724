// The shared whole-file reader against what can really be at a path: every fault reads as "nothing there",
// nothing blocks, and nothing larger than the cap is ever read whole.
#include "support/file_reader.h"

#include "test_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

namespace fs = std::filesystem;
using support::ReadFailure;

namespace {

constexpr std::size_t kCap = 4096;

struct Case {
  std::string name;
  std::string path;
  std::optional<std::string> content;  // expected content, or nothing
  ReadFailure failure = ReadFailure::missing;
};

}  // namespace

TEST(FileReader, FaultsReadAsNothingThere) {
  test_files::TempDir dir("velmora-reader");
  test_files::write_file(dir / "plain", "hello\n");
  test_files::write_file(dir / "empty", "");
  test_files::write_file(dir / "exactly-cap", std::string(kCap, 'x'));
  test_files::write_file(dir / "over-cap", std::string(kCap + 1, 'x'));
  test_files::write_file(dir / "latin1", "caf\xe9");
  test_files::write_file(dir / "nul", std::string("a\0b", 3));
  fs::create_directory(dir / "directory");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);  // no writer: a blocking open would wait for ever
  fs::create_symlink(dir / "plain", dir / "link");
  fs::create_symlink(dir / "nowhere", dir / "dangling");

  std::vector<Case> cases = {
      {"regular file", dir / "plain", "hello\n"},
      {"empty file", dir / "empty", ""},
      {"exactly the cap", dir / "exactly-cap", std::string(kCap, 'x')},
      {"a symbolic link to a file", dir / "link", "hello\n"},
      {"NUL bytes are text", dir / "nul", std::string("a\0b", 3)},
      {"missing", dir / "missing", std::nullopt, ReadFailure::missing},
      {"a dangling link", dir / "dangling", std::nullopt, ReadFailure::missing},
      {"a file where a directory should be", dir / "plain" / "x", std::nullopt, ReadFailure::missing},
      {"a directory", dir / "directory", std::nullopt, ReadFailure::not_a_file},
      {"a pipe without a writer", dir / "fifo", std::nullopt, ReadFailure::not_a_file},
      {"a device without end", "/dev/zero", std::nullopt, ReadFailure::not_a_file},
      {"one byte over the cap", dir / "over-cap", std::nullopt, ReadFailure::too_large},
      {"not UTF-8", dir / "latin1", std::nullopt, ReadFailure::not_utf8},
      // A regular file whose reads fail: the first page of our own memory is not mapped.
      {"an I/O error", "/proc/self/mem", std::nullopt, ReadFailure::unreadable},
  };
  // Permission denied: a file without read rights, read where root's right to read anything does not hold.
  test_files::write_file(dir / "secret", "x");
  fs::permissions(dir / "secret", fs::perms::none);
  cases.push_back({"permission denied", dir / "secret", std::nullopt, ReadFailure::unreadable});

  test_files::without_file_rights_override([&] {
    for (const auto& c : cases) {
      ReadFailure failure{};
      const auto content = support::read_text_file(c.path, kCap, &failure);
      EXPECT_EQ(content, c.content) << c.name;
      if (!c.content) {
        EXPECT_EQ(failure, c.failure) << c.name << ": " << support::describe(failure);
      }
    }
  });
}

TEST(FileReader, BytesNeedNotBeText) {
  test_files::TempDir dir("velmora-reader");
  test_files::write_file(dir / "latin1", "caf\xe9");
  EXPECT_EQ(support::read_whole_file(dir / "latin1", kCap), "caf\xe9");
  EXPECT_EQ(support::read_text_file(dir / "latin1", kCap), std::nullopt);
}

TEST(FileReader, FilesThatSayTheyAreEmptyAreStillBounded) {
  // Kernel files report a size of 0 and are read to their end, within the cap.
  const auto status = support::read_text_file("/proc/self/status", 1 << 20);
  ASSERT_TRUE(status);
  EXPECT_NE(status->find("Pid:"), std::string::npos);
  ReadFailure failure{};
  EXPECT_EQ(support::read_text_file("/proc/self/status", 16, &failure), std::nullopt);
  EXPECT_EQ(failure, ReadFailure::too_large);
}
