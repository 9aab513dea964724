// Throwaway files for the unit suites: a temporary directory that goes away with its test, whole-file reads
// and writes, and a thread on which root reads files as any other user does.
#pragma once

#include <linux/capability.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

namespace test_files {

// A fresh directory under the system's temporary directory, removed with everything in it at the end, even where a
// test took its own write or search rights away.
class TempDir {
 public:
  explicit TempDir(std::string_view prefix = "velmora-test") {
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) {
      throw std::system_error(errno, std::generic_category(), "cannot make a temporary directory " + pattern);
    }
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// The whole file, or "" when it can't be read.
inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void write_file(const std::filesystem::path& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

// Runs `body` on a thread of its own without the capabilities that let root read and search any file
// (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH), so that a file without read rights cannot be read there, whoever runs
// the tests. Capabilities belong to each thread: the rest of the process keeps its own. Rethrows what `body` threw.
inline void without_file_rights_override(const std::function<void()>& body) {
  std::exception_ptr failure;
  std::thread worker([&] {
    try {
      __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
      __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
      if (::syscall(SYS_capget, &header, data) != 0) {
        throw std::system_error(errno, std::generic_category(), "capget");
      }
      data[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
      if (::syscall(SYS_capset, &header, data) != 0) {
        throw std::system_error(errno, std::generic_category(), "capset");
      }
      body();
    } catch (...) {
      failure = std::current_exception();
    }
  });
  worker.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace test_files
