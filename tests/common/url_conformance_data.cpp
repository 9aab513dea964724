#include "url_conformance_data.h"

#include <fstream>
#include <sstream>

namespace test_data {
namespace {

// A file that cannot be opened gives "", which the parser then rejects with an exception.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The conformance data contains unpaired UTF-16 surrogate escapes, which a
// browser turns into U+FFFD when converting to a USVString; JSON-for-C++ rejects
// them, so do that conversion on the text before parsing.
std::string replace_lone_surrogates(const std::string& text) {
  // Reads four hex digits of either case, starting at `at`; false when fewer than four characters
  // remain or one of them is not a hex digit.
  auto hex4 = [&](size_t at, unsigned& out) {
    if (at + 4 > text.size()) return false;
    out = 0;
    for (size_t i = at; i < at + 4; ++i) {
      const char c = text[i];
      out <<= 4;
      if (c >= '0' && c <= '9')
        out |= static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f')
        out |= static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        out |= static_cast<unsigned>(c - 'A' + 10);
      else
        return false;
    }
    return true;
  };
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out.push_back(text[i]);
      continue;
    }
    unsigned unit = 0;
    if (text[i + 1] == 'u' && hex4(i + 2, unit) && unit >= 0xd800 && unit <= 0xdfff) {
      unsigned next = 0;
      if (unit <= 0xdbff && i + 7 < text.size() && text[i + 6] == '\\' && text[i + 7] == 'u' && hex4(i + 8, next) &&
          next >= 0xdc00 && next <= 0xdfff) {
        out.append(text, i, 12);
        i += 11;
      } else {
        out += "\\uFFFD";
        i += 5;
      }
      continue;
    }
    out.append(text, i, 2);
    ++i;
  }
  return out;
}

}  // namespace

nlohmann::json load_url_conformance(const std::string& name) {
  return nlohmann::json::parse(replace_lone_surrogates(read_file(std::string(VELMORA_TEST_DATA_DIR) + "/url/" + name)));
}

}  // namespace test_data
