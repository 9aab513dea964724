// The one way the program reads a whole file: bounded, and failing soft. Whatever is at the path (nothing, a
// directory, a pipe, a device, a file it may not read, a disk that fails, a file far larger than it should be)
// the answer is the content or "nothing there", never an exception and never a read without end.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace support {

enum class ReadFailure {
  missing,     // nothing at the path (or a directory on the way is missing)
  not_a_file,  // a directory, pipe, socket or device
  unreadable,  // permission denied, an I/O error, any other failure of open or read
  too_large,   // more than the cap
  not_utf8,    // text was expected
};

// A short English phrase for the failure ("not a regular file", …).
std::string_view describe(ReadFailure failure);

// The whole regular file at `path`, at most `max_bytes` long; nothing, with the reason in `failure`, otherwise.
// Never blocks on a pipe or a device: only regular files are read.
std::optional<std::string> read_whole_file(const std::string& path, std::size_t max_bytes,
                                           ReadFailure* failure = nullptr);

// The same, for text: the content must also be valid UTF-8 (NUL bytes included).
std::optional<std::string> read_text_file(const std::string& path, std::size_t max_bytes,
                                          ReadFailure* failure = nullptr);

}  // namespace support
