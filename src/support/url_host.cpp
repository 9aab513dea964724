/*
 * Turns the host text that the URL parser collects into its serialised form. Text in brackets is
 * parsed as IPv6 and printed back in compressed form. Hosts of non-special schemes are checked for
 * forbidden bytes and C0-encoded. Domains are percent-decoded, converted to ASCII (lower-casing,
 * or libidn2 when needed) and checked, and when the last label is numeric they are parsed as IPv4
 * and printed as dotted decimal. Each failure sets the caller's error string and returns
 * std::nullopt.
 */
#include "support/url_host.h"

#include "support/percent_encoding.h"

#include <idn2.h>

#include <cstdlib>

namespace support::url_host {
namespace {

// Bytes that may not appear in any host, opaque ones included.
bool is_forbidden_host_code_point(unsigned char c) {
  switch (c) {
    case 0x00:
    case 0x09:
    case 0x0a:
    case 0x0d:
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

// Domains additionally refuse all C0 controls, '%' and DEL.
bool is_forbidden_domain_code_point(unsigned char c) {
  return is_forbidden_host_code_point(c) || c <= 0x1f || c == '%' || c == 0x7f;
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_hex(char c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int hex_digit(char c) {
  if (is_ascii_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// One IPv4 part: decimal, "0x" hex or leading-zero octal. Values saturate at
// 2^33, which is already out of range for any part.
std::optional<uint64_t> parse_ipv4_number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  unsigned radix = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s.remove_prefix(2);
    radix = 16;
  } else if (s.size() >= 2 && s[0] == '0') {
    s.remove_prefix(1);
    radix = 8;
  }
  constexpr uint64_t kCap = uint64_t{1} << 33;
  uint64_t value = 0;
  for (char c : s) {
    unsigned digit;
    if (radix == 16) {
      if (!is_ascii_hex(c)) return std::nullopt;
      digit = static_cast<unsigned>(hex_digit(c));
    } else {
      if (!is_ascii_digit(c) || static_cast<unsigned>(c - '0') >= radix) return std::nullopt;
      digit = static_cast<unsigned>(c - '0');
    }
    value = value * radix + digit;
    if (value > kCap) value = kCap;
  }
  return value;
}

// The last label (ignoring one trailing dot) is all digits or a valid IPv4
// number, which makes the whole host an IPv4 address or an error.
bool ends_in_number(std::string_view s) {
  if (!s.empty() && s.back() == '.') {
    s.remove_suffix(1);
    if (s.empty()) return false;
  }
  const size_t dot = s.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? s : s.substr(dot + 1);
  if (last.empty()) {
    // "a.." splits into a last empty label after the single removal.
    return false;
  }
  bool all_digits = true;
  for (char c : last) all_digits = all_digits && is_ascii_digit(c);
  if (all_digits) return true;
  return parse_ipv4_number(last).has_value();
}

std::optional<std::string> parse_opaque_host(std::string_view input, std::string& error) {
  for (char c : input) {
    if (is_forbidden_host_code_point(static_cast<unsigned char>(c))) {
      error = "invalid host character";
      return std::nullopt;
    }
  }
  return percent_encode(input, EncodeSet::C0Control);
}

}  // namespace

// One trailing dot is dropped (unless it is the whole input), and a fifth part fails. Every part
// but the last must fit in a byte, and the last fills the remaining bytes: "127.1" becomes 127 <<
// 24 plus 1, i.e. 127.0.0.1. An empty part, as in "1..2", fails in parse_ipv4_number.
std::optional<uint32_t> parse_ipv4(std::string_view input) {
  std::string_view parts[4];
  size_t count = 0;
  size_t start = 0;
  if (!input.empty() && input.back() == '.' && input.size() > 1) input.remove_suffix(1);
  while (true) {
    const size_t dot = input.find('.', start);
    if (count == 4) return std::nullopt;
    parts[count++] = input.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  uint64_t numbers[4];
  for (size_t i = 0; i < count; ++i) {
    auto n = parse_ipv4_number(parts[i]);
    if (!n) return std::nullopt;
    numbers[i] = *n;
  }
  for (size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  const uint64_t last = numbers[count - 1];
  // With count parts the last may take 5 - count bytes: below 2^32 for one part, below 2^8 for
  // four.
  if (last >= (uint64_t{1} << (8 * (5 - count)))) return std::nullopt;
  uint64_t address = last;
  for (size_t i = 0; i + 1 < count; ++i) address += numbers[i] << (8 * (3 - i));
  return static_cast<uint32_t>(address);
}

// Fills up to eight 16-bit pieces, each of at most four hex digits. `compress` is the piece index
// where "::" was seen; the ':' ending a piece is consumed with it, so a ':' found at the start of
// a piece is the second half of "::". At the end, the pieces written after `compress` are swapped
// to the end of the address. For "1::2": piece 0 is 1, compress becomes 2, and the 2 is written at
// index 2 and then swapped to index 7.
std::optional<std::array<uint16_t, 8>> parse_ipv6(std::string_view input) {
  std::array<uint16_t, 8> address{};
  size_t piece = 0;
  std::optional<size_t> compress;
  size_t p = 0;
  const size_t n = input.size();
  auto at = [&](size_t i) -> char { return i < n ? input[i] : '\0'; };
  auto eof = [&](size_t i) { return i >= n; };

  if (at(p) == ':' && !eof(p)) {
    if (at(p + 1) != ':' || eof(p + 1)) return std::nullopt;
    p += 2;
    ++piece;
    compress = piece;
  }
  while (!eof(p)) {
    if (piece == 8) return std::nullopt;
    if (input[p] == ':') {
      if (compress) return std::nullopt;
      ++p;
      ++piece;
      compress = piece;
      continue;
    }
    unsigned value = 0;
    size_t length = 0;
    while (length < 4 && !eof(p) && is_ascii_hex(input[p])) {
      value = value * 16 + static_cast<unsigned>(hex_digit(input[p]));
      ++p;
      ++length;
    }
    // A '.' after hex digits means an embedded IPv4 tail: the digits are reread as decimal, and it
    // needs room for two pieces, so it must start at piece 6 or earlier.
    if (!eof(p) && input[p] == '.') {
      if (length == 0) return std::nullopt;
      p -= length;
      if (piece > 6) return std::nullopt;
      int numbers_seen = 0;
      while (!eof(p)) {
        std::optional<unsigned> ipv4_piece;
        if (numbers_seen > 0) {
          if (input[p] == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        if (eof(p) || !is_ascii_digit(input[p])) return std::nullopt;
        while (!eof(p) && is_ascii_digit(input[p])) {
          const unsigned number = static_cast<unsigned>(input[p] - '0');
          // Octets with a leading zero such as "01" fail, and so does any octet above 255; every
          // two octets fill one piece.
          if (!ipv4_piece) {
            ipv4_piece = number;
          } else if (*ipv4_piece == 0) {
            return std::nullopt;
          } else {
            ipv4_piece = *ipv4_piece * 10 + number;
          }
          if (*ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        address[piece] = static_cast<uint16_t>(address[piece] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    } else if (!eof(p) && input[p] == ':') {
      ++p;
      if (eof(p)) return std::nullopt;
    } else if (!eof(p)) {
      return std::nullopt;
    }
    address[piece] = static_cast<uint16_t>(value);
    ++piece;
  }
  if (compress) {
    size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  return address;
}

std::string serialize_ipv4(uint32_t address) {
  std::string out;
  for (int i = 3; i >= 0; --i) {
    out += std::to_string((address >> (8 * i)) & 0xff);
    if (i != 0) out.push_back('.');
  }
  return out;
}

// best starts at 1, so a lone zero piece is never compressed, and the strict '>' keeps the first
// of two equally long runs. [1,0,0,2,0,0,0,3] gives "1:0:0:2::3". Pieces are printed in lower-case
// hex without leading zeros.
std::string serialize_ipv6(const std::array<uint16_t, 8>& address) {
  // Compress the first longest run of two or more zero pieces.
  int compress = -1;
  int best = 1;
  for (int i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best) {
      best = j - i;
      compress = i;
    }
    i = j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (compress == i) {
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    const unsigned v = address[i];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned d = (v >> shift) & 0xf;
      if (d != 0 || started || shift == 0) {
        out.push_back(kHex[d]);
        started = true;
      }
    }
    if (i != 7) out.push_back(':');
  }
  return out;
}

// Plain ASCII labels are only lower-cased. Any non-ASCII byte, or a label starting with "xn--"
// ('x' and 'n' in either case), goes through libidn2 in non-transitional mode.
std::optional<std::string> domain_to_ascii(std::string_view domain) {
  // ASCII domains without punycode labels only need lower-casing.
  bool needs_idna = false;
  for (size_t i = 0; i < domain.size(); ++i) {
    const auto c = static_cast<unsigned char>(domain[i]);
    if (c >= 0x80) {
      needs_idna = true;
      break;
    }
    if ((i == 0 || domain[i - 1] == '.') && domain.size() - i >= 4 && ascii_lower(domain[i]) == 'x' &&
        ascii_lower(domain[i + 1]) == 'n' && domain[i + 2] == '-' && domain[i + 3] == '-') {
      needs_idna = true;
      break;
    }
  }
  if (!needs_idna) {
    std::string out(domain);
    for (char& c : out) c = ascii_lower(c);
    return out;
  }
  // libidn2 is stricter than the URL Standard's UTS #46 settings: it applies
  // IDNA2008's code point rules (rejecting symbols and emoji), the hyphen rules
  // and the DNS label length limit. Those hosts fail to parse here although a
  // browser accepts them; the error is on the safe side.
  if (domain.find('\0') != std::string_view::npos) return std::nullopt;
  const std::string input(domain);
  char* output = nullptr;
  const int rc = idn2_to_ascii_8z(input.c_str(), &output, IDN2_NONTRANSITIONAL);
  if (rc != IDN2_OK) {
    std::free(output);
    return std::nullopt;
  }
  std::string out(output);
  idn2_free(output);
  return out;
}

// Bracketed text must close with ']' and is reprinted in brackets. Opaque hosts are neither
// decoded nor converted.
std::optional<std::string> parse(std::string_view input, bool is_opaque, std::string& error) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) {
      error = "invalid IPv6 address";
      return std::nullopt;
    }
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) {
      error = "invalid IPv6 address";
      return std::nullopt;
    }
    return "[" + serialize_ipv6(*address) + "]";
  }
  if (is_opaque) return parse_opaque_host(input, error);
  if (input.empty()) {
    error = "empty host";
    return std::nullopt;
  }
  const std::string domain = percent_decode(input);
  if (!is_valid_utf8(domain)) {
    // Would decode to U+FFFD, which IDNA rejects.
    error = "invalid domain name";
    return std::nullopt;
  }
  auto ascii = domain_to_ascii(domain);
  if (!ascii) {
    error = "invalid domain name";
    return std::nullopt;
  }
  if (ascii->empty()) {
    error = "empty host";
    return std::nullopt;
  }
  // Checked after decoding and conversion, so a byte hidden as an escape is caught too: "a%20b"
  // decodes to a space and is rejected.
  for (char c : *ascii) {
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) {
      error = "invalid domain character";
      return std::nullopt;
    }
  }
  if (ends_in_number(*ascii)) {
    auto v4 = parse_ipv4(*ascii);
    if (!v4) {
      error = "invalid IPv4 address";
      return std::nullopt;
    }
    return serialize_ipv4(*v4);
  }
  return ascii;
}

}  // namespace support::url_host
