// libFuzzer target: the locale's language names, which come from the environment (LANGUAGE, LC_ALL, LANG, ...).
// fuzz-link: velmora_app
#include "app/spelling_languages.h"
#include "fuzz_check.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

// Input: the names, one a line.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> names;
  std::string name;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == '\n') {
      names.push_back(name);
      name.clear();
    } else {
      name += static_cast<char>(data[i]);
    }
  }
  names.push_back(name);
  const auto languages = app::spelling_languages(names);
  // Each dictionary name once, none empty, none with a codeset or modifier left on, no C locale.
  check(std::set<std::string>(languages.begin(), languages.end()).size() == languages.size());
  for (const auto& language : languages) {
    check(!language.empty() && language.find_first_of(".@") == std::string::npos);
    check(language != "C" && language != "POSIX");
  }
  return 0;
}
