// A parsed web address following the WHATWG URL Standard: special and
// non-special schemes, opaque paths, IPv4/IPv6/domain/opaque hosts, and
// the serialisations that browsers expose through their URL objects.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace quorvin {

// The special schemes and their default ports ("file" has none): the one
// list that the parser, origins and URL patterns go by.
struct SpecialScheme {
  std::string_view name;
  std::optional<std::uint16_t> default_port;
};
inline constexpr std::array<SpecialScheme, 6> kSpecialSchemes = {{
    {"ftp", 21},
    {"file", std::nullopt},
    {"http", 80},
    {"https", 443},
    {"ws", 80},
    {"wss", 443},
}};

// Any thread. True for a scheme in kSpecialSchemes (compared as given:
// schemes are lower case once parsed).
bool is_special_scheme(std::string_view scheme);

class Url {
 public:
  // Any thread. Parses `input` (UTF-8; invalid sequences become U+FFFD)
  // against an optional base. The error text is short English suitable to
  // print after a caller's own prefix, e.g. "invalid domain character" or
  // "relative URL without a base".
  static Result<Url> parse(std::string_view input, const Url* base = nullptr);

  // Any thread. Parses `base_text` first, then `input` against it; fails
  // with "invalid base URL" when the base does not parse.
  static Result<Url> parse_with_base(std::string_view input, std::string_view base_text);

  // Any thread. True when parse(input, base) would succeed.
  static bool can_parse(std::string_view input, const Url* base = nullptr);

  // All accessors: any thread (a Url is a value; copies are independent).
  std::string href() const;
  std::string protocol() const;                          // "https:"
  const std::string& scheme() const { return scheme_; }  // "https"
  const std::string& username() const { return username_; }
  const std::string& password() const { return password_; }
  std::string host() const;      // hostname plus ":port" when a port is set
  std::string hostname() const;  // serialised host; empty when absent
  std::string port() const;      // empty when absent or the scheme's default
  std::optional<std::uint16_t> port_number() const { return port_; }
  std::string pathname() const;
  std::string search() const;  // "?q" or empty when the query is absent or empty
  std::string hash() const;    // "#f" or empty when the fragment is absent or empty
  std::string origin() const;  // "scheme://host[:port]", or "null" for opaque origins
  const std::optional<std::string>& query() const { return query_; }        // without "?"
  const std::optional<std::string>& fragment() const { return fragment_; }  // without "#"
  bool has_host() const { return host_.has_value(); }
  bool has_opaque_path() const { return has_opaque_path_; }
  bool is_special() const;
  // The scheme's default port ("http" 80, "https" 443, "ws" 80, "wss" 443,
  // "ftp" 21), or nothing.
  static std::optional<std::uint16_t> default_port(std::string_view scheme);

  // Setters behave like the corresponding URL object attributes: an input
  // that cannot apply leaves the URL unchanged. Any thread.
  Result<void> set_href(std::string_view value);
  void set_protocol(std::string_view value);
  void set_username(std::string_view value);
  void set_password(std::string_view value);
  void set_host(std::string_view value);
  void set_hostname(std::string_view value);
  void set_port(std::string_view value);
  void set_pathname(std::string_view value);
  void set_search(std::string_view value);
  void set_hash(std::string_view value);

  // Equality compares serialisations, fragments included.
  friend bool operator==(const Url& a, const Url& b) { return a.href() == b.href(); }
  // Any thread. Equality ignoring the fragment.
  bool equals_ignoring_fragment(const Url& other) const;

 private:
  friend class UrlParser;

  std::string scheme_;
  std::string username_;
  std::string password_;
  std::optional<std::string> host_;  // serialised host (IPv6 in brackets)
  std::optional<std::uint16_t> port_;
  bool has_opaque_path_ = false;
  // The serialised path: each segment after a "/" ("/a/b", "" for none),
  // or the opaque path as it is.
  std::string path_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

// Any thread. The host parser on its own (domain to ASCII through UTS #46,
// IPv4 and IPv6 forms) as used for special schemes; returns the serialised
// host or the same short error text that Url::parse gives.
Result<std::string> parse_host(std::string_view input, bool is_opaque = false);

// Any thread. Domain to ASCII with the options URL hosts use (beStrict
// false); returns the ASCII form or an error such as "invalid domain".
Result<std::string> domain_to_ascii(std::string_view domain, bool be_strict = false);

}  // namespace quorvin
