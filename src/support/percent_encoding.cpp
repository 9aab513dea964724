/*
 * Percent-encodes and decodes bytes with a 128-entry table in which each ASCII byte holds one bit
 * per encode set, and repairs invalid UTF-8. Encoding maps the set to its bit with bit_for and
 * tests it against kTable, treating every byte ≥ 0x80 as encoded. Decoding turns each complete %XX
 * back into a byte. utf8_sequence measures one UTF-8 sequence, or the invalid prefix to replace;
 * is_valid_utf8 and to_valid_utf8 both walk the input with it.
 */
#include "support/percent_encoding.h"

#include <array>

namespace support {
namespace {

// One bit per set, per ASCII byte; non-ASCII bytes are in every set.
enum : uint8_t {
  kC0 = 1 << 0,
  kFragment = 1 << 1,
  kQuery = 1 << 2,
  kSpecialQuery = 1 << 3,
  kPath = 1 << 4,
  kUserinfo = 1 << 5,
  kComponent = 1 << 6,
  kForm = 1 << 7,
};

// Wider sets inherit narrower ones through the "AndUp" masks. For example, '#' is marked for query
// and every later set but not fragment, while '`' is marked for fragment and for path onward but
// not for the two query sets.
constexpr std::array<uint8_t, 128> make_table() {
  std::array<uint8_t, 128> t{};
  auto add = [&t](unsigned char c, uint8_t bits) { t[c] |= bits; };
  // Every set contains the C0 control set.
  for (unsigned char c = 0; c < 0x20; ++c) add(c, 0xff);
  // DEL is, like the C0 bytes, marked with all eight bits (0xff).
  add(0x7f, 0xff);
  // Fragment: C0 + space " < > `
  for (unsigned char c : {' ', '"', '<', '>', '`'}) add(c, kFragment);
  // Query: C0 + space " # < >; special-query adds '; path adds ? ` { }.
  constexpr uint8_t kQueryAndUp = kQuery | kSpecialQuery | kPath | kUserinfo | kComponent | kForm;
  for (unsigned char c : {' ', '"', '#', '<', '>'}) add(c, kQueryAndUp);
  add('\'', kSpecialQuery);
  constexpr uint8_t kPathAndUp = kPath | kUserinfo | kComponent | kForm;
  for (unsigned char c : {'?', '`', '{', '}'}) add(c, kPathAndUp);
  constexpr uint8_t kUserinfoAndUp = kUserinfo | kComponent | kForm;
  for (unsigned char c : {'/', ':', ';', '=', '@', '[', '\\', ']', '^', '|'}) add(c, kUserinfoAndUp);
  for (unsigned char c : {'$', '%', '&', '+', ','}) add(c, kComponent | kForm);
  for (unsigned char c : {'!', '\'', '(', ')', '~'}) add(c, kForm);
  return t;
}

constexpr auto kTable = make_table();

constexpr uint8_t bit_for(EncodeSet set) {
  switch (set) {
    case EncodeSet::C0Control:
      return kC0;
    case EncodeSet::Fragment:
      return kFragment;
    case EncodeSet::Query:
      return kQuery;
    case EncodeSet::SpecialQuery:
      return kSpecialQuery;
    case EncodeSet::Path:
      return kPath;
    case EncodeSet::Userinfo:
      return kUserinfo;
    case EncodeSet::Component:
      return kComponent;
    case EncodeSet::FormUrlencoded:
      return kForm;
  }
  // Reached only for a value outside the listed enumerators. It tests all eight bits, so it
  // encodes any byte marked in some set.
  return 0xff;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool in_encode_set(unsigned char c, EncodeSet set) {
  // Bytes ≥ 0x80 lie outside the table; this test also keeps the index in range.
  if (c >= 0x80) return true;
  return (kTable[c] & bit_for(set)) != 0;
}

void percent_encode_append(std::string& out, std::string_view input, EncodeSet set, bool space_as_plus) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const uint8_t bit = bit_for(set);
  // Bytes that stay as they are are copied a run at a time.
  size_t run = 0;
  for (size_t i = 0; i < input.size(); ++i) {
    const auto c = static_cast<unsigned char>(input[i]);
    // The '+' substitution is checked before the set test. "a b" with Component and space_as_plus
    // gives "a+b"; without it, "a%20b".
    const bool plus = space_as_plus && c == ' ';
    if (!plus && c < 0x80 && (kTable[c] & bit) == 0) continue;
    // Flushes the unchanged run [run, i) before writing the replacement.
    out.append(input.substr(run, i - run));
    run = i + 1;
    if (plus) {
      out.push_back('+');
    } else {
      // Uppercase hex from the high and low nibble: byte 0xE9 becomes "%E9".
      const char escaped[3] = {'%', kHex[c >> 4], kHex[c & 0xf]};
      out.append(escaped, 3);
    }
  }
  out.append(input.substr(run));
}

std::string percent_encode(std::string_view input, EncodeSet set, bool space_as_plus) {
  std::string out;
  out.reserve(input.size());
  percent_encode_append(out, input, set, space_as_plus);
  return out;
}

std::string percent_decode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (size_t i = 0; i < input.size(); ++i) {
    // Both digits must exist: "%4" at the end and "%zz" stay literal. Decoded bytes are not
    // rescanned, so "%2541" gives "%41".
    if (input[i] == '%' && i + 2 < input.size()) {
      const int hi = hex_value(input[i + 1]);
      const int lo = hex_value(input[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(input[i]);
  }
  return out;
}

namespace {

// Length of the valid UTF-8 sequence at s[i], or 0 when it is invalid; on
// failure `bad` receives the length of the maximal subpart to replace.
size_t utf8_sequence(std::string_view s, size_t i, size_t& bad) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return 1;
  size_t need;
  // Bounds for the first continuation byte. E0 needs A0–BF (no overlong forms), ED needs 80–9F (no
  // surrogates), F0 needs 90–BF, and F4 needs 80–8F to stay at or below U+10FFFF.
  unsigned char lo = 0x80, hi = 0xbf;
  if (c >= 0xc2 && c <= 0xdf) {
    need = 1;
  } else if (c >= 0xe0 && c <= 0xef) {
    need = 2;
    if (c == 0xe0) lo = 0xa0;
    if (c == 0xed) hi = 0x9f;
  } else if (c >= 0xf0 && c <= 0xf4) {
    need = 3;
    if (c == 0xf0) lo = 0x90;
    if (c == 0xf4) hi = 0x8f;
  } else {
    // C0, C1, F5–FF and lone continuation bytes 80–BF are each one invalid byte.
    bad = 1;
    return 0;
  }
  size_t j = 1;
  for (; j <= need; ++j) {
    if (i + j >= s.size()) break;
    const auto d = static_cast<unsigned char>(s[i + j]);
    if (d < lo || d > hi) break;
    // Only the first continuation byte has the narrowed range; later ones are 80–BF.
    lo = 0x80;
    hi = 0xbf;
  }
  if (j == need + 1) return need + 1;
  // `bad` counts the lead byte plus the valid continuations read. For "E2 82 41", j stops at 2,
  // one U+FFFD replaces E2 82, and 'A' is then read normally.
  bad = j;
  return 0;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size();) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    size_t bad = 0;
    const size_t n = utf8_sequence(bytes, i, bad);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string to_valid_utf8(std::string_view bytes) {
  // Valid input, the common case, is returned as a plain copy without rebuilding.
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  for (size_t i = 0; i < bytes.size();) {
    size_t bad = 0;
    const size_t n = utf8_sequence(bytes, i, bad);
    if (n == 0) {
      // The UTF-8 bytes of U+FFFD, written once per maximal invalid subpart.
      out += "\xEF\xBF\xBD";
      i += bad;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

}  // namespace support
