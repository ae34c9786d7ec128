// URL patterns following the URL Pattern Standard: each of the eight URL
// components gets a pattern (fixed text, named groups ":id", wildcards "*",
// regular-expression groups "(...)", modifiers "?", "+", "*"), compiled once
// and then matched against URLs or URL texts.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "base/url/url.h"

namespace quorvin {

// The dictionary form of a pattern or of an input: absent members are
// filled in from the base URL or default to a wildcard.
struct UrlPatternInit {
  std::optional<std::string> protocol;
  std::optional<std::string> username;
  std::optional<std::string> password;
  std::optional<std::string> hostname;
  std::optional<std::string> port;
  std::optional<std::string> pathname;
  std::optional<std::string> search;
  std::optional<std::string> hash;
  std::optional<std::string> base_url;

  // Any thread. Splits a constructor string such as
  // "https://example.com:8443/app/*?x#y" into its components; fails with a
  // short message (e.g. "invalid pattern: ...") when it cannot be split or
  // when a relative string has no base.
  static Result<UrlPatternInit> parse_constructor_string(std::string_view input,
                                                         std::optional<std::string_view> base_url = {});

  friend bool operator==(const UrlPatternInit&, const UrlPatternInit&) = default;
};

struct UrlPatternOptions {
  bool ignore_case = false;
};

// What one component matched: the canonical input and the named (or
// numbered, for unnamed groups) captures; an unmatched optional group is
// std::nullopt.
struct UrlPatternComponentResult {
  std::string input;
  std::vector<std::pair<std::string, std::optional<std::string>>> groups;
};

struct UrlPatternResult {
  UrlPatternComponentResult protocol, username, password, hostname, port, pathname, search, hash;
};

class UrlPattern {
 public:
  // Any thread. Compiles the pattern; the error names what is wrong (for
  // instance "invalid pattern: unbalanced regexp group").
  static Result<UrlPattern> create(const UrlPatternInit& init, UrlPatternOptions options = {});
  static Result<UrlPattern> create(std::string_view constructor_string, std::optional<std::string_view> base_url = {},
                                   UrlPatternOptions options = {});

  // All matching: any thread; a compiled pattern is immutable and may be
  // shared between threads.
  bool test(const Url& url) const;
  bool test(std::string_view url_text, std::optional<std::string_view> base = {}) const;
  bool test(const UrlPatternInit& input) const;
  std::optional<UrlPatternResult> exec(const Url& url) const;
  std::optional<UrlPatternResult> exec(std::string_view url_text, std::optional<std::string_view> base = {}) const;
  std::optional<UrlPatternResult> exec(const UrlPatternInit& input) const;

  // The normalised pattern string of each component. Any thread.
  const std::string& protocol() const;
  const std::string& username() const;
  const std::string& password() const;
  const std::string& hostname() const;
  const std::string& port() const;
  const std::string& pathname() const;
  const std::string& search() const;
  const std::string& hash() const;
  // True when any component uses a regular-expression group. Any thread.
  bool has_regexp_groups() const;

  UrlPattern(UrlPattern&&) noexcept;
  UrlPattern& operator=(UrlPattern&&) noexcept;
  UrlPattern(const UrlPattern&);
  UrlPattern& operator=(const UrlPattern&);
  ~UrlPattern();

 private:
  struct Impl;
  explicit UrlPattern(std::shared_ptr<const Impl> impl);
  std::shared_ptr<const Impl> impl_;
};

}  // namespace quorvin
