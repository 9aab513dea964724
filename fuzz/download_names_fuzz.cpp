// libFuzzer target: what a page controls about a download — the file name it suggests, the Content-Disposition
// of an answer, and the addresses the save rule compares.
#include "app/download_rules.h"
#include "fuzz_check.h"
#include "platform/download_files.h"

#include <glib.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  // A saved name is one plain, visible, valid UTF-8 component of at most 255 bytes, whatever was suggested.
  const std::string name = platform::safe_file_name(input);
  check(!name.empty() && name.size() <= 255);
  check(name.find('/') == std::string::npos && name.find('\\') == std::string::npos);
  check(name.front() != '.' && name.front() != ' ');
  check(name.back() != '.' && name.back() != ' ');
  for (char c : name) check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f);
  check(g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr));
  check(platform::safe_file_name(name) == name);

  app::is_attachment(input);

  // The input split at newlines: page, download address, referrer. Nothing but the dashboard's own saves.
  std::string_view parts[3];
  std::string_view rest = input;
  for (auto& part : parts) {
    const auto end = rest.find('\n');
    part = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  const app::DownloadRequest request{true, std::string(parts[0]), std::string(parts[1]), std::string(parts[2])};
  if (app::saves_download(request, "https://app.velmora.live")) {
    check(!request.address.empty() && !request.page.empty());
    check(!request.address.starts_with("data:"));
  }
  return 0;
}
