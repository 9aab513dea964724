/*
 * Stores, deletes and reads the file that holds the sound window's address under the configuration
 * directory. A store creates the directory with owner-only permissions, then replaces the file
 * atomically. A read caps the size and trims Unicode white space at both ends, so a hand-edited
 * file with a trailing newline still yields the bare address.
 */
#include "sound/sound_page_file.h"

#include "support/atomic_file.h"
#include "support/file_reader.h"
#include "support/glib_owners.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <cerrno>
#include <cstring>

namespace sound {
namespace {

// The characters with the Unicode White_Space property.
bool is_white_space(gunichar c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

std::string sound_page_path(std::string_view config_directory) {
  std::string path(config_directory);
  if (!path.ends_with('/')) path += '/';
  return path + kSoundPageFileName;
}

std::string store_sound_page(const std::string& config_directory, std::string_view address) {
  if (g_mkdir_with_parents(config_directory.c_str(), 0700) != 0) {
    // errno is saved at once because building the message calls other functions that may change
    // it.
    const int cause = errno;
    return "cannot create " + config_directory + ": " + std::strerror(cause);
  }
  return support::write_file_atomically(sound_page_path(config_directory), address);
}

std::string forget_sound_page(const std::string& config_directory) {
  const std::string path = sound_page_path(config_directory);
  if (g_unlink(path.c_str()) == 0) return {};
  const int cause = errno;
  return "cannot delete " + path + ": " + std::strerror(cause);
}

std::optional<std::string> saved_sound_page(const std::string& config_directory) {
  // An address; anything far larger is not ours.
  constexpr std::size_t kMaxSoundPageFile = 64 * 1024;
  const auto text = support::read_text_file(sound_page_path(config_directory), kMaxSoundPageFile);
  if (!text) return std::nullopt;
  return trim_white_space(*text);
}

std::string trim_white_space(std::string_view text) {
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  while (begin < end && is_white_space(g_utf8_get_char(begin))) begin = g_utf8_next_char(begin);
  while (begin < end) {
    // Moves back one whole character at a time and never before begin; a null result ends the
    // loop.
    const char* last = g_utf8_find_prev_char(begin, end);
    if (!last || !is_white_space(g_utf8_get_char(last))) break;
    end = last;
  }
  return std::string(begin, end);
}

}  // namespace sound
