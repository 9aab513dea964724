/*
 * Replaces a file's content in one step. The bytes go to a new temporary file in the same
 * directory, which is written in full, given its mode, flushed and closed, then renamed over the
 * target before the directory is synced. The first failing step stops the chain, removes the
 * temporary file and yields an errno-based error text.
 */
#include "support/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace support {
namespace {

// Reads errno, so it must be called right after the failing call.
std::string failure(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

// "a/b" gives "a", "b" gives ".", and "/b" gives "/".
std::string directory_of(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Makes the rename itself durable; a directory that cannot be opened or synced is not an error of the write.
void sync_directory(const std::string& directory) {
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

// `temporary` is the mkostemp template of the temporary file, in the directory of `path`.
static std::string write_via(std::string temporary, const std::string& path, std::string_view content, mode_t mode);

std::string write_file_atomically(const std::string& path, std::string_view content, mode_t mode) {
  return write_via(path + ".XXXXXX", path, content, mode);
}

std::string write_file_atomically(const std::string& path, std::string_view content, mode_t mode,
                                  std::string_view temporary_prefix) {
  const std::string directory = directory_of(path);
  // "/etc/x" with prefix ".new-" gives "/etc/.new-XXXXXX", and for "/x" the directory "/" gets no
  // second slash.
  return write_via(directory + (directory.ends_with('/') ? "" : "/") + std::string(temporary_prefix) + "XXXXXX", path,
                   content, mode);
}

static std::string write_via(std::string temporary, const std::string& path, std::string_view content, mode_t mode) {
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return failure("cannot create a temporary file beside", path);

  std::string error;
  const char* data = content.data();
  size_t left = content.size();
  while (left > 0 && error.empty()) {
    const ssize_t written = ::write(fd, data, left);
    if (written < 0 && errno == EINTR) continue;
    // A write of zero bytes counts as a failure, so the loop cannot spin forever.
    if (written <= 0) {
      error = failure("cannot write", temporary);
      break;
    }
    data += written;
    left -= static_cast<size_t>(written);
  }
  if (error.empty() && ::fchmod(fd, mode) != 0) error = failure("cannot set the mode of", temporary);
  if (error.empty() && ::fsync(fd) != 0) error = failure("cannot flush", temporary);
  if (::close(fd) != 0 && error.empty()) error = failure("cannot close", temporary);
  // The rename comes only after the close, so the target never shows a partial file.
  if (error.empty() && ::rename(temporary.c_str(), path.c_str()) != 0) error = failure("cannot replace", path);
  if (!error.empty()) {
    ::unlink(temporary.c_str());
    return error;
  }
  // Runs only on success, and a failed directory sync is ignored.
  sync_directory(directory_of(path));
  return {};
}

}  // namespace support
