#include "sound/app_audio.h"

#include <gtest/gtest.h>

#include <optional>

namespace sound {
namespace {

using Headers = std::map<std::string, std::string>;

Headers with_rate(std::string rate) { return {{"x-velmora-stream", "1"}, {"x-velmora-rate", std::move(rate)}}; }

TEST(AppAudio, ChecksInOrder) {
  struct Case {
    const char* what;
    bool raw;
    std::size_t size;
    Headers headers;
    std::string reply;  // "" passes: the command answers false
  };
  const Headers valid = with_rate("48000");
  const Case cases[] = {
      {"a valid chunk", true, 4096, valid, ""},
      {"JSON arguments with valid headers", false, 0, valid, "body"},
      {"JSON arguments, oversized, no headers", false, 70000, {}, "body"},
      {"65536 bytes", true, 65536, valid, ""},
      {"65537 bytes, before the headers", true, 65537, {}, "size"},
      {"empty body", true, 0, valid, ""},
      {"no headers", true, 8, {}, "headers"},
      {"missing stream with a bad rate", true, 8, {{"x-velmora-rate", "7999"}}, "headers"},
      {"missing rate", true, 8, {{"x-velmora-stream", "1"}}, "headers"},
      {"bad stream with a good rate", true, 8, {{"x-velmora-stream", "-1"}, {"x-velmora-rate", "48000"}}, "headers"},
      {"7999", true, 8, with_rate("7999"), "rate"},
      {"8000", true, 8, with_rate("8000"), ""},
      {"192000", true, 8, with_rate("192000"), ""},
      {"192001", true, 8, with_rate("192001"), "rate"},
      {"0", true, 8, with_rate("0"), "rate"},
      {"4294967295", true, 8, with_rate("4294967295"), "rate"},
      {"+48000", true, 8, with_rate("+48000"), ""},
      {"4294967296", true, 8, with_rate("4294967296"), "headers"},
      {"trailing blank", true, 8, with_rate("48000 "), "headers"},
      {"empty rate", true, 8, with_rate(""), "headers"},
  };
  for (const auto& [what, raw, size, headers, reply] : cases) {
    EXPECT_EQ(check_offer(raw, size, headers), reply) << what;
  }
}

TEST(AppAudio, HeaderNumbers) {
  struct Case {
    std::string value;
    std::optional<std::uint32_t> number;
  };
  const Case cases[] = {
      {"0", 0u},
      {"48000", 48000u},
      {"+48000", 48000u},
      {"007", 7u},
      {"4294967295", 4294967295u},
      {"+4294967295", 4294967295u},
      {"00000000004294967295", 4294967295u},
      {"4294967296", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"++1", std::nullopt},
      {"-1", std::nullopt},
      {"-0", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"1\t", std::nullopt},
      {"1_000", std::nullopt},
      {"1e3", std::nullopt},
      {"0x10", std::nullopt},
      {"1.0", std::nullopt},
      {std::string("1\0", 2), std::nullopt},
      {"\xd9\xa1", std::nullopt},      // ARABIC-INDIC DIGIT ONE: not ASCII
      {"\xef\xbc\x91", std::nullopt},  // FULLWIDTH DIGIT ONE
  };
  for (const auto& [value, number] : cases) {
    EXPECT_EQ(header_number(value), number) << '"' << value << '"';
  }
}

}  // namespace
}  // namespace sound
