// Writing files so that readers see the old content or the new, never a mix or a stub.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace support {

// Writes `content` to a temporary file beside `path`, flushes it to disk, gives it `mode`, and renames it
// over `path`. On failure `path` is untouched, the temporary file is removed, and the error text names the
// path and the cause. Returns "" on success.
std::string write_file_atomically(const std::string& path, std::string_view content, mode_t mode = 0644);

// The same, with the temporary file named `temporary_prefix` and six random characters, in the directory of
// `path` (so that what a killed write leaves behind can be told from any other file there).
std::string write_file_atomically(const std::string& path, std::string_view content, mode_t mode,
                                  std::string_view temporary_prefix);

}  // namespace support
