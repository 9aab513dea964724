/*
 * Turns locale names into dictionary names, keeping first-seen order and checking each against
 * those already accepted.
 */
#include "app/spelling_languages.h"

#include <algorithm>
#include <string_view>

namespace app {
namespace {

// "de_AT.UTF-8@euro" -> "de_AT".
std::string dictionary_name(std::string_view locale_name) {
  // With neither '.' nor '@', find_first_of gives npos and the whole name is kept: "de" stays
  // "de".
  return std::string(locale_name.substr(0, locale_name.find_first_of(".@")));
}

bool has_regional_form(const std::vector<std::string>& names, std::string_view language) {
  return std::any_of(names.begin(), names.end(), [language](const std::string& name) {
    return name.size() > language.size() && name.starts_with(language) && name[language.size()] == '_';
  });
}

}  // namespace

std::vector<std::string> spelling_languages(const std::vector<std::string>& locale_names) {
  std::vector<std::string> names;
  for (const std::string& locale_name : locale_names) {
    std::string name = dictionary_name(locale_name);
    if (name.empty() || name == "C" || name == "POSIX") continue;
    if (std::find(names.begin(), names.end(), name) != names.end()) continue;
    // Only a bare name looks back for regional forms, so "de_AT", "de" keeps "de_AT" alone, while
    // "de", "de_AT" keeps both.
    if (name.find('_') == std::string::npos && has_regional_form(names, name)) continue;
    names.push_back(std::move(name));
  }
  return names;
}

}  // namespace app
