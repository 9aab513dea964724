// The languages spelling is checked in: the user's, as the locale names them.
#pragma once

#include <string>
#include <vector>

namespace app {

// English, tried in this order when none of the user's languages has a dictionary.
inline const std::vector<std::string> kFallbackSpellingLanguages{"en_US", "en_GB", "en"};

// The locale's language names (as g_get_language_names gives them: "de_AT.UTF-8", "de_AT", "de.UTF-8", "de",
// "C", most preferred first) as dictionary names: codeset and modifier dropped, "C" and "POSIX" left out, each
// once, and a bare language left out after a regional form of it ("de" after "de_AT"). Nothing for a C locale.
std::vector<std::string> spelling_languages(const std::vector<std::string>& locale_names);

}  // namespace app
