/*
 * Parses URL text into the fields of a Url and rebuilds its serialised href from them. Url::parse
 * cleans the input (trim, drop tabs and newlines, repair UTF-8) and runs a UrlParser from
 * SchemeStart. The parser writes scheme, credentials, host, port, path, query and fragment
 * straight into the Url it holds by reference, hands host text to url_host::parse and encodes
 * bytes through percent_encode_append. The setters rerun the same parser from a mid-way state with
 * an override set, on the existing Url. Each successful parse and setter ends with update_href,
 * because href_ is what operator== compares.
 */
#include "support/url.h"

#include "support/percent_encoding.h"
#include "support/url_host.h"

#include <algorithm>
#include <charconv>

namespace support {
namespace {

enum class State {
  SchemeStart,
  Scheme,
  NoScheme,
  SpecialRelativeOrAuthority,
  PathOrAuthority,
  Relative,
  RelativeSlash,
  SpecialAuthoritySlashes,
  SpecialAuthorityIgnoreSlashes,
  Authority,
  Host,
  Port,
  File,
  FileSlash,
  FileHost,
  PathStart,
  Path,
  OpaquePath,
  Query,
  Fragment,
};

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
// ASCII-only: 'A' (65) plus 32 gives 'a' (97); bytes outside A-Z, including non-ASCII ones, come
// back unchanged.
char to_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// ASCII case-insensitive comparison, so the dot-segment checks accept "%2E" as well as "%2e".
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (to_lower(a[i]) != to_lower(b[i])) return false;
  }
  return true;
}

// Default port of a special scheme; -1 for "file" and non-special schemes.
int default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return -1;
}

// Asked at nearly every step of the parser: the length picks the one name to compare.
bool is_special_scheme(std::string_view scheme) {
  switch (scheme.size()) {
    case 2:
      return scheme == "ws";
    case 3:
      return scheme == "wss" || scheme == "ftp";
    case 4:
      return scheme == "http" || scheme == "file";
    case 5:
      return scheme == "https";
    default:
      return false;
  }
}

// Accepts '|' as well as ':' after the letter, so "C|" counts here, while the normalised form
// below accepts only "C:".
bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}
bool is_normalized_windows_drive_letter(std::string_view s) { return s.size() == 2 && is_alpha(s[0]) && s[1] == ':'; }
// The drive letter must be followed by nothing or by a delimiter: "c:/x" and "c:" match, "c:x"
// does not.
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  const char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

// Percent-encoded dots count in either case, so "%2E", ".%2e" and "%2e%2E" are dot segments just
// like "." and "..".
bool is_single_dot(std::string_view s) { return s == "." || iequals(s, "%2e"); }
bool is_double_dot(std::string_view s) {
  return s == ".." || iequals(s, ".%2e") || iequals(s, "%2e.") || iequals(s, "%2e%2e");
}

}  // namespace

// The basic URL parser, as a state machine over the (UTF-8) input bytes.
// Non-ASCII bytes only ever get copied or percent-encoded, so working on bytes
// gives the same result as working on code points.
class UrlParser {
 public:
  // `input` is only viewed, so the text must outlive the parser; a set `state_override` marks a
  // setter run, which treats '?' and '#' as ordinary bytes and skips some state changes.
  UrlParser(std::string_view input, const Url* base, Url& url, std::optional<State> state_override)
      : input_(input), base_(base), url_(url), override_(state_override) {}

  // Returns false on failure, with error_ set.
  bool run(State initial);
  const std::string& error() const { return error_; }

 private:
  // Stores the reason and returns false, so a state can end the run with `return fail(...)`.
  bool fail(const char* message) {
    error_ = message;
    return false;
  }
  bool special() const { return is_special_scheme(url_.scheme_); }
  bool shorten_path();
  // The bytes after the current one; at the last byte, or at end of input, this is an empty view.
  std::string_view remaining() const {
    const size_t next = static_cast<size_t>(pointer_ + 1);
    return next <= input_.size() ? input_.substr(next) : std::string_view();
  }

  std::string_view input_;
  const Url* base_;
  Url& url_;
  std::optional<State> override_;
  std::string error_;
  // Signed so that a state can set it to -1 or step it back from 0 and let the loop's increment
  // land on byte 0 again.
  std::ptrdiff_t pointer_ = 0;
};

// Drops the last segment, except for a file URL whose whole path is a normalised drive letter such
// as "C:", so ".." never climbs above the drive. Always returns true.
bool UrlParser::shorten_path() {
  auto& path = url_.path_;
  if (url_.scheme_ == "file" && path.size() == 1 && is_normalized_windows_drive_letter(path[0])) return true;
  if (!path.empty()) path.pop_back();
  return true;
}

// The loop runs one step past the input so each state also sees kEof once. A state that does not
// consume the current byte steps pointer_ back, and the loop's increment gives that same byte to
// the next state. `buffer` collects the scheme, authority, host, port, path segment or query in
// turn; the three flags only concern authority and host parsing.
bool UrlParser::run(State state) {
  std::string buffer;
  bool at_sign_seen = false;
  bool inside_brackets = false;
  bool password_token_seen = false;
  const auto size = static_cast<std::ptrdiff_t>(input_.size());
  constexpr int kEof = -1;

  for (pointer_ = 0; pointer_ <= size; ++pointer_) {
    // The byte goes through unsigned char, so bytes at or above 0x80 become 128..255 and never
    // equal kEof; `ch` is only meaningful while c is not kEof.
    const int c = pointer_ < size ? static_cast<unsigned char>(input_[static_cast<size_t>(pointer_)]) : kEof;
    const char ch = static_cast<char>(c);
    switch (state) {
      case State::SchemeStart:
        if (c != kEof && is_alpha(ch)) {
          buffer.push_back(to_lower(ch));
          state = State::Scheme;
        } else {
          state = State::NoScheme;
          --pointer_;
        }
        break;

      case State::Scheme:
        if (c != kEof && (is_alpha(ch) || is_digit(ch) || ch == '+' || ch == '-' || ch == '.')) {
          buffer.push_back(to_lower(ch));
        } else if (c == ':') {
          // The move leaves buffer in an unspecified state, so it is cleared before it collects
          // again.
          url_.scheme_ = std::move(buffer);
          buffer.clear();
          if (url_.scheme_ == "file") {
            state = State::File;
          } else if (special() && base_ && base_->scheme_ == url_.scheme_) {
            state = State::SpecialRelativeOrAuthority;
          } else if (special()) {
            state = State::SpecialAuthoritySlashes;
          } else if (!remaining().empty() && remaining().front() == '/') {
            state = State::PathOrAuthority;
            ++pointer_;
          } else {
            url_.opaque_path_ = true;
            url_.path_.assign(1, std::string());
            state = State::OpaquePath;
          }
        } else {
          // Not a scheme after all (e.g. "ab/c" or "abc" with no ':'): everything collected is
          // dropped and parsing restarts at byte 0 as a relative reference.
          buffer.clear();
          state = State::NoScheme;
          pointer_ = -1;
        }
        break;

      case State::NoScheme:
        // A relative reference needs a base; against a base with an opaque path only a fragment
        // such as "#x" is allowed, which keeps the base's path and query.
        if (!base_ || (base_->opaque_path_ && c != '#')) {
          return fail(base_ ? "relative URL against a base that cannot have one" : "relative URL without a base");
        } else if (base_->opaque_path_ && c == '#') {
          url_.scheme_ = base_->scheme_;
          url_.opaque_path_ = true;
          url_.path_ = base_->path_;
          url_.query_ = base_->query_;
          url_.fragment_ = std::string();
          state = State::Fragment;
        } else if (base_->scheme_ != "file") {
          state = State::Relative;
          --pointer_;
        } else {
          state = State::File;
          --pointer_;
        }
        break;

      case State::SpecialRelativeOrAuthority:
        if (c == '/' && !remaining().empty() && remaining().front() == '/') {
          state = State::SpecialAuthorityIgnoreSlashes;
          ++pointer_;
        } else {
          state = State::Relative;
          --pointer_;
        }
        break;

      case State::PathOrAuthority:
        if (c == '/') {
          state = State::Authority;
        } else {
          state = State::Path;
          --pointer_;
        }
        break;

      // Input beginning with '/' (or '\' for special schemes) replaces the base's path. Otherwise
      // everything but the fragment is inherited: empty input yields the base without its
      // fragment, "?q" replaces only the query, and a path like "c" against path [a, b] drops "b"
      // and appends "c".
      case State::Relative:
        url_.scheme_ = base_->scheme_;
        if (c == '/' || (special() && c == '\\')) {
          state = State::RelativeSlash;
        } else {
          url_.username_ = base_->username_;
          url_.password_ = base_->password_;
          url_.host_ = base_->host_;
          url_.port_ = base_->port_;
          url_.path_ = base_->path_;
          url_.query_ = base_->query_;
          if (c == '?') {
            url_.query_ = std::string();
            state = State::Query;
          } else if (c == '#') {
            url_.fragment_ = std::string();
            state = State::Fragment;
          } else if (c != kEof) {
            url_.query_.reset();
            shorten_path();
            state = State::Path;
            --pointer_;
          }
        }
        break;

      // "//" starts a new authority; a single slash keeps the base's credentials, host and port
      // and lets Path read from the byte after the slash, so "/" alone gives the path "/".
      case State::RelativeSlash:
        if (special() && (c == '/' || c == '\\')) {
          state = State::SpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state = State::Authority;
        } else {
          url_.username_ = base_->username_;
          url_.password_ = base_->password_;
          url_.host_ = base_->host_;
          url_.port_ = base_->port_;
          state = State::Path;
          --pointer_;
        }
        break;

      // Moves on to the next state whether the slashes are there or not;
      // SpecialAuthorityIgnoreSlashes then eats any run of '/' and '\', so "http:\\\\host" still
      // finds the host.
      case State::SpecialAuthoritySlashes:
        state = State::SpecialAuthorityIgnoreSlashes;
        if (c == '/' && !remaining().empty() && remaining().front() == '/') {
          ++pointer_;
        } else {
          --pointer_;
        }
        break;

      case State::SpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = State::Authority;
          --pointer_;
        }
        break;

      // Text up to an '@' is credentials: bytes before the first ':' go to the username, the rest
      // to the password, encoded one byte at a time. password_token_seen persists, so later ':'
      // bytes stay in the password. A second '@' means the earlier one belonged to the
      // credentials, so "%40" is put back in front: "a@b@h" gives the username "a%40b".
      case State::Authority:
        if (c == '@') {
          if (at_sign_seen) buffer.insert(0, "%40");
          at_sign_seen = true;
          for (char b : buffer) {
            if (b == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            percent_encode_append(password_token_seen ? url_.password_ : url_.username_, std::string_view(&b, 1),
                                  EncodeSet::Userinfo);
          }
          buffer.clear();
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
          if (at_sign_seen && buffer.empty()) return fail("missing host after credentials");
          pointer_ -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
          buffer.clear();
          state = State::Host;
        } else {
          buffer.push_back(ch);
        }
        break;

      case State::Host:
        if (override_ && url_.scheme_ == "file") {
          --pointer_;
          state = State::FileHost;
        } else if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return fail("empty host");
          auto host = url_host::parse(buffer, !special(), error_);
          if (!host) return false;
          url_.host_ = std::move(*host);
          buffer.clear();
          state = State::Port;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
          --pointer_;
          if (special() && buffer.empty()) return fail("empty host");
          auto host = url_host::parse(buffer, !special(), error_);
          if (!host) return false;
          url_.host_ = std::move(*host);
          buffer.clear();
          state = State::PathStart;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer.push_back(ch);
        }
        break;

      case State::Port:
        if (c != kEof && is_digit(ch)) {
          buffer.push_back(ch);
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
          if (!buffer.empty()) {
            uint32_t port = 0;
            for (char d : buffer) {
              port = port * 10 + static_cast<uint32_t>(d - '0');
              if (port > 65535) return fail("invalid port number");
            }
            if (static_cast<int>(port) == default_port(url_.scheme_)) {
              url_.port_.reset();
            } else {
              url_.port_ = static_cast<uint16_t>(port);
            }
            buffer.clear();
          }
          state = State::PathStart;
          --pointer_;
        } else {
          return fail("invalid port number");
        }
        break;

      // With a file base, a relative reference inherits host, path and query. A reference starting
      // with a drive letter ("C:/x") replaces the whole base path; any other one drops the base's
      // last segment. Without a file base, the input is a path on an empty host.
      case State::File:
        url_.scheme_ = "file";
        url_.host_ = std::string();
        if (c == '/' || c == '\\') {
          state = State::FileSlash;
        } else if (base_ && base_->scheme_ == "file") {
          url_.host_ = base_->host_;
          url_.path_ = base_->path_;
          url_.query_ = base_->query_;
          if (c == '?') {
            url_.query_ = std::string();
            state = State::Query;
          } else if (c == '#') {
            url_.fragment_ = std::string();
            state = State::Fragment;
          } else if (c != kEof) {
            url_.query_.reset();
            if (!starts_with_windows_drive_letter(input_.substr(static_cast<size_t>(pointer_)))) {
              shorten_path();
            } else {
              url_.path_.clear();
            }
            state = State::Path;
            --pointer_;
          }
        } else {
          state = State::Path;
          --pointer_;
        }
        break;

      case State::FileSlash:
        if (c == '/' || c == '\\') {
          state = State::FileHost;
        } else {
          if (base_ && base_->scheme_ == "file") {
            url_.host_ = base_->host_;
            if (!starts_with_windows_drive_letter(input_.substr(static_cast<size_t>(pointer_))) &&
                !base_->path_.empty() && is_normalized_windows_drive_letter(base_->path_[0])) {
              url_.path_.push_back(base_->path_[0]);
            }
          }
          state = State::Path;
          --pointer_;
        }
        break;

      case State::FileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --pointer_;
          // buffer is kept here, so Path pushes it as the first segment and turns "C|" into "C:".
          if (!override_ && is_windows_drive_letter(buffer)) {
            // "file://C:/x" is a path, not a host; the buffer becomes the first segment.
            state = State::Path;
          } else if (buffer.empty()) {
            url_.host_ = std::string();
            state = State::PathStart;
          } else {
            auto host = url_host::parse(buffer, false, error_);
            if (!host) return false;
            if (*host == "localhost") host->clear();
            url_.host_ = std::move(*host);
            buffer.clear();
            state = State::PathStart;
          }
        } else {
          buffer.push_back(ch);
        }
        break;

      case State::PathStart:
        if (special()) {
          state = State::Path;
          if (c != '/' && c != '\\') --pointer_;
        } else if (!override_ && c == '?') {
          url_.query_ = std::string();
          state = State::Query;
        } else if (!override_ && c == '#') {
          url_.fragment_ = std::string();
          state = State::Fragment;
        } else if (c != kEof) {
          state = State::Path;
          if (c != '/') --pointer_;
        } else if (override_ && !url_.host_) {
          url_.path_.emplace_back();
        }
        break;

      // At each segment end: ".." removes the last segment and "." adds nothing, but when no slash
      // follows either of them an empty segment keeps the trailing slash, so "/a/b/.." becomes
      // "/a/" and "/a/." becomes "/a/". In a setter run, '?' and '#' are path bytes.
      case State::Path:
        if (c == kEof || c == '/' || (special() && c == '\\') || (!override_ && (c == '?' || c == '#'))) {
          const bool slash = c == '/' || (special() && c == '\\');
          if (is_double_dot(buffer)) {
            shorten_path();
            if (!slash) url_.path_.emplace_back();
          } else if (is_single_dot(buffer)) {
            if (!slash) url_.path_.emplace_back();
          } else {
            // Only the first segment of a file path is normalised: "C|" is stored as "C:".
            if (url_.scheme_ == "file" && url_.path_.empty() && is_windows_drive_letter(buffer)) buffer[1] = ':';
            url_.path_.push_back(std::move(buffer));
          }
          buffer.clear();
          if (c == '?') {
            url_.query_ = std::string();
            state = State::Query;
          } else if (c == '#') {
            url_.fragment_ = std::string();
            state = State::Fragment;
          }
        } else {
          // The bytes up to the next one that ends a segment are encoded together.
          const size_t end = input_.find_first_of(special() ? (override_ ? "/\\" : "/\\?#") : (override_ ? "/" : "/?#"),
                                                  static_cast<size_t>(pointer_));
          const size_t stop = end == std::string_view::npos ? input_.size() : end;
          percent_encode_append(buffer,
                                input_.substr(static_cast<size_t>(pointer_), stop - static_cast<size_t>(pointer_)),
                                EncodeSet::Path);
          // One less than the delimiter's index, so the loop's increment hands the delimiter (or
          // kEof when stop is the input size) to the branch above.
          pointer_ = static_cast<std::ptrdiff_t>(stop) - 1;
        }
        break;

      case State::OpaquePath:
        if (c == '?') {
          url_.query_ = std::string();
          state = State::Query;
        } else if (c == '#') {
          url_.fragment_ = std::string();
          state = State::Fragment;
        } else if (c != kEof) {
          const size_t end = input_.find_first_of("?#", static_cast<size_t>(pointer_));
          const size_t stop = end == std::string_view::npos ? input_.size() : end;
          // path_[0] exists here because every way into this state sets the path to exactly one
          // element first.
          percent_encode_append(url_.path_[0],
                                input_.substr(static_cast<size_t>(pointer_), stop - static_cast<size_t>(pointer_)),
                                EncodeSet::C0Control);
          pointer_ = static_cast<std::ptrdiff_t>(stop) - 1;
        }
        break;

      // Raw bytes are gathered first and encoded in one call at '#' or at the end, with the
      // special or non-special query set. Every way into this state first sets query_ to an empty
      // string, so dereferencing it is valid. In a setter run, '#' is kept as part of the query.
      case State::Query:
        if ((!override_ && c == '#') || c == kEof) {
          percent_encode_append(*url_.query_, buffer, special() ? EncodeSet::SpecialQuery : EncodeSet::Query);
          buffer.clear();
          if (c == '#') {
            url_.fragment_ = std::string();
            state = State::Fragment;
          }
        } else {
          const size_t end = override_ ? std::string_view::npos : input_.find('#', static_cast<size_t>(pointer_));
          const size_t stop = end == std::string_view::npos ? input_.size() : end;
          buffer.append(input_.substr(static_cast<size_t>(pointer_), stop - static_cast<size_t>(pointer_)));
          pointer_ = static_cast<std::ptrdiff_t>(stop) - 1;
        }
        break;

      // fragment_ is set to an empty string before entering this state, so the dereference below
      // is valid.
      case State::Fragment:
        // Everything to the end is the fragment.
        if (c != kEof) {
          percent_encode_append(*url_.fragment_, input_.substr(static_cast<size_t>(pointer_)), EncodeSet::Fragment);
          // Jumps to the last byte so the next iteration is kEof and the loop ends.
          pointer_ = size - 1;
        }
        break;
    }
  }
  return true;
}

namespace {

// Compares the byte as unsigned, so UTF-8 bytes at or above 0x80 are not trimmed.
bool is_c0_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }

// Drops ASCII tab and newline anywhere; with `trim`, also leading/trailing C0 controls and spaces.
// Invalid UTF-8 becomes U+FFFD, as a browser's string conversion would do.
std::string preprocess(std::string_view input, bool trim) {
  // Only parsing trims; the setters pass false, so spaces at the ends of a path or query they
  // receive are kept.
  if (trim) {
    while (!input.empty() && is_c0_or_space(input.front())) input.remove_prefix(1);
    while (!input.empty() && is_c0_or_space(input.back())) input.remove_suffix(1);
  }
  // Tabs and newlines are removed; the runs between them are copied whole.
  std::string out;
  out.reserve(input.size());
  for (;;) {
    // npos is the largest size_t, so cut is npos only when none of the three bytes is left, and
    // then the append copies the rest of the input. "a\tb\nc" becomes "abc".
    const size_t cut = std::min({input.find('\t'), input.find('\n'), input.find('\r')});
    out.append(input.substr(0, cut));
    if (cut == std::string_view::npos) break;
    input.remove_prefix(cut + 1);
  }
  if (!is_valid_utf8(out)) out = to_valid_utf8(out);
  return out;
}

}  // namespace

std::optional<Url> Url::parse(std::string_view input, const Url* base, std::string* error) {
  // The cleaned copy lives until parse returns, so the parser's view of it stays valid during the
  // run.
  const std::string text = preprocess(input, true);
  Url url;
  UrlParser parser(text, base, url, std::nullopt);
  if (!parser.run(State::SchemeStart)) {
    if (error) *error = parser.error();
    return std::nullopt;
  }
  url.update_href();
  return url;
}

// Credentials are written only when the URL has a host; a password alone still gives ":pw@". The
// port is written only when it is explicit and not the scheme's default.
void Url::update_href() {
  std::string out = scheme_;
  out.push_back(':');
  if (host_) {
    out += "//";
    if (!username_.empty() || !password_.empty()) {
      out += username_;
      if (!password_.empty()) {
        out.push_back(':');
        out += password_;
      }
      out.push_back('@');
    }
    out += *host_;
    if (port_) {
      out.push_back(':');
      out += std::to_string(*port_);
    }
  }
  if (!host_ && !opaque_path_ && path_.size() > 1 && path_[0].empty()) out += "/.";
  out += pathname();
  if (query_) {
    out.push_back('?');
    out += *query_;
  }
  if (fragment_) {
    out.push_back('#');
    out += *fragment_;
  }
  href_ = std::move(out);
}

bool Url::is_special() const { return is_special_scheme(scheme_); }

std::string Url::origin() const {
  if (scheme_ == "blob") {
    // A blob: URL carries the origin of the URL in its path, for http(s) only.
    auto inner = Url::parse(pathname());
    if (inner && (inner->scheme_ == "http" || inner->scheme_ == "https")) return inner->origin();
    return "null";
  }
  if (scheme_ == "http" || scheme_ == "https" || scheme_ == "ws" || scheme_ == "wss" || scheme_ == "ftp") {
    std::string out = scheme_ + "://" + host_.value_or(std::string());
    if (port_) out += ":" + std::to_string(*port_);
    return out;
  }
  return "null";
}

std::string Url::host() const {
  if (!host_) return std::string();
  if (!port_) return *host_;
  return *host_ + ":" + std::to_string(*port_);
}

// default_port reports -1 for schemes without a default, which becomes 0 here.
uint16_t Url::port_or_default() const {
  if (port_) return *port_;
  const int port = default_port(scheme_);
  return port < 0 ? 0 : static_cast<uint16_t>(port);
}

// Each segment gets a leading '/': [a, ""] gives "/a/", and an empty list gives "".
std::string Url::pathname() const {
  if (opaque_path_) return path_.empty() ? std::string() : path_[0];
  std::string out;
  for (const auto& segment : path_) {
    out.push_back('/');
    out += segment;
  }
  return out;
}

std::string Url::search() const {
  if (!query_ || query_->empty()) return std::string();
  return "?" + *query_;
}

std::string Url::hash() const {
  if (!fragment_ || fragment_->empty()) return std::string();
  return "#" + *fragment_;
}

// The run starts at PathStart in setter mode with no base, so the URL's existing scheme decides
// whether '\' separates segments. The result of run is not checked; the path states never call
// fail.
void Url::set_pathname(std::string_view pathname) {
  if (opaque_path_) return;
  path_.clear();
  const std::string text = preprocess(pathname, false);
  UrlParser parser(text, nullptr, *this, State::PathStart);
  parser.run(State::PathStart);
  update_href();
}

// An empty string removes the query. path_[0] is there because an opaque path always has exactly
// one element.
void Url::set_search(std::string_view search) {
  if (search.empty()) {
    query_.reset();
    // An opaque path may no longer end in spaces once nothing follows it.
    if (opaque_path_ && !fragment_) {
      auto& path = path_[0];
      while (!path.empty() && path.back() == ' ') path.pop_back();
    }
    update_href();
    return;
  }
  if (search.front() == '?') search.remove_prefix(1);
  const std::string text = preprocess(search, false);
  // The Query state appends through *query_, so it must hold a string before the run. A lone "?"
  // leaves empty text, and the query becomes "" instead of absent.
  query_ = std::string();
  UrlParser parser(text, nullptr, *this, State::Query);
  parser.run(State::Query);
  update_href();
}

}  // namespace support
