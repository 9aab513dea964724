/*
 * Checks that running_executable returns an absolute path equal to the canonical /proc/self/exe
 * target, this test binary named unit_platform.
 */
#include "platform/running_executable.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace platform {
namespace {

TEST(RunningExecutable, IsTheResolvedPathOfThisProgram) {
  const std::string path = running_executable();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.front(), '/');
  EXPECT_EQ(std::filesystem::path(path), std::filesystem::canonical("/proc/self/exe"));
  EXPECT_EQ(std::filesystem::path(path).filename(), "unit_platform");
}

}  // namespace
}  // namespace platform
