/*
 * Splits a URL pattern into eight component patterns, compiles each one, and matches URLs against
 * them component by component. A constructor string goes through ConstructorStringParser to a
 * UrlPatternInit; process_init then merges in the base URL, and create() replaces what is still
 * absent with "*" before compile_component turns each text into a Component. Inputs to test() and
 * exec() are reduced by values_of to eight strings, and a pattern matches only when all eight
 * match. Component arrays and value arrays share one fixed order, protocol to hash, and the
 * pathname can be compiled only after the protocol.
 */
#include "base/url/url_pattern.h"

#include <array>

#include "base/url/js_regexp.h"
#include "base/url/pattern_parser.h"
#include "base/url/url_canonicalize.h"
#include "base/utf8.h"

namespace quorvin {

using namespace url_detail;

namespace {

// One compiled component. Most components of real patterns are a plain
// wildcard or plain text, which are matched without the regex engine.
struct Component {
  // MatchAll accepts any input and captures it whole, Exact compares with exact_text and captures
  // nothing, None runs the regexp.
  enum class Shortcut { None, MatchAll, Exact };

  std::string pattern_string;
  // Entry i here, in empty_means_unmatched and in the captures from match() all concern the same
  // group.
  std::vector<std::string> group_names;
  // ECMAScript rejects an empty pass through "(x)?", leaving the group
  // unmatched, where PCRE2 records an empty capture; such groups are
  // reported as unmatched afterwards.
  std::vector<bool> empty_means_unmatched;
  bool has_regexp_groups = false;
  Shortcut shortcut = Shortcut::None;
  std::string exact_text;
  // Set in every Component that compile_component returns; match() dereferences it unchecked when
  // there is no shortcut.
  std::optional<JsRegExp> regexp;

  // Pass null for groups when only yes or no matters. The shortcut cases replace whatever an
  // earlier component left in the vector, so exec() can reuse one vector for all components.
  bool match(std::string_view input, std::vector<std::optional<std::string>>* groups) const {
    switch (shortcut) {
      case Shortcut::MatchAll:
        if (groups) groups->assign(1, std::string(input));
        return true;
      case Shortcut::Exact:
        if (groups) groups->clear();
        return input == exact_text;
      case Shortcut::None:
        break;
    }
    if (!regexp->match(input, groups)) return false;
    if (groups)
      for (std::size_t i = 0; i < groups->size() && i < empty_means_unmatched.size(); ++i)
        if (empty_means_unmatched[i] && (*groups)[i] && (*groups)[i]->empty()) (*groups)[i].reset();
    return true;
  }
};

// https://urlpattern.spec.whatwg.org/#compile-a-component
Result<Component> compile_component(std::string_view input, const EncodingCallback& encode,
                                    const PatternOptions& options) {
  // The encoder is handed to the parser, so both generators below work from the same parsed parts.
  auto parts = TRY(parse_pattern_string(input, options, encode));
  Component component;
  const GeneratedRegexp generated = generate_regexp(parts, options);
  component.group_names = generated.names;
  component.pattern_string = generate_pattern_string(parts, options);
  for (const auto& part : parts) {
    if (part.type == PartType::Regexp) component.has_regexp_groups = true;
    // Fixed text has no capture, so only the other parts add a flag; otherwise flag and capture
    // indexes would drift apart. A prefix or suffix excludes the flag because the optional pass
    // then consumes text, and an empty capture inside it is genuine.
    if (part.type != PartType::FixedText)
      component.empty_means_unmatched.push_back(part.modifier == PartModifier::Optional && part.prefix.empty() &&
                                                part.suffix.empty());
  }

  // The regex is always compiled so that an invalid one fails here even
  // when a shortcut would never use it.
  auto regexp = TRY(JsRegExp::compile(generated.source, options.ignore_case));
  component.regexp = std::move(regexp);

  // Only a bare wildcard qualifies: a prefix, suffix or modifier would change what is matched or
  // captured.
  if (parts.size() == 1 && parts[0].type == PartType::FullWildcard && parts[0].prefix.empty() &&
      parts[0].suffix.empty() && parts[0].modifier == PartModifier::None) {
    component.shortcut = Component::Shortcut::MatchAll;
  } else if (!options.ignore_case) {
    // Exact compares bytes, so under ignore_case fixed text is left to the regex. A pattern
    // without parts keeps all_fixed true and text empty, and then accepts only an empty input.
    bool all_fixed = true;
    std::string text;
    for (const auto& part : parts) {
      if (part.type != PartType::FixedText || part.modifier != PartModifier::None)
        all_fixed = false;
      else
        text += part.value;
    }
    if (all_fixed) {
      component.shortcut = Component::Shortcut::Exact;
      component.exact_text = std::move(text);
    }
  }
  return component;
}

// https://urlpattern.spec.whatwg.org/#protocol-component-matches-a-special-scheme
bool matches_special_scheme(const Component& protocol) {
  // Runs the compiled pattern on each scheme name instead of comparing texts, so "http{s}?" counts
  // as special, and so does "*".
  for (const auto& scheme : kSpecialSchemes)
    if (protocol.match(scheme.name, nullptr)) return true;
  return false;
}

// Gives nullopt for a scheme without a default port. That never equals a string, so create() then
// leaves the port as it is.
std::optional<std::string> default_port_text(std::string_view scheme) {
  if (auto port = Url::default_port(scheme)) return std::to_string(*port);
  return std::nullopt;
}

// ---- The constructor string parser ----

// https://urlpattern.spec.whatwg.org/#parse-a-constructor-string: the states are those of the
// constructor string parser; the numbers at the branches are the steps of
// "parse a constructor string" they implement.
class ConstructorStringParser {
 public:
  explicit ConstructorStringParser(std::u32string input) : input_(std::move(input)) {}

  Result<UrlPatternInit> run() {
    auto tokens = tokenize_pattern(input_, TokenizePolicy::Lenient);  // 1
    if (!tokens) return std::move(tokens).take_error();
    tokens_ = std::move(*tokens);
    while (token_index_ < tokens_.size()) {                // 2
      // change_state() and rewind() place token_index_ themselves and set this to 0, so that the
      // addition closing each round does not skip a token.
      token_increment_ = 1;                                // 2.1
      if (tokens_[token_index_].type == TokenType::End) {  // 2.2
        // No protocol was found, so the first token decides: "#a" is a hash, "?a" a search,
        // anything else a pathname, which keeps its first token.
        if (state_ == State::Init) {                       // 2.2.1: a relative pattern
          rewind();
          if (is_hash_prefix())
            change_state(State::Hash, 1);
          else if (is_search_prefix())
            change_state(State::Search, 1);
          else
            change_state(State::Pathname, 0);
          token_index_ += token_increment_;
          continue;
        }
        if (state_ == State::Authority) {  // 2.2.2: no "@", so no username or password
          rewind_and_set_state(State::Hostname);
          token_index_ += token_increment_;
          continue;
        }
        change_state(State::Done, 0);  // 2.2.3-2.2.4
        break;
      }
      if (tokens_[token_index_].type == TokenType::Open) {  // 2.3
        // Delimiters inside "{...}" belong to the group, so no state sees a token until the depth
        // is back at 0.
        ++group_depth_;
        token_index_ += token_increment_;
        continue;
      }
      if (group_depth_ > 0) {  // 2.4
        if (tokens_[token_index_].type == TokenType::Close)
          --group_depth_;
        else {
          token_index_ += token_increment_;
          continue;
        }
      }
      switch (state_) {  // 2.5
        case State::Init:
          // The ":" shows that the text before it is a protocol; the same tokens are then walked
          // again in the Protocol state up to this ":".
          if (is_non_special_char(token_index_, U":")) rewind_and_set_state(State::Protocol);
          break;
        case State::Protocol:
          if (is_non_special_char(token_index_, U":")) {
            // Must come before change_state(), while component_start_ and token_index_ still
            // enclose the protocol text.
            TRY(compute_protocol_matches_special_scheme());
            State next = State::Pathname;
            std::size_t skip = 1;
            if (is_non_special_char(token_index_ + 1, U"/") && is_non_special_char(token_index_ + 2, U"/")) {
              next = State::Authority;
              skip = 3;
            } else if (protocol_matches_special_scheme_) {
              next = State::Authority;
            }
            change_state(next, skip);
          }
          break;
        case State::Authority:
          // An "@" proves that credentials come first, so the authority is read again from
          // Username. Meeting "/", "?" or "#" earlier means it starts with the hostname.
          if (is_non_special_char(token_index_, U"@"))
            rewind_and_set_state(State::Username);
          else if (is_non_special_char(token_index_, U"/") || is_search_prefix() || is_hash_prefix())
            rewind_and_set_state(State::Hostname);
          break;
        case State::Username:
          if (is_non_special_char(token_index_, U":"))
            change_state(State::Password, 1);
          else if (is_non_special_char(token_index_, U"@"))
            change_state(State::Hostname, 1);
          break;
        case State::Password:
          if (is_non_special_char(token_index_, U"@")) change_state(State::Hostname, 1);
          break;
        case State::Hostname:
          // Colons inside brackets belong to an IPv6 address: in "[::1]:80" only the last colon,
          // at depth 0, starts the port.
          if (is_non_special_char(token_index_, U"["))
            ++ipv6_bracket_depth_;
          else if (is_non_special_char(token_index_, U"]"))
            --ipv6_bracket_depth_;
          else if (is_non_special_char(token_index_, U":") && ipv6_bracket_depth_ == 0)
            change_state(State::Port, 1);
          else if (is_non_special_char(token_index_, U"/"))
            change_state(State::Pathname, 0);
          else if (is_search_prefix())
            change_state(State::Search, 1);
          else if (is_hash_prefix())
            change_state(State::Hash, 1);
          break;
        case State::Port:
          if (is_non_special_char(token_index_, U"/"))
            change_state(State::Pathname, 0);
          else if (is_search_prefix())
            change_state(State::Search, 1);
          else if (is_hash_prefix())
            change_state(State::Hash, 1);
          break;
        case State::Pathname:
          if (is_search_prefix())
            change_state(State::Search, 1);
          else if (is_hash_prefix())
            change_state(State::Hash, 1);
          break;
        case State::Search:
          if (is_hash_prefix()) change_state(State::Hash, 1);
          break;
        // Only the end token finishes a hash, so a later "?" or "#" stays part of it.
        case State::Hash:
        case State::Done:
          break;
      }
      token_index_ += token_increment_;  // 2.6
    }
    if (result_.hostname && !result_.port) result_.port = "";  // 3
    return std::move(result_);
  }

 private:
  enum class State { Init, Protocol, Authority, Username, Password, Hostname, Port, Pathname, Search, Hash, Done };

  // Init, Authority and Done have no member of their own, so change_state() stores nothing on
  // leaving them.
  std::optional<std::string>* field(State state) {
    switch (state) {
      case State::Protocol:
        return &result_.protocol;
      case State::Username:
        return &result_.username;
      case State::Password:
        return &result_.password;
      case State::Hostname:
        return &result_.hostname;
      case State::Port:
        return &result_.port;
      case State::Pathname:
        return &result_.pathname;
      case State::Search:
        return &result_.search;
      case State::Hash:
        return &result_.hash;
      default:
        return nullptr;
    }
  }

  // https://urlpattern.spec.whatwg.org/#change-state
  void change_state(State new_state, std::size_t skip) {
    // Store first: the component text runs from component_start_ to token_index_, and both move
    // below.
    if (auto* target = field(state_)) *target = make_component_string();
    if (state_ != State::Init && new_state != State::Done) {
      // Components jumped over between the old and the new state are set here, so that create()
      // does not turn them into "*". Those after the last one written stay absent and do become
      // wildcards.
      const bool before_host = state_ == State::Protocol || state_ == State::Authority || state_ == State::Username ||
                               state_ == State::Password;
      const bool before_path = before_host || state_ == State::Hostname || state_ == State::Port;
      // "data\:x" goes from protocol to pathname and gets the hostname "".
      if (before_host &&
          (new_state == State::Port || new_state == State::Pathname || new_state == State::Search ||
           new_state == State::Hash) &&
          !result_.hostname)
        result_.hostname = "";
      if (before_path && (new_state == State::Search || new_state == State::Hash) && !result_.pathname)
        result_.pathname = protocol_matches_special_scheme_ ? "/" : "";
      if ((before_path || state_ == State::Pathname) && new_state == State::Hash && !result_.search)
        result_.search = "";
    }
    state_ = new_state;
    token_index_ += skip;
    component_start_ = token_index_;
    token_increment_ = 0;
  }

  // https://urlpattern.spec.whatwg.org/#rewind
  void rewind() {
    token_index_ = component_start_;
    token_increment_ = 0;
  }
  // Unlike change_state(), this stores no component and fills in no default, since the tokens
  // passed so far are about to be read again.
  void rewind_and_set_state(State state) {
    rewind();
    state_ = state;
  }

  // Looking ahead by one or two tokens can pass the end; the last token is then returned instead.
  // Needs at least one token.
  const PatternToken& safe_token(std::size_t index) const {
    return index < tokens_.size() ? tokens_[index] : tokens_.back();
  }

  // https://urlpattern.spec.whatwg.org/#is-a-non-special-pattern-char
  bool is_non_special_char(std::size_t index, std::u32string_view value) const {
    const PatternToken& token = safe_token(index);
    if (token.value != value) return false;
    return token.type == TokenType::Character || token.type == TokenType::EscapedCharacter ||
           token.type == TokenType::InvalidCharacter;
  }

  // https://urlpattern.spec.whatwg.org/#is-a-search-prefix
  bool is_search_prefix() const {
    if (is_non_special_char(token_index_, U"?")) return true;
    if (tokens_[token_index_].value != U"?") return false;
    if (token_index_ == 0) return true;
    const PatternToken& previous = safe_token(token_index_ - 1);
    return !(previous.type == TokenType::Name || previous.type == TokenType::Regexp ||
             previous.type == TokenType::Close || previous.type == TokenType::Asterisk);
  }
  bool is_hash_prefix() const { return is_non_special_char(token_index_, U"#"); }

  // https://urlpattern.spec.whatwg.org/#make-a-component-string
  std::string make_component_string() const {
    // Token indexes count code points, so the slice is taken from the UTF-32 input. It is raw
    // text: escapes and braces stay in for the later compile, and the delimiter at token_index_ is
    // left out.
    const std::size_t start = safe_token(component_start_).index;
    const std::size_t end = tokens_[token_index_].index;
    return encode_utf8(std::u32string_view(input_).substr(start, end - start));
  }

  // https://urlpattern.spec.whatwg.org/#compute-protocol-matches-a-special-scheme-flag
  Result<void> compute_protocol_matches_special_scheme() {
    // This compile serves only the scheme test; create() compiles the protocol again. An invalid
    // protocol pattern fails the whole parse here.
    auto component = TRY(compile_component(make_component_string(), canonicalize_protocol, PatternOptions{}));
    if (matches_special_scheme(component)) protocol_matches_special_scheme_ = true;
    return success();
  }

  std::u32string input_;
  std::vector<PatternToken> tokens_;
  UrlPatternInit result_;
  // First token of the component being read; moved only by change_state(), which makes rewind()
  // possible.
  std::size_t component_start_ = 0;
  std::size_t token_index_ = 0;
  std::size_t token_increment_ = 1;
  std::size_t group_depth_ = 0;
  int ipv6_bracket_depth_ = 0;
  // Set at the end of the protocol, and used there and again when a skipped pathname needs a
  // default.
  bool protocol_matches_special_scheme_ = false;
  State state_ = State::Init;
};

// ---- Processing a URLPatternInit ----

enum class InitType { Pattern, Url };

// Text from a base URL is literal, so for a pattern the characters with a pattern meaning must be
// escaped.
std::string process_base_url_string(std::string_view input, InitType type) {
  return type == InitType::Pattern ? escape_pattern_string(input) : std::string(input);
}

// https://urlpattern.spec.whatwg.org/#is-an-absolute-pathname
bool is_absolute_pathname(std::string_view input, InitType type) {
  if (input.empty()) return false;
  if (input[0] == '/') return true;
  // A pattern may also write its leading slash as "\/" or "{/"; in a URL input those characters
  // stand for themselves.
  if (type == InitType::Url) return false;
  if (input.size() < 2) return false;
  return (input[0] == '\\' || input[0] == '{') && input[1] == '/';
}

// https://urlpattern.spec.whatwg.org/#process-a-urlpatterninit
Result<UrlPatternInit> process_init(const UrlPatternInit& init, InitType type) {
  UrlPatternInit result;
  // For an input, a missing component means empty. For a pattern it stays absent, so that create()
  // can tell it apart and use "*".
  if (type == InitType::Url) {
    result.protocol = result.username = result.password = result.hostname = result.port = result.pathname =
        result.search = result.hash = std::string();
  }
  std::optional<Url> base;
  if (init.base_url) {
    auto parsed = Url::parse(*init.base_url);
    if (!parsed) return fail("invalid base URL: " + parsed.error());
    base = std::move(*parsed);
    if (!init.protocol) result.protocol = process_base_url_string(base->scheme(), type);
    // Credentials are taken from the base only for inputs; a pattern leaves them absent, so they
    // end up as wildcards.
    if (type != InitType::Pattern && !init.protocol && !init.hostname && !init.port && !init.username)
      result.username = process_base_url_string(base->username(), type);
    if (type != InitType::Pattern && !init.protocol && !init.hostname && !init.port && !init.username && !init.password)
      result.password = process_base_url_string(base->password(), type);
    // From here on a component is inherited only if neither it nor one checked before it is given.
    // With only pathname set, protocol, hostname and port come from the base, but search and hash
    // do not.
    if (!init.protocol && !init.hostname) result.hostname = process_base_url_string(base->hostname(), type);
    if (!init.protocol && !init.hostname && !init.port) result.port = base->port();
    if (!init.protocol && !init.hostname && !init.port && !init.pathname)
      result.pathname = process_base_url_string(base->pathname(), type);
    if (!init.protocol && !init.hostname && !init.port && !init.pathname && !init.search)
      result.search = process_base_url_string(base->query().value_or(""), type);
    if (!init.protocol && !init.hostname && !init.port && !init.pathname && !init.search && !init.hash)
      result.hash = process_base_url_string(base->fragment().value_or(""), type);
  }
  const bool pattern = type == InitType::Pattern;
  // Pattern text is stored as written, because canonicalising it whole would damage its syntax;
  // its fixed parts are encoded during compilation. Input text is canonicalised now.
  const auto apply = [&](std::optional<std::string>& target, std::string value,
                         Result<std::string> (*canonicalize)(std::string_view)) -> Result<void> {
    if (pattern) {
      target = std::move(value);
      return success();
    }
    auto canonical = TRY(canonicalize(value));
    target = std::move(canonical);
    return success();
  };
  if (init.protocol) {
    std::string value = *init.protocol;
    // Accepts "https:" as well as "https"; a single colon is removed.
    if (!value.empty() && value.back() == ':') value.pop_back();
    TRY(apply(result.protocol, value, canonicalize_protocol));
  }
  if (init.username) TRY(apply(result.username, *init.username, canonicalize_username));
  if (init.password) TRY(apply(result.password, *init.password, canonicalize_password));
  if (init.hostname) {
    if (pattern) {
      result.hostname = *init.hostname;
    } else {
      // Reads result.protocol, so the protocol has to be settled first, whether given or
      // inherited; port and pathname depend on it too.
      auto canonical = TRY(canonicalize_hostname(*init.hostname, result.protocol));
      result.hostname = std::move(canonical);
    }
  }
  if (init.port) {
    if (pattern) {
      result.port = *init.port;
    } else {
      auto canonical = TRY(canonicalize_port(*init.port, result.protocol));
      result.port = std::move(canonical);
    }
  }
  if (init.pathname) {
    std::string pathname = *init.pathname;
    // A relative pathname replaces what follows the last slash of the base path: "c" against
    // "/a/b" becomes "/a/c". An empty pathname counts as relative and gives "/a/".
    if (base && !base->has_opaque_path() && !is_absolute_pathname(pathname, type)) {
      const std::string base_path = process_base_url_string(base->pathname(), type);
      const std::size_t slash = base_path.rfind('/');
      if (slash != std::string::npos) pathname = base_path.substr(0, slash + 1) + pathname;
    }
    if (pattern) {
      result.pathname = std::move(pathname);
    } else {
      const std::string protocol = result.protocol.value_or("");
      // Without a protocol the value is treated as an ordinary hierarchical path.
      auto canonical = TRY((protocol.empty() || is_special_scheme(protocol)) ? canonicalize_pathname(pathname)
                                                                             : canonicalize_opaque_pathname(pathname));
      result.pathname = std::move(canonical);
    }
  }
  if (init.search) {
    std::string value = *init.search;
    if (!value.empty() && value.front() == '?') value.erase(0, 1);
    TRY(apply(result.search, value, canonicalize_search));
  }
  if (init.hash) {
    std::string value = *init.hash;
    if (!value.empty() && value.front() == '#') value.erase(0, 1);
    TRY(apply(result.hash, value, canonicalize_hash));
  }
  return result;
}

// Recognises "[", and also "{[" and "\[", since a pattern can group or escape the bracket.
bool hostname_pattern_is_ipv6(std::string_view pattern) {
  if (pattern.size() < 2) return false;
  if (pattern[0] == '[') return true;
  return (pattern[0] == '{' || pattern[0] == '\\') && pattern[1] == '[';
}

// An EncodingCallback passes one argument, and default arguments are not part of a function's
// type, so the optional protocol needs this wrapper.
Result<std::string> canonicalize_hostname_without_protocol(std::string_view value) {
  return canonicalize_hostname(value);
}
Result<std::string> canonicalize_port_without_protocol(std::string_view value) { return canonicalize_port(value); }

}  // namespace

// ---- UrlPattern ----

struct UrlPattern::Impl {
  std::array<Component, 8> components;  // protocol, username, password, hostname, port, pathname, search, hash

  // Matches the canonical component values; nothing when any differs.
  bool test(const std::array<std::string, 8>& values) const {
    for (std::size_t i = 0; i < 8; ++i)
      if (!components[i].match(values[i], nullptr)) return false;
    return true;
  }

  // https://urlpattern.spec.whatwg.org/#url-pattern-match
  std::optional<UrlPatternResult> exec(const std::array<std::string, 8>& values) const {
    UrlPatternResult result;
    // Must list the members in the order of components, or captures would land under the wrong
    // name.
    std::array<UrlPatternComponentResult*, 8> targets = {&result.protocol, &result.username, &result.password,
                                                         &result.hostname, &result.port,     &result.pathname,
                                                         &result.search,   &result.hash};
    std::vector<std::optional<std::string>> groups;
    for (std::size_t i = 0; i < 8; ++i) {
      // One mismatch discards the components already filled in.
      if (!components[i].match(values[i], &groups)) return std::nullopt;
      targets[i]->input = values[i];
      // The bound check reports a name without a capture as unmatched.
      for (std::size_t g = 0; g < components[i].group_names.size(); ++g)
        targets[i]->groups.emplace_back(components[i].group_names[g], g < groups.size() ? groups[g] : std::nullopt);
    }
    return result;
  }
};

Result<UrlPatternInit> UrlPatternInit::parse_constructor_string(std::string_view input,
                                                                std::optional<std::string_view> base_url) {
  auto init = ConstructorStringParser(decode_utf8(input)).run();
  if (!init) return init;
  // Without a protocol or a base, nothing says which scheme the pattern is for.
  if (!base_url && !init->protocol) return fail("relative URL pattern without a base URL");
  if (base_url) init->base_url = std::string(*base_url);
  return init;
}

Result<UrlPattern> UrlPattern::create(std::string_view constructor_string, std::optional<std::string_view> base_url,
                                      UrlPatternOptions options) {
  auto init = TRY(UrlPatternInit::parse_constructor_string(constructor_string, base_url));
  return create(init, options);
}

// https://urlpattern.spec.whatwg.org/#url-pattern-create
Result<UrlPattern> UrlPattern::create(const UrlPatternInit& init, UrlPatternOptions options) {
  auto processed = TRY(process_init(init, InitType::Pattern));
  UrlPatternInit& p = processed;
  // After this loop every member has a value, which the dereferences below rely on.
  for (auto* member : {&p.protocol, &p.username, &p.password, &p.hostname, &p.port, &p.pathname, &p.search, &p.hash})
    if (!*member) *member = "*";
  // URL parsing drops a default port, so "https" with "443" must become the empty port or it would
  // never match. This compares pattern text, so "http{s}?" is not affected.
  if (is_special_scheme(*p.protocol) && default_port_text(*p.protocol) == *p.port) p.port = "";

  auto impl = std::make_shared<Impl>();
  const PatternOptions defaults;
  // Groups in a hostname stop at ".", and ignore_case is not applied to it.
  const PatternOptions hostname_options{".", "", false};
  const PatternOptions pathname_options{"/", "/", options.ignore_case};
  PatternOptions compile_options;
  compile_options.ignore_case = options.ignore_case;

  const auto compile = [&](std::size_t index, const std::string& text, const EncodingCallback& encode,
                           const PatternOptions& opts) -> Result<void> {
    auto component = TRY(compile_component(text, encode, opts));
    impl->components[index] = std::move(component);
    return success();
  };
  TRY(compile(0, *p.protocol, canonicalize_protocol, defaults));
  TRY(compile(1, *p.username, canonicalize_username, defaults));
  TRY(compile(2, *p.password, canonicalize_password, defaults));
  // Bracketed addresses need their own encoder, chosen once from the start of the whole pattern.
  const EncodingCallback hostname_encoder = hostname_pattern_is_ipv6(*p.hostname)
                                                ? EncodingCallback(canonicalize_ipv6_hostname)
                                                : EncodingCallback(canonicalize_hostname_without_protocol);
  TRY(compile(3, *p.hostname, hostname_encoder, hostname_options));
  TRY(compile(4, *p.port, canonicalize_port_without_protocol, defaults));
  // Needs component 0 compiled. A special scheme gives the pathname "/" as delimiter and prefix;
  // otherwise it is an opaque string without segments.
  const bool special = matches_special_scheme(impl->components[0]);
  if (special) {
    TRY(compile(5, *p.pathname, canonicalize_pathname, pathname_options));
  } else {
    TRY(compile(5, *p.pathname, canonicalize_opaque_pathname, compile_options));
  }
  TRY(compile(6, *p.search, canonicalize_search, compile_options));
  TRY(compile(7, *p.hash, canonicalize_hash, compile_options));
  return UrlPattern(std::move(impl));
}

namespace {

// The order must match Impl::components. A missing query or fragment becomes "", so it looks the
// same as an empty one.
std::array<std::string, 8> values_of(const Url& url) {
  return {url.scheme(), url.username(), url.password(),           url.hostname(),
          url.port(),   url.pathname(), url.query().value_or(""), url.fragment().value_or("")};
}

// Text that does not parse as a URL gives nullopt, which callers report as no match rather than as
// an error.
std::optional<std::array<std::string, 8>> values_of(std::string_view text, std::optional<std::string_view> base) {
  Result<Url> url = base ? Url::parse_with_base(text, *base) : Url::parse(text);
  if (!url) return std::nullopt;
  return values_of(*url);
}

// The dereferences hold because process_init starts every member at "" for InitType::Url. An input
// it rejects counts as no match.
std::optional<std::array<std::string, 8>> values_of(const UrlPatternInit& input) {
  auto processed = process_init(input, InitType::Url);
  if (!processed) return std::nullopt;
  const UrlPatternInit& p = *processed;
  return std::array<std::string, 8>{*p.protocol, *p.username, *p.password, *p.hostname,
                                    *p.port,     *p.pathname, *p.search,   *p.hash};
}

}  // namespace

bool UrlPattern::test(const Url& url) const { return impl_->test(values_of(url)); }

bool UrlPattern::test(std::string_view url_text, std::optional<std::string_view> base) const {
  auto values = values_of(url_text, base);
  return values && impl_->test(*values);
}

bool UrlPattern::test(const UrlPatternInit& input) const {
  auto values = values_of(input);
  return values && impl_->test(*values);
}

std::optional<UrlPatternResult> UrlPattern::exec(const Url& url) const { return impl_->exec(values_of(url)); }

std::optional<UrlPatternResult> UrlPattern::exec(std::string_view url_text,
                                                 std::optional<std::string_view> base) const {
  auto values = values_of(url_text, base);
  if (!values) return std::nullopt;
  return impl_->exec(*values);
}

std::optional<UrlPatternResult> UrlPattern::exec(const UrlPatternInit& input) const {
  auto values = values_of(input);
  if (!values) return std::nullopt;
  return impl_->exec(*values);
}

// These return references into the shared Impl, valid while some copy of the pattern still holds
// it.
const std::string& UrlPattern::protocol() const { return impl_->components[0].pattern_string; }
const std::string& UrlPattern::username() const { return impl_->components[1].pattern_string; }
const std::string& UrlPattern::password() const { return impl_->components[2].pattern_string; }
const std::string& UrlPattern::hostname() const { return impl_->components[3].pattern_string; }
const std::string& UrlPattern::port() const { return impl_->components[4].pattern_string; }
const std::string& UrlPattern::pathname() const { return impl_->components[5].pattern_string; }
const std::string& UrlPattern::search() const { return impl_->components[6].pattern_string; }
const std::string& UrlPattern::hash() const { return impl_->components[7].pattern_string; }

bool UrlPattern::has_regexp_groups() const {
  for (const auto& component : impl_->components)
    if (component.has_regexp_groups) return true;
  return false;
}

// Copies share one immutable Impl, so copying compiles nothing. A moved-from pattern holds null
// and must be assigned again before it is matched or queried.
UrlPattern::UrlPattern(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
UrlPattern::UrlPattern(UrlPattern&&) noexcept = default;
UrlPattern& UrlPattern::operator=(UrlPattern&&) noexcept = default;
UrlPattern::UrlPattern(const UrlPattern&) = default;
UrlPattern& UrlPattern::operator=(const UrlPattern&) = default;
UrlPattern::~UrlPattern() = default;

}  // namespace quorvin
