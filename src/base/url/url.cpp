#include "base/url/url.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "base/ascii.h"
#include "base/url/host.h"
#include "base/url/percent_encoding.h"
#include "base/url/url_canonicalize.h"
#include "base/utf8.h"

namespace quorvin {

namespace {

// Lies outside the range of a byte, so no input byte can equal it and a NUL in the input is
// ordinary data.
constexpr char32_t kEof = 0xFFFFFFFF;

// Accepts both "C:" and "C|". The Path state rewrites the second form to the first when it stores
// the segment.
bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) && (s[1] == ':' || s[1] == '|');
}
// Meant for segments already stored in a path, where the "|" form has been rewritten.
bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) && s[1] == ':';
}
// The letter must stand alone as a segment: "C:/x", "C|" and "C:?q" match, but "C:x" doesn't.
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  return s.size() == 2 || s[2] == '/' || s[2] == '\\' || s[2] == '?' || s[2] == '#';
}

// Every segment of a path goes through these two; nearly all are plain
// words, which the first byte already rules out.
bool may_be_dot_segment(std::string_view s) { return !s.empty() && s.size() <= 6 && (s[0] == '.' || s[0] == '%'); }
bool is_single_dot_segment(std::string_view s) {
  return may_be_dot_segment(s) && (s == "." || equals_ignoring_ascii_case(s, "%2e"));
}
bool is_double_dot_segment(std::string_view s) {
  return may_be_dot_segment(s) && (s == ".." || equals_ignoring_ascii_case(s, ".%2e") ||
                                   equals_ignoring_ascii_case(s, "%2e.") || equals_ignoring_ascii_case(s, "%2e%2e"));
}

// Appends one byte of well-formed UTF-8 input. Every percent-encode set
// holds all non-ASCII code points, so a code point's bytes are encoded one
// by one, each as it comes.
void append_encoded(std::string& out, char32_t byte, PercentEncodeSet set) {
  // Callers must have ruled out kEof first, because the narrowing would turn it into the byte
  // 0xFF.
  const auto value = static_cast<unsigned char>(byte);
  // For example, U+00E9 arrives as the bytes C3 and A9 in two calls and comes out as "%C3%A9".
  if (in_percent_encode_set(value, set)) {
    append_percent_escaped(out, value);
  } else {
    out.push_back(static_cast<char>(value));
  }
}

// Appends the bytes of `input` from `from` on up to the first at which
// `stops` says stop (or the end); returns its index. A state that copies or
// encodes its component as it comes calls it after the byte it was given:
// a run of plain text then costs one append instead of a turn of the state
// machine per byte, with the same result.
template <class Stop>
std::size_t append_run(std::string& out, std::string_view input, std::size_t from, Stop stops) {
  // `from` may equal the input size, when nothing is appended, but it must not be larger.
  std::size_t end = from;
  while (end < input.size() && !stops(input[end])) ++end;
  out.append(input.data() + from, end - from);
  // Callers store this index minus 1 in `p`, so that the loop's own ++p lands on the byte that
  // ended the run and the state machine gets to judge it.
  return end;
}

// The index of the first byte from `from` on at which `stops` says stop,
// or the end: for the states that only need to know where their text ends.
template <class Stop>
std::size_t end_of_run(std::string_view input, std::size_t from, Stop stops) {
  while (from < input.size() && !stops(input[from])) ++from;
  return from;
}

// As append_run, from the byte at `at`, which is appended whatever `stops`
// says of it.
template <class Stop>
std::size_t append_current_and_run(std::string& out, std::string_view input, std::size_t at, Stop stops) {
  std::size_t end = at + 1;
  while (end < input.size() && !stops(input[end])) ++end;
  out.append(input.data() + at, end - at);
  return end;
}

// As append_run, also stopping at a byte that `set` encodes.
template <class Stop>
std::size_t append_plain_run(std::string& out, std::string_view input, std::size_t from, PercentEncodeSet set,
                             Stop stops) {
  return append_run(out, input, from, [set, stops](char next) {
    return in_percent_encode_set(static_cast<unsigned char>(next), set) || stops(next);
  });
}

// For the query and fragment, where the encode set alone decides where a run ends.
constexpr auto kNoStop = [](char) { return false; };

// True when every byte is in U+0020..U+007E: then the input has no tab or
// newline and is valid UTF-8, which is what most URLs are. Eight bytes at a
// time: with no top bit set, a byte below 0x20 sets it when 0x20 is taken
// away, and 0x7F sets it when one is added.
bool is_printable_ascii(std::string_view text) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, sizeof word);
    if ((word & kHigh) != 0 || ((word - 0x20 * kOnes) & kHigh) != 0 || ((word + kOnes) & kHigh) != 0) return false;
  }
  for (; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte > 0x7E) return false;
  }
  return true;
}

bool is_scheme_character(char32_t c) { return is_ascii_alphanumeric(c) || c == '+' || c == '-' || c == '.'; }

}  // namespace

// The state machine of the URL parser. It runs over the bytes of the input
// once that is well-formed UTF-8 (invalid sequences replaced by U+FFFD): the
// states only ever compare with ASCII characters, and the bytes of other
// code points are either kept together in a buffer or percent-encoded one
// by one, which is what encoding the code point would give.
class UrlParser {
 public:
  // None is not a step of the machine. As an override it means an ordinary parse, which begins at
  // SchemeStart.
  enum class State {
    None,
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
    Hostname,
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

  // Parses `text` into `url`. With a state override the URL is modified in
  // place (setters); a plain "return" in that mode is success.
  static Result<void> run(std::string_view text, const Url* base, Url& url, State state_override);

  // Runs one state on a fresh URL record (empty scheme unless given), for
  // the pattern canonicalisers; returns the record.
  static Result<Url> run_on_dummy(std::string_view text, State state, std::optional<std::string_view> scheme,
                                  bool opaque_path = false) {
    Url url;
    if (scheme) url.scheme_ = std::string(*scheme);
    if (opaque_path) {
      url.has_opaque_path_ = true;
      url.path_.clear();
    }
    TRY(run(text, nullptr, url, state));
    return url;
  }
  static std::optional<std::string> host_of(const Url& url) { return url.host_; }
  static const std::string& opaque_path_of(const Url& url) { return url.path_; }

 private:
  // Drops the last segment, which starts at the last slash of the path.
  static void shorten_path(Url& url) {
    const std::size_t last = url.path_.rfind('/');
    if (last == std::string::npos) return;
    if (last == 0 && url.scheme_ == "file" && is_normalized_windows_drive_letter(std::string_view(url.path_).substr(1)))
      return;
    url.path_.resize(last);
  }
};

// https://url.spec.whatwg.org/#concept-basic-url-parser
Result<void> UrlParser::run(std::string_view text, const Url* base, Url& url, State state_override) {
  const bool overriding = state_override != State::None;
  if (!overriding) {
    // Steps 1.1-1.3: leading and trailing C0 controls and spaces are not
    // part of a URL.
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  }
  // Steps 2-3 on well-formed UTF-8; most input is already that and has no
  // tab or newline, and is then read where it lies. A setter's value is
  // always copied: it may be a view into the URL that the run changes.
  const auto is_tab_or_newline = [](char c) { return c == '\t' || c == '\n' || c == '\r'; };
  std::string cleaned;
  std::string_view input = text;
  if (overriding || (!is_printable_ascii(text) &&
                     (std::any_of(text.begin(), text.end(), is_tab_or_newline) || !is_valid_utf8(text)))) {
    cleaned = repair_utf8(text);
    std::erase_if(cleaned, is_tab_or_newline);
    input = cleaned;
  }

  State state = overriding ? state_override : State::SchemeStart;
  std::string buffer;  // scheme, file host and port text, UTF-8
  // The authority and the host are read where they lie in the input: from
  // these indices (npos until the state is first reached) to the current
  // one. The authority's starts again after each "@".
  std::size_t authority_start = std::string::npos, host_start = std::string::npos;
  // Where the path segment being read starts in url.path_ (at its slash),
  // or npos between segments. Segments are encoded straight into the path.
  std::size_t segment_start = std::string::npos;
  bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
  bool special = url.is_special();

  const std::size_t n = input.size();
  // `p` runs one past the end (EOF) and may step back to -1 ("start over").
  for (std::ptrdiff_t p = 0;; ++p) {
    const char32_t c = (p >= 0 && static_cast<std::size_t>(p) < n)
                           ? static_cast<unsigned char>(input[static_cast<std::size_t>(p)])
                           : kEof;
    const auto remaining = [&]() -> std::string_view {
      const auto next = static_cast<std::size_t>(p + 1);
      return next <= n ? input.substr(next) : std::string_view();
    };
    // Each state names its section of the URL Standard; the numbers at the
    // branches are the steps of that section they implement.
    switch (state) {
      case State::None:
        return success();

      // https://url.spec.whatwg.org/#scheme-start-state
      case State::SchemeStart:
        if (is_ascii_alpha(c)) {  // 1
          buffer.push_back(static_cast<char>(ascii_lower(c)));
          state = State::Scheme;
        } else if (!overriding) {  // 2
          state = State::NoScheme;
          --p;
        } else {  // 3
          return fail("invalid scheme");
        }
        break;

      // https://url.spec.whatwg.org/#scheme-state
      case State::Scheme:
        if (is_scheme_character(c)) {  // 1
          // The rest of the run at once: one step per character would only
          // append each in turn.
          const std::size_t from = buffer.size();
          p = static_cast<std::ptrdiff_t>(append_current_and_run(
                  buffer, input, static_cast<std::size_t>(p),
                  [](char next) { return !is_scheme_character(static_cast<unsigned char>(next)); })) -
              1;
          for (std::size_t i = from; i < buffer.size(); ++i) buffer[i] = ascii_lower(buffer[i]);
        } else if (c == ':') {  // 2
          const std::string scheme = buffer;
          if (overriding) {  // 2.1
            if (url.is_special() != is_special_scheme(scheme)) return success();
            if ((!url.username_.empty() || !url.password_.empty() || url.port_) && scheme == "file") return success();
            if (url.scheme_ == "file" && url.host_ && url.host_->empty()) return success();
          }
          url.scheme_ = scheme;  // 2.2
          special = is_special_scheme(scheme);
          if (overriding) {  // 2.3
            if (url.port_ && url.port_ == Url::default_port(url.scheme_)) url.port_.reset();
            return success();
          }
          buffer.clear();               // 2.4
          if (url.scheme_ == "file") {  // 2.5
            state = State::File;
          } else if (special && base && base->scheme_ == url.scheme_) {  // 2.6
            state = State::SpecialRelativeOrAuthority;
          } else if (special) {  // 2.7
            state = State::SpecialAuthoritySlashes;
          } else if (!remaining().empty() && remaining()[0] == '/') {  // 2.8
            state = State::PathOrAuthority;
            ++p;
          } else {  // 2.9
            url.has_opaque_path_ = true;
            url.path_.clear();
            state = State::OpaquePath;
          }
        } else if (!overriding) {  // 3: start over
          buffer.clear();
          state = State::NoScheme;
          p = -1;
        } else {  // 4
          return fail("invalid scheme");
        }
        break;

      // https://url.spec.whatwg.org/#no-scheme-state
      case State::NoScheme:
        // 1
        if (base == nullptr) return fail("relative URL without a base");
        if (base->has_opaque_path_ && c != '#') return fail("relative URL against a base with an opaque path");
        if (base->has_opaque_path_) {  // 2
          url.scheme_ = base->scheme_;
          special = url.is_special();
          url.path_ = base->path_;
          url.has_opaque_path_ = true;
          url.query_ = base->query_;
          url.fragment_ = std::string();
          state = State::Fragment;
        } else {
          state = base->scheme_ != "file" ? State::Relative : State::File;  // 3-4
          --p;
        }
        break;

      // https://url.spec.whatwg.org/#special-relative-or-authority-state
      case State::SpecialRelativeOrAuthority:
        if (c == '/' && !remaining().empty() && remaining()[0] == '/') {  // 1
          state = State::SpecialAuthorityIgnoreSlashes;
          ++p;
        } else {  // 2
          state = State::Relative;
          --p;
        }
        break;

      // https://url.spec.whatwg.org/#path-or-authority-state
      case State::PathOrAuthority:
        if (c == '/') {  // 1
          state = State::Authority;
        } else {  // 2
          state = State::Path;
          --p;
        }
        break;

      // https://url.spec.whatwg.org/#relative-state
      case State::Relative:
        url.scheme_ = base->scheme_;  // 2
        special = url.is_special();
        if (c == '/' || (special && c == '\\')) {  // 3-4
          state = State::RelativeSlash;
        } else {  // 5.1
          url.username_ = base->username_;
          url.password_ = base->password_;
          url.host_ = base->host_;
          url.port_ = base->port_;
          url.path_ = base->path_;
          url.query_ = base->query_;
          if (c == '?') {  // 5.2
            url.query_ = std::string();
            state = State::Query;
          } else if (c == '#') {  // 5.3
            url.fragment_ = std::string();
            state = State::Fragment;
          } else if (c != kEof) {  // 5.4
            url.query_.reset();
            shorten_path(url);
            state = State::Path;
            --p;
          }
        }
        break;

      // https://url.spec.whatwg.org/#relative-slash-state
      case State::RelativeSlash:
        if (special && (c == '/' || c == '\\')) {  // 1
          state = State::SpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {  // 2
          state = State::Authority;
        } else {  // 3
          url.username_ = base->username_;
          url.password_ = base->password_;
          url.host_ = base->host_;
          url.port_ = base->port_;
          state = State::Path;
          --p;
        }
        break;

      // https://url.spec.whatwg.org/#special-authority-slashes-state
      case State::SpecialAuthoritySlashes:
        state = State::SpecialAuthorityIgnoreSlashes;
        if (c == '/' && !remaining().empty() && remaining()[0] == '/')  // 1
          ++p;
        else  // 2
          --p;
        break;

      // https://url.spec.whatwg.org/#special-authority-ignore-slashes-state
      case State::SpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {  // 1; otherwise 2: skip it
          state = State::Authority;
          --p;
        }
        break;

      // https://url.spec.whatwg.org/#authority-state
      case State::Authority: {
        if (authority_start == std::string::npos) authority_start = static_cast<std::size_t>(p);
        const std::string_view authority = input.substr(authority_start, static_cast<std::size_t>(p) - authority_start);
        if (c == '@') {  // 1
          // An earlier "@" was part of the credentials: it goes where the
          // text before this one does.
          if (at_sign_seen) (password_token_seen ? url.password_ : url.username_) += "%40";
          at_sign_seen = true;
          for (const char byte : authority) {  // 1.4
            if (byte == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            append_encoded(password_token_seen ? url.password_ : url.username_, static_cast<unsigned char>(byte),
                           PercentEncodeSet::Userinfo);
          }
          authority_start = static_cast<std::size_t>(p) + 1;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {  // 2
          if (at_sign_seen && authority.empty()) return fail("missing host");
          p = static_cast<std::ptrdiff_t>(authority_start) - 1;
          state = State::Host;
        } else {  // 3
          p = static_cast<std::ptrdiff_t>(end_of_run(input, static_cast<std::size_t>(p) + 1,
                                                     [special](char next) {
                                                       return next == '@' || next == '/' || next == '?' ||
                                                              next == '#' || (special && next == '\\');
                                                     })) -
              1;
        }
        break;
      }

      // https://url.spec.whatwg.org/#host-state
      // https://url.spec.whatwg.org/#hostname-state
      case State::Host:
      case State::Hostname: {
        if (host_start == std::string::npos) host_start = static_cast<std::size_t>(p);
        const std::string_view host_text = input.substr(host_start, static_cast<std::size_t>(p) - host_start);
        if (overriding && url.scheme_ == "file") {  // 1
          --p;
          state = State::FileHost;
        } else if (c == ':' && !inside_brackets) {  // 2
          if (host_text.empty()) return fail("missing host");
          if (state_override == State::Hostname) return fail("unexpected port");
          auto host = TRY(url_detail::parse_host(host_text, !special));
          url.host_ = std::move(host);
          state = State::Port;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {  // 3
          --p;
          if (special && host_text.empty()) return fail("missing host");
          if (overriding && host_text.empty() && (!url.username_.empty() || !url.password_.empty() || url.port_))
            return success();
          auto host = TRY(url_detail::parse_host(host_text, !special));
          url.host_ = std::move(host);
          state = State::PathStart;
          if (overriding) return success();
        } else {  // 4
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          // A run ends at the brackets too, which the step above tracks.
          p = static_cast<std::ptrdiff_t>(end_of_run(input, static_cast<std::size_t>(p) + 1,
                                                     [special](char next) {
                                                       return next == ':' || next == '/' || next == '?' ||
                                                              next == '#' || next == '[' || next == ']' ||
                                                              (special && next == '\\');
                                                     })) -
              1;
        }
        break;
      }

      // https://url.spec.whatwg.org/#port-state
      case State::Port:
        if (is_ascii_digit(c)) {  // 1
          buffer.push_back(static_cast<char>(c));
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\') || overriding) {  // 2
          if (!buffer.empty()) {                                                                             // 2.1
            std::uint32_t port = 0;
            for (const char d : buffer) {
              port = port * 10 + static_cast<std::uint32_t>(d - '0');
              if (port > 65535) return fail("invalid port");
            }
            if (Url::default_port(url.scheme_) == port)
              url.port_.reset();
            else
              url.port_ = static_cast<std::uint16_t>(port);
            buffer.clear();
            if (overriding) return success();
          }
          if (overriding) return fail("invalid port");  // 2.2
          state = State::PathStart;                     // 2.3
          --p;
        } else {  // 3
          return fail("invalid port");
        }
        break;

      // https://url.spec.whatwg.org/#file-state
      case State::File:
        url.scheme_ = "file";  // 1
        special = true;
        url.host_ = std::string();    // 2
        if (c == '/' || c == '\\') {  // 3
          state = State::FileSlash;
        } else if (base && base->scheme_ == "file") {  // 4
          url.host_ = base->host_;
          url.path_ = base->path_;
          url.query_ = base->query_;
          if (c == '?') {
            url.query_ = std::string();
            state = State::Query;
          } else if (c == '#') {
            url.fragment_ = std::string();
            state = State::Fragment;
          } else if (c != kEof) {  // 4.4
            url.query_.reset();
            if (!starts_with_windows_drive_letter(std::string_view(input).substr(static_cast<std::size_t>(p))))
              shorten_path(url);
            else
              url.path_.clear();
            state = State::Path;
            --p;
          }
        } else {  // 5
          state = State::Path;
          --p;
        }
        break;

      // https://url.spec.whatwg.org/#file-slash-state
      case State::FileSlash:
        if (c == '/' || c == '\\') {  // 1
          state = State::FileHost;
        } else {  // 2
          if (base && base->scheme_ == "file") {
            url.host_ = base->host_;
            // The base's first segment, when it is a drive letter.
            const std::string_view first = std::string_view(base->path_).substr(0, base->path_.find('/', 1));
            if (!starts_with_windows_drive_letter(std::string_view(input).substr(static_cast<std::size_t>(p))) &&
                !first.empty() && is_normalized_windows_drive_letter(first.substr(1)))
              url.path_ += first;
          }
          state = State::Path;
          --p;
        }
        break;

      // https://url.spec.whatwg.org/#file-host-state
      case State::FileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {  // 1
          --p;
          if (!overriding && is_windows_drive_letter(buffer)) {  // 1.1
            // A drive letter after "file://" belongs to the path: it starts
            // the first segment.
            segment_start = url.path_.size();
            url.path_ += '/';
            url.path_ += buffer;
            buffer.clear();
            state = State::Path;
          } else if (buffer.empty()) {  // 1.2
            url.host_ = std::string();
            if (overriding) return success();
            state = State::PathStart;
          } else {  // 1.3
            auto host = TRY(url_detail::parse_host(buffer, !special));
            if (host == "localhost") host.clear();
            url.host_ = std::move(host);
            if (overriding) return success();
            buffer.clear();
            state = State::PathStart;
          }
        } else {  // 2
          buffer.push_back(static_cast<char>(c));
        }
        break;

      // https://url.spec.whatwg.org/#path-start-state
      case State::PathStart:
        if (special) {  // 1
          state = State::Path;
          if (c != '/' && c != '\\') --p;
        } else if (!overriding && c == '?') {  // 2
          url.query_ = std::string();
          state = State::Query;
        } else if (!overriding && c == '#') {  // 3
          url.fragment_ = std::string();
          state = State::Fragment;
        } else if (c != kEof) {  // 4
          state = State::Path;
          if (c != '/') --p;
        } else if (overriding && !url.host_) {  // 5
          url.path_ += '/';
        }
        break;

      // https://url.spec.whatwg.org/#path-state
      case State::Path: {
        if (segment_start == std::string::npos) {
          // A segment opens with its slash; most paths are about as long
          // as what is left of the input.
          segment_start = url.path_.size();
          // Tested first: reserve is a call into the library, and this runs
          // for every segment.
          const std::size_t wanted = segment_start + (n - static_cast<std::size_t>(p)) + 1;
          if (url.path_.capacity() < wanted) url.path_.reserve(wanted);
          url.path_ += '/';
        }
        if (c == kEof || c == '/' || (special && c == '\\') || (!overriding && (c == '?' || c == '#'))) {  // 1
          const bool slash = c == '/' || (special && c == '\\');
          const std::string_view segment = std::string_view(url.path_).substr(segment_start + 1);
          if (is_double_dot_segment(segment)) {  // 1.2
            url.path_.resize(segment_start);
            shorten_path(url);
            if (!slash) url.path_ += '/';
          } else if (is_single_dot_segment(segment)) {  // 1.3
            url.path_.resize(segment_start);
            if (!slash) url.path_ += '/';
          } else if (segment_start == 0 && is_windows_drive_letter(segment) && url.scheme_ == "file") {  // 1.4
            url.path_[2] = ':';
          }
          segment_start = std::string::npos;  // 1.5
          if (c == '?') {                     // 1.6
            url.query_ = std::string();
            state = State::Query;
          } else if (c == '#') {  // 1.7
            url.fragment_ = std::string();
            state = State::Fragment;
          }
        } else {  // 2.3
          append_encoded(url.path_, c, PercentEncodeSet::Path);
          // "?" and "#" are in the path set, so a run ends there too.
          p = static_cast<std::ptrdiff_t>(
                  append_plain_run(url.path_, input, static_cast<std::size_t>(p) + 1, PercentEncodeSet::Path,
                                   [special](char next) { return next == '/' || (special && next == '\\'); })) -
              1;
        }
        break;
      }

      // https://url.spec.whatwg.org/#cannot-be-a-base-url-path-state
      case State::OpaquePath:
        if (c == '?') {  // 1
          url.query_ = std::string();
          state = State::Query;
        } else if (c == '#') {  // 2
          url.fragment_ = std::string();
          state = State::Fragment;
        } else if (c == ' ') {  // 3
          // A space right before the query or fragment would be lost to
          // trimming once those are removed, so it is kept encoded.
          const auto rest = remaining();
          url.path_ += (!rest.empty() && (rest[0] == '?' || rest[0] == '#')) ? "%20" : " ";
        } else if (c != kEof) {  // 4
          append_encoded(url.path_, c, PercentEncodeSet::C0Control);
          p = static_cast<std::ptrdiff_t>(
                  append_plain_run(url.path_, input, static_cast<std::size_t>(p) + 1, PercentEncodeSet::C0Control,
                                   [](char next) { return next == '?' || next == '#' || next == ' '; })) -
              1;
        }
        break;

      // https://url.spec.whatwg.org/#query-state
      case State::Query:
        // The query is encoded as it comes rather than buffered: with UTF-8
        // as the only encoding the result is the same.
        if ((!overriding && c == '#') || c == kEof) {  // 2
          if (c == '#') {                              // 2.4
            url.fragment_ = std::string();
            state = State::Fragment;
          }
        } else {  // 3
          if (!url.query_) url.query_ = std::string();
          // "#" is in both query sets, so a run ends there too.
          const auto set = special ? PercentEncodeSet::SpecialQuery : PercentEncodeSet::Query;
          append_encoded(*url.query_, c, set);
          p = static_cast<std::ptrdiff_t>(
                  append_plain_run(*url.query_, input, static_cast<std::size_t>(p) + 1, set, kNoStop)) -
              1;
        }
        break;

      // https://url.spec.whatwg.org/#fragment-state
      case State::Fragment:
        if (c != kEof) {  // 1
          if (!url.fragment_) url.fragment_ = std::string();
          append_encoded(*url.fragment_, c, PercentEncodeSet::Fragment);
          p = static_cast<std::ptrdiff_t>(append_plain_run(*url.fragment_, input, static_cast<std::size_t>(p) + 1,
                                                           PercentEncodeSet::Fragment, kNoStop)) -
              1;
        }
        break;
    }
    if (c == kEof && p >= static_cast<std::ptrdiff_t>(n)) return success();
  }
}

Result<Url> Url::parse(std::string_view input, const Url* base) {
  // Parsed in place and returned by one name, so that the URL is never
  // moved on its way out.
  Result<Url> url{Url()};
  if (auto result = UrlParser::run(input, base, *url, UrlParser::State::None); !result)
    url = std::move(result).take_error();
  return url;
}

Result<Url> Url::parse_with_base(std::string_view input, std::string_view base_text) {
  auto base = parse(base_text);
  // The base's own error is replaced, so that the caller can tell which of the two texts was at
  // fault.
  if (!base) return fail("invalid base URL");
  return parse(input, &*base);
}

// Does the full parse and drops the result. A caller that needs the URL afterwards does better to
// call parse() once.
bool Url::can_parse(std::string_view input, const Url* base) { return parse(input, base).ok(); }

bool is_special_scheme(std::string_view scheme) {
  if (scheme.size() < 2 || scheme.size() > 5) return false;
  for (const auto& special : kSpecialSchemes)
    if (special.name == scheme) return true;
  return false;
}

bool Url::is_special() const { return is_special_scheme(scheme_); }

std::optional<std::uint16_t> Url::default_port(std::string_view scheme) {
  for (const auto& special : kSpecialSchemes)
    if (special.name == scheme) return special.default_port;
  return std::nullopt;
}

std::string Url::href() const {
  // Sized first, so that the text is written into one allocation.
  std::size_t size = scheme_.size() + 1;
  if (host_) size += 2 + username_.size() + password_.size() + 2 + host_->size() + (port_ ? 6 : 0);
  size += 2;
  size += path_.size();
  if (query_) size += query_->size() + 1;
  if (fragment_) size += fragment_->size() + 1;
  std::string out;
  out.reserve(size);
  out += scheme_;
  out += ':';
  if (host_) {
    out += "//";
    if (!username_.empty() || !password_.empty()) {
      out += username_;
      if (!password_.empty()) {
        out += ':';
        out += password_;
      }
      out += '@';
    }
    out += *host_;
    if (port_) {
      char digits[8];
      const auto end = std::to_chars(digits, digits + sizeof digits, *port_).ptr;
      out += ':';
      out.append(digits, end);
    }
  }
  // A path whose first segment is empty would read as a host.
  if (!host_ && !has_opaque_path_ && path_.starts_with("//")) out += "/.";
  out += path_;
  if (query_) {
    out += '?';
    out += *query_;
  }
  if (fragment_) {
    out += '#';
    out += *fragment_;
  }
  return out;
}

std::string Url::protocol() const { return scheme_ + ":"; }

std::string Url::host() const {
  if (!host_) return {};
  if (!port_) return *host_;
  return *host_ + ":" + std::to_string(*port_);
}

std::string Url::hostname() const { return host_.value_or(std::string()); }

std::string Url::port() const { return port_ ? std::to_string(*port_) : std::string(); }

std::string Url::pathname() const { return path_; }

// Unlike href(), this makes no difference between an empty query and none.
std::string Url::search() const { return query_ && !query_->empty() ? "?" + *query_ : std::string(); }

std::string Url::hash() const { return fragment_ && !fragment_->empty() ? "#" + *fragment_ : std::string(); }

std::string Url::origin() const {
  if (scheme_ == "blob") {
    auto inner = parse(pathname());
    if (inner && (inner->scheme_ == "http" || inner->scheme_ == "https")) return inner->origin();
    return "null";
  }
  if (!is_special() || scheme_ == "file") return "null";
  std::string out = scheme_ + "://" + host_.value_or(std::string());
  if (port_) out += ":" + std::to_string(*port_);
  return out;
}

bool Url::equals_ignoring_fragment(const Url& other) const {
  // Works on copies because the fragments have to be removed before the comparison. An empty query
  // and a missing one still count as different.
  Url a = *this, b = other;
  a.fragment_.reset();
  b.fragment_.reset();
  return a.href() == b.href();
}

Result<void> Url::set_href(std::string_view value) {
  auto parsed = TRY(parse(value));
  *this = std::move(parsed);
  return success();
}

// The added colon lets a bare "https" complete the Scheme state. If the value has a colon of its
// own, the run ends there and the rest is ignored.
void Url::set_protocol(std::string_view value) {
  (void)UrlParser::run(std::string(value) + ":", nullptr, *this, UrlParser::State::SchemeStart);
}

namespace {
bool cannot_have_credentials_or_port(const Url& url) {
  return !url.has_host() || url.hostname().empty() || url.scheme() == "file";
}
}  // namespace

void Url::set_username(std::string_view value) {
  if (cannot_have_credentials_or_port(*this)) return;
  // Encodes directly instead of running the parser, so a tab becomes "%09" rather than being
  // dropped. Existing escapes stay as they are, because "%" is not in this set.
  username_ = percent_encode(value, PercentEncodeSet::Userinfo);
}

void Url::set_password(std::string_view value) {
  if (cannot_have_credentials_or_port(*this)) return;
  password_ = percent_encode(value, PercentEncodeSet::Userinfo);
}

// The value may bring a port along: "h:8080" sets both. With "h:" the host is already stored when
// the Port state fails, so the host changes and the old port stays.
void Url::set_host(std::string_view value) {
  if (has_opaque_path_) return;
  (void)UrlParser::run(value, nullptr, *this, UrlParser::State::Host);
}

void Url::set_hostname(std::string_view value) {
  if (has_opaque_path_) return;
  (void)UrlParser::run(value, nullptr, *this, UrlParser::State::Hostname);
}

void Url::set_port(std::string_view value) {
  if (cannot_have_credentials_or_port(*this)) return;
  // Handled here because the Port state treats a value without digits as an error.
  if (value.empty()) {
    port_.reset();
    return;
  }
  (void)UrlParser::run(value, nullptr, *this, UrlParser::State::Port);
}

void Url::set_pathname(std::string_view value) {
  if (has_opaque_path_) return;
  // The Path state only adds segments, so the old ones have to go first.
  path_.clear();
  (void)UrlParser::run(value, nullptr, *this, UrlParser::State::PathStart);
}

void Url::set_search(std::string_view value) {
  if (value.empty()) {
    query_.reset();
    return;
  }
  if (value.front() == '?') value.remove_prefix(1);
  query_ = std::string();
  (void)UrlParser::run(value, nullptr, *this, UrlParser::State::Query);
}

void Url::set_hash(std::string_view value) {
  if (value.empty()) {
    fragment_.reset();
    return;
  }
  if (value.front() == '#') value.remove_prefix(1);
  // The Fragment state appends, so it has to start from an empty string here.
  fragment_ = std::string();
  (void)UrlParser::run(value, nullptr, *this, UrlParser::State::Fragment);
}

}  // namespace quorvin

namespace quorvin::url_detail {

Result<std::string> canonicalize_protocol(std::string_view value) {
  if (value.empty()) return std::string();
  // Completes the value to a whole URL, so that the ordinary parser checks and lower-cases the
  // scheme: "HTTPS" comes back as "https", without a colon.
  auto url = Url::parse(std::string(value) + "://dummy.invalid/");
  if (!url) return fail("invalid protocol \"" + std::string(value) + "\"");
  return url->scheme();
}

Result<std::string> canonicalize_username(std::string_view value) {
  return percent_encode(value, PercentEncodeSet::Userinfo);
}

Result<std::string> canonicalize_password(std::string_view value) {
  return percent_encode(value, PercentEncodeSet::Userinfo);
}

Result<std::string> canonicalize_hostname(std::string_view value, std::optional<std::string_view> protocol) {
  if (value.empty()) return std::string();
  // Hostnames are parsed as those of special schemes (domain to ASCII)
  // unless a non-special protocol is known.
  const bool opaque = protocol && !protocol->empty() && !is_special_scheme(*protocol);
  // The state is an override, so a port in the value is an error and not silently split off.
  auto url = UrlParser::run_on_dummy(value, UrlParser::State::Hostname, opaque ? *protocol : std::string_view("https"));
  if (!url) return fail("invalid hostname \"" + std::string(value) + "\"");
  return UrlParser::host_of(*url).value_or(std::string());
}

Result<std::string> canonicalize_ipv6_hostname(std::string_view value) {
  std::string out;
  for (char c : value) {
    // Checks characters only, not whether they form an address, and lower-cases them: "[::AB]"
    // gives "[::ab]". A dot is refused.
    if (!is_ascii_hex_digit(c) && c != '[' && c != ']' && c != ':')
      return fail("invalid IPv6 hostname \"" + std::string(value) + "\"");
    out.push_back(static_cast<char>(ascii_lower(static_cast<unsigned char>(c))));
  }
  return out;
}

Result<std::string> canonicalize_port(std::string_view value, std::optional<std::string_view> protocol) {
  if (value.empty()) return std::string();
  // With the protocol "https", the value "443" gives an empty string, since a default port is
  // stored as none. Without a protocol no default is known and the number is kept.
  auto url = UrlParser::run_on_dummy(value, UrlParser::State::Port, protocol);
  if (!url) return fail("invalid port \"" + std::string(value) + "\"");
  return url->port();
}

Result<std::string> canonicalize_pathname(std::string_view value) {
  if (value.empty()) return std::string();
  const bool leading_slash = value.front() == '/';
  // The prefix keeps the start of a relative value from being taken for a whole segment: ".." is
  // parsed as "/-..", which is no dot segment, and comes back as "..".
  const std::string modified = leading_slash ? std::string(value) : "/-" + std::string(value);
  auto url = UrlParser::run_on_dummy(modified, UrlParser::State::PathStart, std::nullopt);
  if (!url) return fail("invalid pathname \"" + std::string(value) + "\"");
  std::string result = url->pathname();
  if (!leading_slash) result.erase(0, 2);
  return result;
}

Result<std::string> canonicalize_opaque_pathname(std::string_view value) {
  if (value.empty()) return std::string();
  // Starts with the single empty path string that this state appends to; dot segments and slashes
  // are left alone.
  auto url = UrlParser::run_on_dummy(value, UrlParser::State::OpaquePath, std::nullopt, true);
  if (!url) return fail("invalid pathname \"" + std::string(value) + "\"");
  return url->pathname();
}

Result<std::string> canonicalize_search(std::string_view value) {
  if (value.empty()) return std::string();
  // The record has no scheme, so the plain query set applies and an apostrophe stays unencoded.
  auto url = UrlParser::run_on_dummy(value, UrlParser::State::Query, std::nullopt);
  if (!url) return fail("invalid search \"" + std::string(value) + "\"");
  // A value of nothing but tabs is cleaned to an empty input, and the query is then still unset.
  return url->query().value_or(std::string());
}

Result<std::string> canonicalize_hash(std::string_view value) {
  if (value.empty()) return std::string();
  auto url = UrlParser::run_on_dummy(value, UrlParser::State::Fragment, std::nullopt);
  if (!url) return fail("invalid hash \"" + std::string(value) + "\"");
  return url->fragment().value_or(std::string());
}

}  // namespace quorvin::url_detail
