// The URL conformance data under tests/data/url, read for the URL tests and the URL benchmark.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace test_data {

// Parses tests/data/url/<name>. Unpaired UTF-16 surrogate escapes in it become U+FFFD first, as a browser
// converting to a USVString does; the JSON reader would refuse them.
nlohmann::json load_url_conformance(const std::string& name);

}  // namespace test_data
