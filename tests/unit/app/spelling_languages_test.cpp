#include "app/spelling_languages.h"

#include <gtest/gtest.h>

namespace app {
namespace {

TEST(SpellingLanguages, FromTheLocalesLanguageNames) {
  using Names = std::vector<std::string>;
  struct Case {
    Names locale;
    Names languages;
  } cases[] = {
      {{"de_AT.UTF-8", "de_AT", "de.UTF-8", "de", "C"}, {"de_AT"}},
      {{"C.UTF-8", "C"}, {}},
      {{"POSIX"}, {}},
      {{}, {}},
      // LANGUAGE with several: each in order, a bare language kept when no regional form precedes it.
      {{"fr_CA", "fr", "en_GB", "en", "C"}, {"fr_CA", "en_GB"}},
      {{"pt", "pt_BR", "C"}, {"pt", "pt_BR"}},
      {{"sr_RS.UTF-8@latin", "sr_RS@latin", "sr_RS", "sr@latin", "sr", "C"}, {"sr_RS"}},
      {{"ca_ES@valencia", "ca@valencia", "ca", "C"}, {"ca_ES"}},
      {{"", ".UTF-8", "@euro"}, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(spelling_languages(c.locale), c.languages) << ::testing::PrintToString(c.locale);
}

}  // namespace
}  // namespace app
