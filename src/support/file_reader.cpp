#include "support/file_reader.h"

#include "support/percent_encoding.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace support {
namespace {

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

std::optional<std::string> fail(ReadFailure why, ReadFailure* failure) {
  if (failure) *failure = why;
  return std::nullopt;
}

}  // namespace

std::string_view describe(ReadFailure failure) {
  switch (failure) {
    case ReadFailure::missing:
      return "no such file";
    case ReadFailure::not_a_file:
      return "not a regular file";
    case ReadFailure::unreadable:
      return "cannot be read";
    case ReadFailure::too_large:
      return "larger than it may be";
    case ReadFailure::not_utf8:
      return "not UTF-8 text";
  }
  return "cannot be read";
}

std::optional<std::string> read_whole_file(const std::string& path, std::size_t max_bytes, ReadFailure* failure) {
  // Non-blocking open: a pipe at the path must not hold the caller until a writer appears.
  const Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return fail(ReadFailure::missing, failure);
    if (errno == EISDIR) return fail(ReadFailure::not_a_file, failure);
    return fail(ReadFailure::unreadable, failure);
  }
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) return fail(ReadFailure::unreadable, failure);
  if (!S_ISREG(status.st_mode)) return fail(ReadFailure::not_a_file, failure);
  if (status.st_size > 0 && static_cast<unsigned long long>(status.st_size) > max_bytes) {
    return fail(ReadFailure::too_large, failure);
  }

  // The size is only a hint (a file may grow, /proc files say 0): read until the end, at most one byte past
  // the cap, in a buffer that grows with what arrives.
  std::string content;
  char chunk[16384];
  for (;;) {
    const ssize_t count = ::read(fd.get(), chunk, sizeof chunk);
    if (count < 0) {
      if (errno == EINTR) continue;
      return fail(ReadFailure::unreadable, failure);
    }
    if (count == 0) break;
    if (static_cast<std::size_t>(count) > max_bytes - content.size()) return fail(ReadFailure::too_large, failure);
    content.append(chunk, static_cast<std::size_t>(count));
  }
  return content;
}

std::optional<std::string> read_text_file(const std::string& path, std::size_t max_bytes, ReadFailure* failure) {
  auto content = read_whole_file(path, max_bytes, failure);
  if (content && !is_valid_utf8(*content)) return fail(ReadFailure::not_utf8, failure);
  return content;
}

}  // namespace support
