/*
 * Table-driven checks of parse_form and serialize_form, the form-urlencoded codec, plus a round
 * trip and form_value lookup. Parsing keeps fields in order, keeps duplicates and empty names, and
 * decodes '+' and percent escapes. Parsing also replaces invalid UTF-8 with U+FFFD. Serializing
 * writes spaces as '+', leaves letters and "*-._" as they are, and percent-encodes the rest.
 */
#include "support/form_urlencoded.h"

#include <gtest/gtest.h>

namespace support {
namespace {

TEST(FormUrlencoded, Parse) {
  struct Case {
    std::string input;
    FormFields expected;
  };
  // Empty pieces between '&' are skipped. A lone "=" is a field with an empty name and value, and
  // a name without '=' gets an empty value.
  const Case cases[] = {
      {"", {}},
      {"&&", {}},
      {"a", {{"a", ""}}},
      {"a=", {{"a", ""}}},
      {"=b", {{"", "b"}}},
      {"=", {{"", ""}}},
      {"a=b&c=d", {{"a", "b"}, {"c", "d"}}},
      {"a=b=c", {{"a", "b=c"}}},  // split at the first '=' only
      {"a=1&a=2", {{"a", "1"}, {"a", "2"}}},
      {"a+b=c+d", {{"a b", "c d"}}},
      {"a%2Bb=%2B", {{"a+b", "+"}}},  // an encoded '+' stays a plus
      {"%26=%3D", {{"&", "="}}},
      {"x=%zz%4", {{"x", "%zz%4"}}},  // malformed escapes are kept
      {"x=%C3%A9t%C3%A9", {{"x", "\xC3\xA9t\xC3\xA9"}}},
      {"x=%FF", {{"x", "\xEF\xBF\xBD"}}},                                // invalid UTF-8 becomes U+FFFD
      {"x=%E2%82", {{"x", "\xEF\xBF\xBD"}}},                             // one U+FFFD per maximal subpart
      {"x=%C0%80", {{"x", "\xEF\xBF\xBD\xEF\xBF\xBD"}}},                 // overlong forms are invalid
      {"x=%ED%A0%80", {{"x", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}}},  // encoded surrogate
      {"%EF%BB%BFx=1", {{"\xEF\xBB\xBFx", "1"}}},                        // a BOM is not stripped
      {std::string("a=\0b", 4), {{"a", std::string("\0b", 2)}}},
      {"state=abc&scheme=velmora", {{"state", "abc"}, {"scheme", "velmora"}}},
  };
  // The input is streamed on failure since that is all that tells the cases apart.
  for (const auto& c : cases) EXPECT_EQ(parse_form(c.input), c.expected) << c.input;
}

TEST(FormUrlencoded, Serialize) {
  struct Case {
    FormFields fields;
    std::string expected;
  };
  // Invalid UTF-8 in a value is replaced by U+FFFD before encoding, so "\xFF" comes out as three
  // escaped bytes.
  const Case cases[] = {
      {{}, ""},
      {{{"", ""}}, "="},
      {{{"a", "b"}, {"c", ""}}, "a=b&c="},
      {{{"a b", "c+d"}}, "a+b=c%2Bd"},
      {{{"k", "&=?#/%"}}, "k=%26%3D%3F%23%2F%25"},
      {{{"k", "*-._"}}, "k=*-._"},  // left as is
      {{{"k", "!'()~"}}, "k=%21%27%28%29%7E"},
      {{{"k", "\xC3\xA9"}}, "k=%C3%A9"},
      {{{"k", "\xFF"}}, "k=%EF%BF%BD"},
      {{{"k", std::string("\0", 1)}}, "k=%00"},
      {{{"state", "a/b=="}, {"scheme", "velmora"}}, "state=a%2Fb%3D%3D&scheme=velmora"},
  };
  for (const auto& c : cases) EXPECT_EQ(serialize_form(c.fields), c.expected) << c.expected;
}

TEST(FormUrlencoded, RoundTripsValidUtf8) {
  const FormFields fields = {{"a b&c", "1+2=3 %"}, {"", "\xE2\x98\x83\xF0\x9F\x98\x80"}, {"\t\n", ""}};
  // Only valid UTF-8 round trips, since invalid bytes would come back as U+FFFD.
  EXPECT_EQ(parse_form(serialize_form(fields)), fields);
}

TEST(FormUrlencoded, FormValue) {
  // form_value gives the first of duplicate names, "1" not "2". It tells a present empty value
  // apart from a missing name.
  const FormFields fields = parse_form("code=1&state=&code=2");
  EXPECT_EQ(form_value(fields, "code"), "1");
  EXPECT_EQ(form_value(fields, "state"), "");
  EXPECT_EQ(form_value(fields, "missing"), std::nullopt);
}

}  // namespace
}  // namespace support
