#pragma once
// URL parsing and serialisation following the WHATWG URL Standard, so that the
// URLs we build, compare and hand to the web view mean what a browser thinks
// they mean.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace support {

class Url {
 public:
  // Parses `input` (optionally relative to `base`). On failure returns
  // std::nullopt and, when `error` is not null, stores a short English reason
  // such as "relative URL without a base" or "invalid port number".
  static std::optional<Url> parse(std::string_view input, const Url* base = nullptr, std::string* error = nullptr);

  // Whole serialisation, e.g. "https://example.com/a?b#c".
  const std::string& href() const { return href_; }

  // Serialised origin: "scheme://host[:port]" for http(s)/ws(s)/ftp, the
  // origin of the inner URL for "blob:", and "null" for every opaque origin.
  std::string origin() const;

  std::string_view scheme() const { return scheme_; }        // lower case, without ':'
  const std::string& username() const { return username_; }  // percent-encoded
  const std::string& password() const { return password_; }  // percent-encoded

  // Like URL.host: the serialised host plus ":port" when a port is set;
  // "" when there is no host. IPv6 addresses are in brackets.
  std::string host() const;
  // The serialised host alone ("" when none), IPv6 in brackets.
  std::string hostname() const { return host_.value_or(std::string()); }
  bool has_host() const { return host_.has_value(); }
  // Explicit port; std::nullopt when absent or equal to the scheme's default.
  std::optional<uint16_t> port() const { return port_; }
  // The explicit port, else the special scheme's default (80, 443, 21),
  // else 0 (no port and no default, e.g. "file:" or non-special schemes).
  uint16_t port_or_default() const;

  // Path as serialised: "/a/b" or, for an opaque path, the opaque text.
  std::string pathname() const;
  // "?query" or "" when the query is null or empty (as URL.search).
  std::string search() const;
  // "#fragment" or "" when the fragment is null or empty (as URL.hash).
  std::string hash() const;
  // The raw query/fragment (already percent-encoded, without '?' / '#');
  // std::nullopt distinguishes "no query" from "empty query".
  const std::optional<std::string>& query() const { return query_; }
  const std::optional<std::string>& fragment() const { return fragment_; }

  bool has_opaque_path() const { return opaque_path_; }
  bool is_special() const;

  // URL.pathname setter: ignored for URLs with an opaque path.
  void set_pathname(std::string_view pathname);
  // URL.search setter: "" removes the query, a leading '?' is optional.
  void set_search(std::string_view search);

  friend bool operator==(const Url& a, const Url& b) { return a.href_ == b.href_; }

 private:
  friend class UrlParser;
  Url() = default;
  void update_href();

  std::string scheme_;
  std::string username_;
  std::string password_;
  std::optional<std::string> host_;  // serialised
  std::optional<uint16_t> port_;
  bool opaque_path_ = false;
  std::vector<std::string> path_;  // one element holding the text when opaque
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
  std::string href_;
};

}  // namespace support
